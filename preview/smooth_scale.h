#pragma once
// Smooth resampling of 8-bit RGB pictures for the RGB thumbnail of a DNG.

#include <cstdint>
#include <vector>

// 8-bit R, G, B samples, row after row with no padding.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> samples;
};

// `source` resampled to width x height (both at least 1; an empty picture
// otherwise). Each axis on its own is averaged over the source area a pixel
// covers when it shrinks and interpolated between the two nearest pixels when
// it grows or keeps its size. The fixed-point steps are those of Qt 5's smooth
// image scaling, which thumbnails were made with before, so they stay identical.
RgbPicture smoothScale(const RgbPicture& source, int width, int height);
