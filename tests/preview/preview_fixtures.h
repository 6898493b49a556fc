#pragma once
// Fixtures shared by the preview tests: forged HEVC preview blocks and a small
// JPEG reader.

#include <cstdint>
#include <vector>

#include "heif_preview_block.h"
#include "hevc_encoder.h"
#include "preview_rendering.h"

namespace preview_test {

// Planes of width x height filled with one Y', Cb, Cr triple.
forge::HevcPlanes flatPlanes(int width, int height, int bitDepth, forge::HevcChroma chroma,
                             std::array<uint16_t, 3> ycbcr);

// A block coding `planes` exactly (lossless), with a colr box when `colour` is set.
std::vector<uint8_t> losslessBlock(
    const forge::HevcPlanes& planes, const forge::HevcColour* colour,
    forge::HevcParameterSetPlacement placement = forge::HevcParameterSetPlacement::Configuration);

// An sRGB rendering filled with one 8-bit colour.
forge::RgbImage flatRgb(int width, int height, std::array<int, 3> rgb);

struct DecodedJpeg {
  bool ok = false;
  int width = 0, height = 0, components = 0;
  bool baseline = false;
  int firstLumaQuant = 0;  // first entry of quantisation table 0
  std::vector<uint8_t> samples;
  const uint8_t* pixel(int x, int y) const { return &samples[(size_t(y) * width + x) * components]; }
};

DecodedJpeg decodeJpeg(const std::vector<uint8_t>& jpeg);

}  // namespace preview_test
