/*
 * Reads levels and samples from the raw library's decoded frame: per-colour blacks, a histogram of
 * the visible area, an overexposure test, the white level for each mode, the frame buffer wrapped
 * as a DNG image, and black subtraction. The image and the subtraction share the library's buffer,
 * so subtracting changes what the wrapped image shows.
 */
#include "convert/raw_levels.h"

#include <sensa/sensa.h>

#include <algorithm>

namespace {

constexpr int kFormatMax = 16383;
constexpr int k12BitMax = 4095;

}  // namespace

void frameBlacks(const Sensa& lib, int blacks[4]) {
  for (int c = 0; c < 4; ++c) blacks[c] = int(lib.cblack[c] + lib.black);
}

void buildHistogram(const Sensa& lib, TWD_Histogram& histogram) {
  // Neighbouring samples often fall in the same counter (clipped highlights,
  // flat areas): counting alternate samples apart keeps each increment from
  // waiting on the one before.
  TWD_Histogram odd{};
  histogram.fill(0);
  // The pitch is used as a count of 16-bit samples, so it is halved here.
  const size_t pitch = lib.rawPitch / 2;
  // Clamping to the raw size keeps margin plus visible size from reading past the buffer.
  const int rowEnd = std::min<int>(lib.rawHeight, lib.topMargin + lib.height);
  const int colEnd = std::min<int>(lib.rawWidth, lib.leftMargin + lib.width);
  for (int row = lib.topMargin; row < rowEnd; ++row) {
    const uint16_t* samples = lib.rawImage + size_t(row) * pitch;
    int col = lib.leftMargin;
    for (; col + 1 < colEnd; col += 2) {
      ++histogram[std::min<int>(samples[col], kHistogramBins - 1)];
      ++odd[std::min<int>(samples[col + 1], kHistogramBins - 1)];
    }
    // An odd visible width leaves one last sample for the even counters.
    if (col < colEnd) ++histogram[std::min<int>(samples[col], kHistogramBins - 1)];
  }
  for (int v = 0; v < kHistogramBins; ++v) histogram[v] += odd[v];
}

bool isOverexposed(const TWD_Histogram& histogram, int white) {
  if (white > kFormatMax) return false;
  long long clipped = 0;
  // Counts bins from the white level to 16383, e.g. white 15000 sums bins 15000..16383; a negative
  // white starts at 0.
  for (int v = std::max(white, 0); v <= kFormatMax; ++v) clipped += histogram[v];
  return clipped > 999;
}

int whiteLevel(TWD_WhiteLevelMode mode, int specularWhite, int normalWhite, const TWD_Histogram& histogram) {
  if (mode == FormatMaxWhite) return kFormatMax;
  // E.g. normal 15000 with specular 16000 gives 15000; normal 4000 falls back to 16000.
  if (mode == NormalWhite) return normalWhite > k12BitMax && normalWhite <= specularWhite ? normalWhite : specularWhite;
  if (mode == DataMaxWhite && specularWhite <= kFormatMax) {
    long long sum = 0;
    // Walks down from the top, returning the first level with more than 500 samples at or above
    // it, but no lower than specular.
    for (int v = kFormatMax; v >= std::max(specularWhite, 0); --v) {
      sum += histogram[v];
      if (sum > 500) return v;
    }
  }
  return specularWhite;
}

AutoPtr<dng_simple_image> decodedFrameImage(const Sensa& lib) {
  return AutoPtr<dng_simple_image>(
      new dng_simple_image(dng_rect(lib.rawHeight, lib.rawWidth), 1, ttShort, lib.rawImage, int32(lib.rawPitch / 2)));
}

void subtractBlackInPlace(Sensa& lib, const int* blacks) {
  const size_t pitch = lib.rawPitch / 2;
  const int rows = lib.rawHeight;
  const int cols = lib.rawWidth;
  auto blackOf = [&](int row, int col) -> uint16_t {
    const int colour = lib.colorAt(row, col);
    // A colour outside 0..3 takes colour 0's black.
    return uint16_t(blacks[colour >= 0 && colour < 4 ? colour : 0] & 0xFFFF);
  };
  // A plain Bayer layout repeats every 8 rows and 2 columns, so its blacks come
  // from a small table; other layouts ask the library for every sample.
  const bool periodic = lib.filters >= 1000 && !lib.rotatedWidth;
  uint16_t table[8][2];
  if (periodic) {
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 2; ++c) table[r][c] = blackOf(r, c);
  }
  for (int row = 0; row < rows; ++row) {
    uint16_t* samples = lib.rawImage + size_t(row) * pitch;
    for (int col = 0; col < cols; ++col) {
      const uint16_t black = periodic ? table[row & 7][col & 1] : blackOf(row, col);
      // Values at or below black become 0 rather than wrapping around.
      samples[col] = samples[col] > black ? uint16_t(samples[col] - black) : 0;
    }
  }
}
