/*
 * Converts a 16-bit sRGB rendering into full-range PQ Y'CbCr planes and wraps their HEVC coding as
 * a preview block. Each pixel is linearised, moved to BT.2020 primaries, scaled so sRGB white sits
 * at kPqReferenceWhite, PQ-encoded per component and then matrixed. A second pass averages the
 * full-resolution chroma into the subsampled planes.
 */
#include "hdr_pq_preview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "heif_preview_block.h"

namespace forge {

namespace {

double srgbToLinear(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Linear BT.709 to linear BT.2020 (ITU-R BT.2087).
constexpr double kToBt2020[3][3] = {
    {0.627404, 0.329283, 0.043313}, {0.069097, 0.919540, 0.011362}, {0.016391, 0.088013, 0.895595}};
constexpr double kKr = 0.2627, kKb = 0.0593;

}  // namespace

double pqEncode(double candelas) {
  constexpr double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128;
  constexpr double c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;
  // Luminance is normalised to the 10000 cd/m2 peak and clamped, so 203 cd/m2 gives about 0.58 and
  // anything above 10000 gives 1.
  const double y = std::pow(std::clamp(candelas / 10000.0, 0.0, 1.0), m1);
  return std::pow((c1 + c2 * y) / (1 + c3 * y), m2);
}

HevcPlanes makeHdrPqPlanes(const RgbImage& srgb, int bitDepth, HevcChroma chroma) {
  if (srgb.width < 1 || srgb.height < 1 || srgb.samples.size() != static_cast<size_t>(srgb.width) * srgb.height * 3)
    throw std::invalid_argument("RGB image has no pixels or a wrong sample count");
  if (bitDepth < 8 || bitDepth > 12) throw std::invalid_argument("PQ previews use 8 to 12 bits");
  HevcPlanes planes;
  planes.width = srgb.width;
  planes.height = srgb.height;
  planes.bitDepth = bitDepth;
  planes.chroma = chroma;
  planes.allocate({0, 0, 0});

  // At 10 bits top is 1023 and half is 512, the full-range code for zero chroma.
  const double top = (1 << bitDepth) - 1, half = 1 << (bitDepth - 1);
  auto quantise = [top](double v) { return static_cast<uint16_t>(std::lround(std::clamp(v, 0.0, top))); };
  // Full-resolution chroma first; subsampling averages it below.
  const size_t pixels = static_cast<size_t>(srgb.width) * srgb.height;
  std::vector<double> cb(pixels), cr(pixels);
  for (size_t i = 0; i < pixels; ++i) {
    std::array<double, 3> linear;
    for (int c = 0; c < 3; ++c) linear[c] = srgbToLinear(srgb.samples[i * 3 + c] / 65535.0);
    std::array<double, 3> pq;
    for (int c = 0; c < 3; ++c) {
      const double wide = kToBt2020[c][0] * linear[0] + kToBt2020[c][1] * linear[1] + kToBt2020[c][2] * linear[2];
      // Each matrix row sums to 1, so sRGB white stays 1.0 in every component and becomes 203
      // cd/m2. That codes to a Y' of about 594 of 1023, with Cb and Cr at half.
      pq[c] = pqEncode(wide * kPqReferenceWhite);
    }
    const double y = kKr * pq[0] + (1 - kKr - kKb) * pq[1] + kKb * pq[2];
    planes.samples[0][i] = quantise(y * top);
    // Dividing by 2(1 − Kb), and by 2(1 − Kr) for Cr, keeps the colour differences within ±0.5
    // before they are scaled to the code range.
    cb[i] = (pq[2] - y) / (2 * (1 - kKb)) * top + half;
    cr[i] = (pq[0] - y) / (2 * (1 - kKr)) * top + half;
  }
  // Monochrome needs only Y', so the chroma buffers are dropped.
  if (chroma == HevcChroma::Mono) return planes;
  const int stepX = chroma == HevcChroma::Yuv444 ? 1 : 2;
  const int stepY = chroma == HevcChroma::Yuv420 ? 2 : 1;
  for (int cy = 0; cy < planes.chromaHeight(); ++cy) {
    for (int cx = 0; cx < planes.chromaWidth(); ++cx) {
      double sumB = 0, sumR = 0;
      int n = 0;
      // The min bounds stop at the picture edge. With an odd width, the last 4:2:2 or 4:2:0 column
      // averages a single sample, and n is never 0.
      for (int y = cy * stepY; y < std::min(srgb.height, (cy + 1) * stepY); ++y) {
        for (int x = cx * stepX; x < std::min(srgb.width, (cx + 1) * stepX); ++x) {
          sumB += cb[static_cast<size_t>(y) * srgb.width + x];
          sumR += cr[static_cast<size_t>(y) * srgb.width + x];
          ++n;
        }
      }
      const size_t at = static_cast<size_t>(cy) * planes.chromaWidth() + cx;
      planes.samples[1][at] = quantise(sumB / n);
      planes.samples[2][at] = quantise(sumR / n);
    }
  }
  return planes;
}

std::vector<uint8_t> makeHdrPqPreviewBlock(const RgbImage& srgb, int bitDepth, HevcChroma chroma,
                                           HevcParameterSetPlacement placement) {
  const HevcPlanes planes = makeHdrPqPlanes(srgb, bitDepth, chroma);
  const HevcColour colour;
  return makeHeifPreviewBlock(encodeHevc(planes, colour, false), planes, &colour, placement);
}

}  // namespace forge
