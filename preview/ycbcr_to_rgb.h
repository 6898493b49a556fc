#pragma once
// Conversion of decoded Y'CbCr planes into an RGB raster. Chroma is sampled
// without interpolation: column x >> 1 unless the picture is 4:4:4, row y >> 1
// only for 4:2:0.

#include <cstdint>

#include "heif_decoder_rgbimage.h"

// Decoded planes as the HEVC decoder hands them out. Samples deeper than 8
// bits are 16-bit words in host order.
struct ycbcr_planes {
  int chromaFormat = 0;  // 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4
  int width = 0;         // luma samples
  int height = 0;
  int chromaWidth = 0;
  int chromaHeight = 0;
  int bits[3] = {0, 0, 0};
  const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  int strides[3] = {0, 0, 0};  // bytes per row
};

// Fills `out` (pixelFormat, width, height, pixels) from the planes, with the
// coefficients `out.colorProfile` names. With d the depth of channel 0 and b
// the requested output bits: b >= 9 and d >= 9 gives 16-bit channels, d < 9
// gives 8-bit from 8-bit, otherwise deep samples are narrowed to 8 bits.
// `alpha` adds an opaque fourth channel. False for monochrome pictures,
// channels of unequal or unsupported depth, or planes smaller than the
// picture needs.
bool convert_ycbcr_to_rgb(const ycbcr_planes& in, int outputBits, bool alpha, heif_decoder_rgbimage& out);
