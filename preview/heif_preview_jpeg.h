#pragma once
// The whole preview step for an HEVC preview block (thumbnail format 6): decode
// to 8-bit RGB with the bottom 8 rows cropped, convert PQ to sRGB (the
// transform is created on first use and kept), encode as JPEG. A worker passes
// its own decoder and transform, and the library's thumbnail bytes.

#include <cstdint>
#include <vector>

#include "canon_heif_decoder.h"
#include "heif_transform.h"

// JPEG bytes, or none when the block does not decode or the JPEG
// cannot be written. Without a usable transform the raster is encoded unconverted.
std::vector<uint8_t> heifPreviewToJpeg(canon_heif_decoder& decoder, HeifTransform& transform, const uint8_t* block,
                                       uint32_t length);
