#pragma once
// A quick RGB rendering of a Bayer frame for previews and thumbnails: each output
// pixel takes the nearest RGGB quad of the visible area, subtracts the blacks,
// applies the white balance and a gamma curve. The area is fitted into the
// output size keeping its aspect; the bars left over are black.

#include <array>
#include <cstdint>
#include <vector>

#include "forge_shot.h"
#include "frame_synth.h"

namespace forge {

struct RgbImage {
  int width = 0, height = 0;
  std::vector<uint16_t> samples;  // 16-bit R, G, B per pixel, row-major
};

struct PreviewLevels {
  std::array<uint16_t, 4> blacks{};  // R, G, G2, B
  uint16_t white = 0;
  std::array<double, 3> multipliers{1.0, 1.0, 1.0};  // R, G, B
};

// Levels and white balance of a shot.
PreviewLevels previewLevelsFor(const ForgeShot& shot);

// Renders `area` of `frame` at outWidth x outHeight (both at least 1). Throws
// std::invalid_argument when the area lies outside the frame.
RgbImage renderPreview(const ForgeFrame& frame, const ForgeRect& area, const PreviewLevels& levels, int outWidth,
                       int outHeight);

}  // namespace forge
