#pragma once
// The box list of a CR3 HEVC preview block ("CISZ", "hvcC", "colr", "pixi",
// "IMGD"): a flat run of big-endian {size, type, payload} boxes.

#include <cstdint>
#include <vector>

#include "twindle/byte_order.h"

// One box of a preview block. `payload` points into the block, which must
// outlive the list.
struct image_atom_t {
  uint32_t atomSize = 0;  // the whole box
  uint32_t atomType = 0;  // four characters read as a big-endian number
  uint32_t payloadLength = 0;
  const uint8_t* payload = nullptr;
};

constexpr uint32_t fourcc(const char (&code)[5]) {
  return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) | (uint32_t(uint8_t(code[2])) << 8) |
         uint32_t(uint8_t(code[3]));
}

inline uint32_t size4(const uint8_t* p) {
  return twindle::loadBe32(p);
}
inline uint16_t size2(const uint8_t* p) {
  return twindle::loadBe16(p);
}

// The top-level boxes of `data`. The walk ends at the first box whose size is
// below a box header or runs past the end.
std::vector<image_atom_t> getAtoms(const uint8_t* data, uint32_t length);

// Index of the first box of `type`, or -1.
int find_atom(const std::vector<image_atom_t>& atoms, uint32_t type);

// The parameter-set NAL units of an hvcC payload as one run of
// 4-byte-length-prefixed units; empty when the record is short, lists no
// arrays, or an array or unit is truncated.
std::vector<uint8_t> readhvcC(const uint8_t* payload, uint32_t length);
