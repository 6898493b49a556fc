#pragma once
// Defocus disparity between the two views of a Dual Pixel frame pair, measured
// on their green sites, with a confidence per sample. The method is described at
// the top of disparity_matcher.cpp.

#include <array>
#include <vector>

#include "convert/cfa_frame.h"

namespace twindle {

// One view as 16-bit CFA samples with its levels per CFA position (0,0), (0,1),
// (1,0), (1,1) of the raw frame.
struct DisparityView {
  CfaFrame frame;
  std::array<int, 4> black{};
  int clipLevel = 65536;  // a site at or above it is clipped
};

struct DisparitySettings {
  double maxDisparity = 12.0;  // pixels searched either way
  int threads = 1;
};

// One sample per 2 x 2 CFA quad of the measured rectangle, row by row.
struct DisparityMap {
  int width = 0;
  int height = 0;
  // Full-resolution sensor pixels, positive when a feature of view A at column x
  // appears in view B at column x + d; 0 where nothing could be measured.
  std::vector<float> disparity;
  // 0 .. 1; 0 where the disparity means nothing (no horizontal texture, clipped
  // sites, borders).
  std::vector<float> confidence;

  float disparityAt(int row, int col) const { return disparity[static_cast<size_t>(row) * width + col]; }
  float confidenceAt(int row, int col) const { return confidence[static_cast<size_t>(row) * width + col]; }
};

// Measures the map over `area` (raw coordinates; its quads start at its origin,
// an odd width or height loses its last column or row). `colour` names the
// colour of each CFA position (0 red, 1 green, 2 blue); the quads' two green
// sites are matched. Throws std::invalid_argument for views of different sizes,
// an area outside them or smaller than 16 x 16 quads, or a pattern without two
// green positions.
DisparityMap measureDisparity(const DisparityView& a, const DisparityView& b, const std::array<int, 4>& colour,
                              const CfaRect& area, const DisparitySettings& settings);
// The same into `map`, whose storage is reused when large enough (a worker keeps
// one from file to file).
void measureDisparity(const DisparityView& a, const DisparityView& b, const std::array<int, 4>& colour,
                      const CfaRect& area, const DisparitySettings& settings, DisparityMap& map);

}  // namespace twindle
