#pragma once
// HDR PQ previews as the cameras record them: the picture in BT.2020
// primaries with the SMPTE ST 2084 (PQ) transfer, Y'CbCr with the BT.2020
// matrix at full range, coded with HEVC. Diffuse white sits at the BT.2408
// reference white of 203 cd/m2.

#include <cstdint>
#include <vector>

#include "heif_preview_block.h"
#include "hevc_encoder.h"
#include "preview_rendering.h"

namespace forge {

constexpr double kPqReferenceWhite = 203.0;  // cd/m2

// SMPTE ST 2084 inverse EOTF: absolute luminance in cd/m2 to a signal in 0..1.
double pqEncode(double candelas);

// Converts an sRGB rendering (16-bit samples) into PQ Y'CbCr planes of the
// given depth and chroma format; chroma is the mean of the samples it covers.
HevcPlanes makeHdrPqPlanes(const RgbImage& srgb, int bitDepth, HevcChroma chroma);

// The preview block of an sRGB rendering: 10-bit 4:2:2 PQ, nclx 9/16/9 full range.
std::vector<uint8_t> makeHdrPqPreviewBlock(
    const RgbImage& srgb, int bitDepth = 10, HevcChroma chroma = HevcChroma::Yuv422,
    HevcParameterSetPlacement placement = HevcParameterSetPlacement::Configuration);

}  // namespace forge
