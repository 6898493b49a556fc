// Writes the BT.2100 PQ display profile that HDR PQ previews are converted
// from: Rec. 2020 primaries, D65 white and the SMPTE ST 2084 (PQ) EOTF as
// tabulated curves. Signals are related to the display's white as an SDR
// rendering expects: up to 80 % of white the curve is linear with reference
// white (203 cd/m2, ITU-R BT.2408) at 1.0; above that a smooth shoulder
// compresses everything up to 1000 cd/m2 into the rest, so reference white
// lands just below sRGB white and brighter highlights keep some separation.
//
// The output is byte-for-byte reproducible: the creation date is fixed.
//
// usage: twindle_make_pq_profile OUT.ICC

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr double kReferenceWhite = 203.0;  // cd/m2
constexpr double kPeak = 1000.0;           // cd/m2 that reach display white
constexpr double kKnee = 0.8;              // relative level where the shoulder starts
constexpr int kCurveEntries = 4096;
constexpr char kDescription[] = "High Dynamic Range UHDTV Wide Color Gamut Display (Rec. 2020) - SMPTE ST 2084 PQ EOTF";

// SMPTE ST 2084 EOTF: signal 0..1 to cd/m2.
double pqToCandelas(double signal) {
  constexpr double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128;
  constexpr double c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;
  const double p = std::pow(std::clamp(signal, 0.0, 1.0), 1 / m2);
  return 10000.0 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
}

// Relative level (1.0 = reference white) to display level 0..1: identity up
// to the knee, then a rational shoulder with matching slope reaching 1.0 at the peak.
double displayLevel(double relative) {
  if (relative <= kKnee) return relative;
  const double top = kPeak / kReferenceWhite;
  const double t = std::min(1.0, (relative - kKnee) / (top - kKnee));
  const double a = (top - kKnee) / (1 - kKnee) - 1;
  return kKnee + (1 - kKnee) * (1 + a) * t / (1 + a * t);
}

void setText(cmsHPROFILE profile, cmsTagSignature tag, const char* text) {
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(mlu, "en", "US", text);
  cmsWriteTag(profile, tag, mlu);
  cmsMLUfree(mlu);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.ICC\n", argc > 0 ? argv[0] : "twindle_make_pq_profile");
    return 2;
  }
  std::vector<cmsUInt16Number> table(kCurveEntries);
  for (int i = 0; i < kCurveEntries; ++i) {
    const double level = displayLevel(pqToCandelas(double(i) / (kCurveEntries - 1)) / kReferenceWhite);
    table[i] = static_cast<cmsUInt16Number>(std::lround(level * 65535.0));
  }
  cmsToneCurve* curve = cmsBuildTabulatedToneCurve16(nullptr, kCurveEntries, table.data());
  cmsToneCurve* curves[3] = {curve, curve, curve};
  const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE rec2020 = {{0.708, 0.292, 1.0}, {0.170, 0.797, 1.0}, {0.131, 0.046, 1.0}};
  cmsHPROFILE profile = curve ? cmsCreateRGBProfile(&d65, &rec2020, curves) : nullptr;
  cmsFreeToneCurve(curve);
  if (!profile) {
    std::fprintf(stderr, "cannot build the profile\n");
    return 1;
  }
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigDisplayClass);
  setText(profile, cmsSigProfileDescriptionTag, kDescription);
  setText(profile, cmsSigCopyrightTag, "No copyright, use freely");
  const cmsTechnologySignature technology = cmsSigVideoMonitor;
  cmsWriteTag(profile, cmsSigTechnologyTag, &technology);
  // Luminance of the display's white: reference white.
  const cmsCIEXYZ luminance = {0.0, kReferenceWhite, 0.0};
  cmsWriteTag(profile, cmsSigLuminanceTag, &luminance);

  cmsUInt32Number size = 0;
  std::vector<unsigned char> bytes;
  if (cmsSaveProfileToMem(profile, nullptr, &size) && size >= 128) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
  }
  cmsCloseProfile(profile);
  if (bytes.empty()) {
    std::fprintf(stderr, "cannot serialise the profile\n");
    return 1;
  }
  // Header bytes 24..35: creation date and time, six big-endian 16-bit numbers.
  const unsigned short created[6] = {2024, 1, 1, 0, 0, 0};
  for (int i = 0; i < 6; ++i) {
    bytes[24 + 2 * i] = static_cast<unsigned char>(created[i] >> 8);
    bytes[25 + 2 * i] = static_cast<unsigned char>(created[i]);
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (std::fclose(out) != 0 || !written) {
    std::remove(argv[1]);
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
