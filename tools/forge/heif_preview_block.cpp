/*
 * Builds and takes apart the flat box list of an HEVC preview block, each box written by putBox as
 * a 4-byte size covering its 8-byte header, a 4-character type and the payload. makeHvcC copies
 * profile, tier and level from the unescaped SPS. makeHeifPreviewBlock writes CISZ, hvcC, optional
 * colr, pixi and IMGD in that order, and heifBlockUnits walks them back to recover hvcC and the
 * IMGD units.
 */
#include "heif_preview_block.h"

#include <stdexcept>
#include <string>

namespace forge {

namespace {

void putU8(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
}

void putU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void putBox(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& payload) {
  putU32(out, static_cast<uint32_t>(8 + payload.size()));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), payload.begin(), payload.end());
}

// The SPS bytes after its NAL header with emulation-prevention bytes removed,
// so that the profile fields can be read at fixed positions.
std::vector<uint8_t> spsPayload(const std::vector<uint8_t>& nal) {
  std::vector<uint8_t> out;
  int zeros = 0;
  // Starting at index 2 skips the two-byte HEVC NAL header.
  for (size_t i = 2; i < nal.size(); ++i) {
    // A 3 after two zeros is an emulation-prevention byte, so 00 00 03 01 becomes 00 00 01. The
    // count restarts after it, so 00 00 03 00 00 03 01 loses both 3s.
    if (zeros >= 2 && nal[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = nal[i] == 0 ? zeros + 1 : 0;
    out.push_back(nal[i]);
  }
  return out;
}

constexpr int kSpsType = 33;

}  // namespace

std::vector<uint8_t> makeHvcC(const HevcStream& stream, HevcChroma chroma, int bitDepth,
                              HevcParameterSetPlacement placement) {
  const HevcNalUnit* sps = nullptr;
  for (const HevcNalUnit& unit : stream.parameterSets)
    if (unit.type == kSpsType) sps = &unit;
  if (!sps) throw std::invalid_argument("HEVC stream has no SPS");
  // SPS: one byte of ids and sub-layer count, then general_profile_tier_level:
  // profile byte, 4 compatibility bytes, 6 constraint bytes, level.
  const std::vector<uint8_t> rbsp = spsPayload(sps->data);
  // Needs 13 bytes: the ids byte plus the twelve profile, tier and level bytes copied next.
  if (rbsp.size() < 13) throw std::invalid_argument("HEVC SPS too short");

  std::vector<uint8_t> out;
  putU8(out, 1);  // configurationVersion
  out.insert(out.end(), rbsp.begin() + 1, rbsp.begin() + 13);
  putU16(out, 0xF000);  // min_spatial_segmentation_idc 0
  putU8(out, 0xFC);     // parallelismType unknown
  // Reserved bits are set above chroma_format_idc; for example, 4:2:2 (2) gives 0xFE.
  putU8(out, 0xFC | static_cast<uint32_t>(chroma));
  // Luma depth and then chroma depth, minus 8, under reserved bits; 10 bits gives 0xFA.
  putU8(out, 0xF8 | static_cast<uint32_t>(bitDepth - 8));
  putU8(out, 0xF8 | static_cast<uint32_t>(bitDepth - 8));
  putU16(out, 0);    // avgFrameRate
  // In bit order: constant frame rate 0, one temporal layer, temporal id nested, and
  // lengthSizeMinusOne 3, which matches the 4-byte prefixes in IMGD.
  putU8(out, 0x0F);  // one temporal layer, nested, 4-byte length fields
  if (placement == HevcParameterSetPlacement::PictureData) {
    putU8(out, 0);  // no arrays
    return out;
  }
  // Each parameter set gets its own array holding one unit, so the array count equals the number
  // of sets.
  putU8(out, static_cast<uint32_t>(stream.parameterSets.size()));
  for (const HevcNalUnit& unit : stream.parameterSets) {
    // The high bit marks the array complete and the type fills the low six bits, so an SPS (33)
    // gives 0xA1.
    putU8(out, 0x80 | static_cast<uint32_t>(unit.type));  // array complete
    putU16(out, 1);
    putU16(out, static_cast<uint32_t>(unit.data.size()));
    out.insert(out.end(), unit.data.begin(), unit.data.end());
  }
  return out;
}

std::vector<uint8_t> makeHeifPreviewBlock(const HevcStream& stream, const HevcPlanes& planes, const HevcColour* colour,
                                          HevcParameterSetPlacement placement) {
  std::vector<uint8_t> block;
  std::vector<uint8_t> cisz;
  putU32(cisz, 0);
  putU32(cisz, static_cast<uint32_t>(planes.width));
  putU32(cisz, static_cast<uint32_t>(planes.height));
  putBox(block, "CISZ", cisz);
  putBox(block, "hvcC", makeHvcC(stream, planes.chroma, planes.bitDepth, placement));
  if (colour) {
    std::vector<uint8_t> colr{'n', 'c', 'l', 'x'};
    putU16(colr, static_cast<uint32_t>(colour->primaries));
    putU16(colr, static_cast<uint32_t>(colour->transfer));
    putU16(colr, static_cast<uint32_t>(colour->matrix));
    putU8(colr, colour->fullRange ? 0x80 : 0);
    putBox(block, "colr", colr);
  }
  std::vector<uint8_t> pixi;
  putU32(pixi, 0);
  const int channels = planes.chroma == HevcChroma::Mono ? 1 : 3;
  putU8(pixi, static_cast<uint32_t>(channels));
  for (int c = 0; c < channels; ++c) putU8(pixi, static_cast<uint32_t>(planes.bitDepth));
  putBox(block, "pixi", pixi);
  // IMGD: the size of what follows, then the length-prefixed units.
  std::vector<uint8_t> units;
  const auto putUnit = [&units](const HevcNalUnit& unit) {
    putU32(units, static_cast<uint32_t>(unit.data.size()));
    units.insert(units.end(), unit.data.begin(), unit.data.end());
  };
  if (placement == HevcParameterSetPlacement::PictureData)
    for (const HevcNalUnit& unit : stream.parameterSets) putUnit(unit);
  for (const HevcNalUnit& unit : stream.pictureUnits) putUnit(unit);
  std::vector<uint8_t> imgd;
  putU32(imgd, static_cast<uint32_t>(units.size()));
  imgd.insert(imgd.end(), units.begin(), units.end());
  putBox(block, "IMGD", imgd);
  return block;
}

std::vector<uint8_t> heifBlockUnits(const std::vector<uint8_t>& block, std::vector<uint8_t>& hvcC) {
  std::vector<uint8_t> units;
  bool haveUnits = false, haveConfiguration = false;
  size_t at = 0;
  // Stops quietly at a truncated box, or at a size under 8 that would never advance, rather than
  // throwing. Only a missing box raises an error.
  while (at + 8 <= block.size()) {
    const size_t size =
        (size_t(block[at]) << 24) | (size_t(block[at + 1]) << 16) | (size_t(block[at + 2]) << 8) | block[at + 3];
    if (size < 8 || at + size > block.size()) break;
    const std::string type(block.begin() + at + 4, block.begin() + at + 8);
    // A repeated hvcC or IMGD box replaces the earlier one.
    if (type == "hvcC") {
      hvcC.assign(block.begin() + at + 8, block.begin() + at + size);
      haveConfiguration = true;
    } else if (type == "IMGD" && size >= 12) {
      // Skips IMGD's own 4-byte size field: a box of 8 + 4 + N bytes yields the N bytes of
      // length-prefixed units.
      units.assign(block.begin() + at + 12, block.begin() + at + size);
      haveUnits = true;
    }
    at += size;
  }
  if (!haveUnits || !haveConfiguration) throw std::invalid_argument("HEVC preview block lacks hvcC or IMGD");
  return units;
}

}  // namespace forge
