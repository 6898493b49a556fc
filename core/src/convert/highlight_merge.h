#pragma once
// Highlight recovery: merges the two frames of a Dual Pixel raw file into one
// 16-bit CFA frame that keeps frame 1's tones and frame 2's highlights. The method
// is described at the top of highlight_merge.cpp.

#include <cstddef>
#include <cstdint>

#include "convert/cfa_frame.h"
#include "convert/ratio_map.h"

namespace twindle {

struct HighlightMergeSettings {
  // Fractions of frame 1's range above black: below `kneeStart` the output is
  // frame 1; from `kneeEnd` on it is the ratio-scaled frame 2; between, a smooth blend.
  double kneeStart = 0.75;
  double kneeEnd = 0.95;
  // Keep a black pedestal in the output so that noise below black survives
  // (off: black is subtracted and the output BlackLevel is 0).
  bool keepBlackPedestal = true;
  int threads = 1;
  RatioMapSettings ratio;
};

// How the merged samples are scaled into 0..65535.
struct MergedLevels {
  double scale = 1;    // output units per unit of black-subtracted frame 1
  int blackLevel = 0;  // BlackLevel of every CFA position
  int whiteLevel = 0;  // WhiteLevel: the brightest value frame 2 can record
  double range = 0;    // that value in frame-1 units above black
};

struct HighlightMergeResult {
  RatioMap ratios;
  MergedLevels levels;
  uint64_t frame1Clipped = 0;  // picture-area samples at or above frame 1's white level
  uint64_t frame2Clipped = 0;  // of those, the ones frame 2 could not hold either
};

// Merges `frame1` and `frame2` into `out` (`outPitch` samples per row, the
// frames' size), which may be frame 1's own buffer. Samples outside `area`
// (masked borders) are frame 1 rescaled. Throws std::invalid_argument for frames
// of different sizes, an area outside them or levels without range.
HighlightMergeResult mergeHighlights(const CfaFrame& frame1, const CfaFrame& frame2, const FramePairLevels& levels,
                                     const CfaRect& area, uint16_t* out, std::ptrdiff_t outPitch,
                                     const HighlightMergeSettings& settings);

// The BaselineExposure that renders the merged DNG as bright as frame 1's: the
// latter's baseline exposure plus the stops the merge compressed frame 1's
// range by. `frame1Range` is frame 1's DNG white level minus its black level.
double mergedBaselineExposure(double frame1BaselineExposure, double frame1Range, const MergedLevels& levels);

}  // namespace twindle
