/*
 * Turns a raw RGGB frame into a small toned RGB image for embedded previews. previewLevelsFor
 * derives the blacks, the white level and the white-balance multipliers from the shot.
 * renderPreview samples one 2 x 2 quad per output pixel, nearest-neighbour, through per-channel
 * lookup tables, and letterboxes the image to keep the area's aspect, leaving the margins black.
 */
#include "preview_rendering.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace forge {

PreviewLevels previewLevelsFor(const ForgeShot& shot) {
  PreviewLevels levels;
  levels.blacks = shot.blacks;
  levels.white = shot.specularWhite;
  // The multipliers are the as-shot values relative to the first green, which is floored at 1 to
  // avoid dividing by zero. For example, 2000 for red, 1000 for green and 1500 for blue give 2.0
  // and 1.5.
  const double green = std::max<int>(1, shot.asShot.rggb[1]);
  levels.multipliers = {shot.asShot.rggb[0] / green, 1.0, shot.asShot.rggb[3] / green};
  return levels;
}

RgbImage renderPreview(const ForgeFrame& frame, const ForgeRect& area, const PreviewLevels& levels, int outWidth,
                       int outHeight) {
  if (outWidth < 1 || outHeight < 1) throw std::invalid_argument("preview size must be positive");
  if (area.left < 0 || area.top < 0 || area.width() < 2 || area.height() < 2 || area.right >= frame.width ||
      area.bottom >= frame.height)
    throw std::invalid_argument("preview area must lie inside the frame");

  // Fit the area into the output, keeping its aspect.
  int drawWidth = outWidth;
  // A 6000 x 4000 area drawn into 160 x 120 gets a height of 107, which fits, so it is drawn at
  // 160 x 107 with offsetY 6.
  int drawHeight = static_cast<int>(std::lround(double(outWidth) * area.height() / area.width()));
  if (drawHeight > outHeight) {
    drawHeight = outHeight;
    drawWidth = static_cast<int>(std::lround(double(outHeight) * area.width() / area.height()));
  }
  drawWidth = std::max(1, drawWidth);
  drawHeight = std::max(1, drawHeight);
  const int offsetX = (outWidth - drawWidth) / 2;
  const int offsetY = (outHeight - drawHeight) / 2;

  // One table per channel from raw value to toned 16-bit output: black
  // subtracted, normalised to the white level, white-balanced, gamma 1/2.2.
  // Green uses the mean of its two channels' blacks.
  const std::array<int, 3> blacks{levels.blacks[0], (levels.blacks[1] + levels.blacks[2]) / 2, levels.blacks[3]};
  // The tables span every 16-bit value, so any raw sample can index them directly. Values below
  // black map to 0, and values reaching white after the multiplier saturate at 65535.
  std::vector<std::vector<uint16_t>> tone(3, std::vector<uint16_t>(65536));
  for (int c = 0; c < 3; ++c) {
    const double range = std::max(1, levels.white - blacks[c]);
    for (int raw = 0; raw < 65536; ++raw) {
      const double linear = std::clamp(std::max(0, raw - blacks[c]) / range * levels.multipliers[c], 0.0, 1.0);
      tone[c][raw] = static_cast<uint16_t>(std::lround(65535.0 * std::pow(linear, 1.0 / 2.2)));
    }
  }

  RgbImage image;
  image.width = outWidth;
  image.height = outHeight;
  image.samples.assign(static_cast<size_t>(outWidth) * outHeight * 3, 0);
  const int quadsAcross = area.width() / 2, quadsDown = area.height() / 2;
  // Starts at the first even row and column inside the area, so that every sampled quad begins on
  // a red site, which colourAt places at even coordinates.
  const int quadLeft = area.left + (area.left & 1), quadTop = area.top + (area.top & 1);
  std::vector<int> columnOf(drawWidth);
  for (int x = 0; x < drawWidth; ++x)
    columnOf[x] = quadLeft + 2 * std::min(quadsAcross - 1, static_cast<int>((x + 0.5) * quadsAcross / drawWidth));
  for (int y = 0; y < drawHeight; ++y) {
    const int quadRow = std::min(quadsDown - 1, static_cast<int>((y + 0.5) * quadsDown / drawHeight));
    const uint16_t* even = &frame.samples[static_cast<size_t>(quadTop + 2 * quadRow) * frame.width];
    const uint16_t* odd = even + frame.width;
    uint16_t* out = &image.samples[(static_cast<size_t>(y + offsetY) * outWidth + offsetX) * 3];
    for (int x = 0; x < drawWidth; ++x, out += 3) {
      const int col = columnOf[x];
      out[0] = tone[0][even[col]];
      // The two greens are averaged, rounding halves up.
      out[1] = tone[1][(even[col + 1] + odd[col] + 1) / 2];
      out[2] = tone[2][odd[col + 1]];
    }
  }
  return image;
}

}  // namespace forge
