#pragma once
// The HEVC preview block of CR3 files that record HDR PQ previews: a flat box
// list "CISZ" (picture size), "hvcC" (decoder configuration, normally with the
// parameter sets), "colr" (nclx colour codes), "pixi" (bits per channel) and
// "IMGD" (the coded picture as 4-byte-length-prefixed units). All fields are
// big-endian.

#include <cstdint>
#include <vector>

#include "hevc_encoder.h"

namespace forge {

// Where a preview block keeps the stream's parameter sets (VPS, SPS, PPS).
enum class HevcParameterSetPlacement {
  Configuration,  // in hvcC, as the cameras write them
  PictureData,    // in IMGD before the slices, with an hvcC of no arrays
};

// Builds the decoder configuration record (ISO/IEC 14496-15 hvcC) for the
// stream: profile, tier and level taken from the SPS, then one array per
// parameter-set type, or no arrays when the sets travel in the picture data.
std::vector<uint8_t> makeHvcC(const HevcStream& stream, HevcChroma chroma, int bitDepth,
                              HevcParameterSetPlacement placement = HevcParameterSetPlacement::Configuration);

// Wraps an encoded picture of width x height as a preview block. Without a
// colour description (`colour` null) the block has no "colr" box.
std::vector<uint8_t> makeHeifPreviewBlock(
    const HevcStream& stream, const HevcPlanes& planes, const HevcColour* colour,
    HevcParameterSetPlacement placement = HevcParameterSetPlacement::Configuration);

// The coded picture of a block as a track sample holds it (IMGD's
// length-prefixed units without the leading size), with the hvcC payload
// for the sample entry in `hvcC`. Throws std::invalid_argument when the
// block lacks either box.
std::vector<uint8_t> heifBlockUnits(const std::vector<uint8_t>& block, std::vector<uint8_t>& hvcC);

}  // namespace forge
