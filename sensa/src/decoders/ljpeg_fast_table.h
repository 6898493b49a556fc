#pragma once

#include <cstddef>
#include <cstdint>

// Short-code lookup for the lossless JPEG row decoder. A decoding table (see
// Sensa::make_decoder_ref) is indexed by the next L bits of the entropy data;
// this table is indexed by the next min(L, 10) bits and, where those bits
// settle the code, gives the code length and difference length at once, and
// for short enough pairs the finished difference.
constexpr int kLjpegFastMaxBits = 10;
constexpr size_t kLjpegFastEntries = size_t(1) << kLjpegFastMaxBits;

namespace ljpeg_fast {

enum EntryKind : uint32_t {
  kUnsettled = 0,   // the code is longer than the index: use the full table
  kDifference = 1,  // value = difference (16 bits), used = code + difference bits
  kCode = 2,        // value = difference length, used = code length
};

inline EntryKind kind(uint32_t entry) {
  return EntryKind(entry >> 30);
}
inline int value(uint32_t entry) {
  return int(entry & 0xFFFF);
}
inline int used(uint32_t entry) {
  return int((entry >> 16) & 0x3F);
}
// Bits a byte-at-a-time reader must hold while decoding this entry's sample.
inline int need(uint32_t entry) {
  return int((entry >> 22) & 0x3F);
}

// Fills kLjpegFastEntries entries for `table` and returns the index width.
int build(uint32_t* entries, const uint16_t* table, unsigned dngVersion);

}  // namespace ljpeg_fast
