/*
 * Setters for a negative's crop and scale rationals, color keys and CFA layout, per-plane white
 * and black levels, baseline values kept as hundredths, and owned objects taken over from
 * AutoPtrs.
 */
#include "dng/dng_negative.h"

#include "dng/dng_exception.h"

dng_negative::dng_negative() = default;
dng_negative::~dng_negative() = default;

void dng_negative::SetDefaultScale(const dng_urational& h, const dng_urational& v) {
  fDefaultScale[0] = h;
  fDefaultScale[1] = v;
}

void dng_negative::SetActiveArea(const dng_rect& area) {
  area.W();  // impossible rectangles throw here, not at write time
  area.H();
  fActiveArea = area;
}

void dng_negative::SetDefaultCropOrigin(const dng_urational& h, const dng_urational& v) {
  fCropOrigin[0] = h;
  fCropOrigin[1] = v;
}

void dng_negative::SetDefaultCropSize(const dng_urational& h, const dng_urational& v) {
  fCropSize[0] = h;
  fCropSize[1] = v;
  // Only the crop size marks the default crop as present; the origin alone does not.
  fHasDefaultCrop = true;
}

void dng_negative::SetColorKeys(ColorKeyCode color0, ColorKeyCode color1, ColorKeyCode color2, ColorKeyCode color3) {
  fColorKeys.clear();
  for (ColorKeyCode c : {color0, color1, color2, color3}) {
    // colorKeyMaxEnum ends the list, so (red, green, blue, colorKeyMaxEnum) stores three keys.
    if (c == colorKeyMaxEnum) break;
    fColorKeys.push_back(c);
  }
}

void dng_negative::SetBayerMosaic(uint32 phase) {
  // Pattern entries are plane indices: 0 = first key (red), 1 = green, 2 = blue.
  static const uint8 kPatterns[4][4] = {{1, 0, 2, 1}, {0, 1, 1, 2}, {2, 1, 1, 0}, {1, 2, 0, 1}};
  if (phase > 3) ThrowBadFormat("Bayer phase must be 0..3");
  // Each phase picks one 4-entry pattern; for example, phase 1 stores 0, 1, 1, 2.
  fCFAPattern.assign(kPatterns[phase], kPatterns[phase] + 4);
}

void dng_negative::SetWhiteLevel(uint32 white, int32 plane) {
  for (uint32 p = 0; p < kMaxPlanes; ++p) {
    // A negative plane sets every plane; otherwise only the matching plane changes.
    if (plane < 0 || static_cast<uint32>(plane) == p) fWhiteLevel[p] = white;
  }
}

void dng_negative::SetQuadBlacks(real64 black0, real64 black1, real64 black2, real64 black3, int32 plane) {
  for (uint32 p = 0; p < kMaxPlanes; ++p) {
    // The same plane rule as SetWhiteLevel applies, with four black values stored per plane.
    if (plane >= 0 && static_cast<uint32>(plane) != p) continue;
    fBlack[p][0] = black0;
    fBlack[p][1] = black1;
    fBlack[p][2] = black2;
    fBlack[p][3] = black3;
  }
}

void dng_negative::SetBaselineNoise(real64 noise) {
  // Stored with denominator 100 and rounded. For example, 1.234 becomes 123/100.
  fBaselineNoise.Set_real64(noise, 100);
}
void dng_negative::SetBaselineSharpness(real64 sharpness) {
  fBaselineSharpness.Set_real64(sharpness, 100);
}
void dng_negative::SetBaselineExposure(real64 exposure) {
  fBaselineExposure.Set_real64(exposure, 100);
}

void dng_negative::AddProfile(AutoPtr<dng_camera_profile>& profile) {
  // Takes ownership and leaves the caller's AutoPtr empty. A null profile is ignored.
  if (profile) fProfiles.emplace_back(profile.Release());
}

void dng_negative::SetPrivateData(AutoPtr<dng_memory_block>& block) {
  // Takes over the caller's block, replacing any block held before.
  fPrivateData.Reset(block.Release());
}

void dng_negative::SetStage1Image(AutoPtr<dng_image>& image) {
  fStage1Image.Reset(image.Release());
}
