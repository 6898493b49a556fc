#pragma once
// Baseline JPEG encoding (libjpeg-turbo) of decoded preview rasters.

#include <cstdint>
#include <vector>

#include "heif_decoder_rgbimage.h"

// Encodes the first `height` rows of an 8-bit RGB or RGBA raster (pixelFormat
// 67 or 68; the alpha channel is ignored) as a baseline JPEG at quality 90.
// An empty array for other formats, a raster smaller than its size says, or
// any encoder error.
std::vector<uint8_t> buf2jpeg(heif_decoder_rgbimage& image);
