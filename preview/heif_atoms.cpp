/*
 * Reads the box list of an HEVC preview block and its hvcC record. getAtoms walks big-endian size
 * and type headers into a list whose payloads point into the caller's block. find_atom looks a
 * type up in that list. readhvcC rewrites the record's parameter-set arrays as
 * 4-byte-length-prefixed units for push_to_de265.
 */
#include "heif_atoms.h"

#include <cstddef>

namespace {

constexpr uint32_t kBoxHeader = 8;
constexpr uint32_t kHvcCFixedBytes = 23;  // fields up to and including numOfArrays
constexpr uint32_t kHvcCArrayCountAt = 22;

}  // namespace

std::vector<image_atom_t> getAtoms(const uint8_t* data, uint32_t length) {
  std::vector<image_atom_t> atoms;
  if (!data) return atoms;
  uint64_t offset = 0;
  // The 64-bit offset keeps offset + size from wrapping near 4 GiB; fewer than 8 bytes left ends
  // the walk.
  while (offset + kBoxHeader <= length) {
    const uint32_t size = size4(data + offset);
    // A size below the header would not advance the walk.
    if (size < kBoxHeader || offset + size > length) break;
    atoms.push_back({size, size4(data + offset + 4), size - kBoxHeader, data + offset + kBoxHeader});
    offset += size;
  }
  return atoms;
}

int find_atom(const std::vector<image_atom_t>& atoms, uint32_t type) {
  for (size_t i = 0; i < atoms.size(); ++i)
    if (atoms[i].atomType == type) return static_cast<int>(i);
  return -1;
}

std::vector<uint8_t> readhvcC(const uint8_t* payload, uint32_t length) {
  std::vector<uint8_t> units;
  if (!payload || length < kHvcCFixedBytes + 1) return units;
  const unsigned arrays = payload[kHvcCArrayCountAt];
  uint64_t at = kHvcCFixedBytes;
  for (unsigned a = 0; a < arrays; ++a) {
    // Each array starts with a type byte and then a 2-byte unit count; only the count, at at + 1,
    // is read.
    if (at + 3 > length) return {};
    const unsigned count = size2(payload + at + 1);
    at += 3;
    for (unsigned u = 0; u < count; ++u) {
      if (at + 2 > length) return {};
      const uint32_t unitLength = size2(payload + at);
      at += 2;
      if (at + unitLength > length) return {};
      if (unitLength == 0) continue;
      // The unit's 2-byte length becomes a 4-byte big-endian prefix whose two high bytes are zero.
      units.insert(units.end(), {0, 0, uint8_t(unitLength >> 8), uint8_t(unitLength)});
      units.insert(units.end(), payload + at, payload + at + unitLength);
      at += unitLength;
    }
  }
  return units;
}
