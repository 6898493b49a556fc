#pragma once
// A decoded preview raster.

#include <cstdint>
#include <vector>

#include "mp4_color_profile.h"

struct heif_decoder_rgbimage {
  // Bits per channel x 8 + channels: 67 (8-bit RGB), 68 (8-bit RGBA),
  // 131 (16-bit RGB), 132 (16-bit RGBA); 0 until decoded.
  int32_t pixelFormat = 0;
  int32_t width = 0;
  // May be less than the rows stored in `pixels` (bottom crop); readers use
  // the first `height` rows.
  int32_t height = 0;
  // Rows top to bottom, each width x channels x (1 or 2) bytes; 16-bit
  // channels in host byte order.
  std::vector<uint8_t> pixels;
  mp4_color_profile colorProfile;

  int channels() const { return pixelFormat & 7; }
  int bytesPerChannel() const { return ((pixelFormat >> 3) + 7) >> 3; }
};
