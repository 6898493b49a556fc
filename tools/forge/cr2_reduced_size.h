#pragma once
// Reduced-size CR2 frames (mRAW, sRAW): a lossless JPEG of 15-bit luma and two
// chroma components, the luma sampled twice across (mRAW) or twice across and
// down (sRAW) each chroma sample. The forge writes them flat, every sample at
// the predictor's start value, so that readers can be tested on recognising
// such files; their samples carry no picture.

#include <cstdint>
#include <vector>

namespace forge {

enum class Cr2ReducedSize { None, MRaw, SRaw };

// A T.81 process-14 stream (SOI, DHT, SOF3, SOS, data, EOI) of `width` x
// `height` luma samples; both must be even. Throws std::invalid_argument
// otherwise.
std::vector<uint8_t> encodeReducedSizeFrame(Cr2ReducedSize kind, int width, int height);

}  // namespace forge
