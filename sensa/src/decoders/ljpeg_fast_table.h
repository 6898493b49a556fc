#pragma once

#include <cstddef>
#include <cstdint>

// Short-code lookup for the lossless JPEG row decoder. A decoding table (see
// Sensa::make_decoder_ref) is indexed by the next L bits of the entropy data;
// this table is indexed by the next min(L, 12) bits and, where those bits
// settle the code, tells at once how many bits the sample takes, code and
// difference bits together, and the difference: finished where the index
// holds its bits too, else to be read from the difference bits at the end.
// One shape for both lets the decoder take them without a branch.
constexpr int kLjpegFastMaxBits = 12;
constexpr size_t kLjpegFastEntries = size_t(1) << kLjpegFastMaxBits;

namespace ljpeg_fast {

// An entry: bits 0-5 the bits the sample takes (the count a shift needs
// first, so it masks for free), 6-10 the tail bits, 11-15 the unused need,
// 16-31 the difference.

// Bits the sample takes, code and difference bits; 0: the code is longer than
// the index, use the full table.
inline int used(uint32_t entry) {
  return int(entry & 0x3F);
}
// Difference bits at the end of the used bits still to be read (0 when the
// difference is finished).
inline int tailBits(uint32_t entry) {
  return int((entry >> 6) & 0x1F);
}
// Bits a byte-at-a-time reader holds beyond the used ones while decoding the
// sample: what the longest code of the table needs more.
inline int unusedNeed(uint32_t entry) {
  return int((entry >> 11) & 0x1F);
}
// The finished difference, or 0 when tail bits follow.
inline int value(uint32_t entry) {
  return int(int16_t(entry >> 16));
}

// The difference of an entry whose `used` bits lead `bits` (left-aligned).
inline int difference(uint32_t entry, uint64_t bits) {
  const uint32_t mask = (1u << tailBits(entry)) - 1;
  const uint32_t raw = uint32_t(bits >> (64 - used(entry))) & mask;
  // Tail bits with their top bit clear stand for negative differences.
  return value(entry) + int(raw) - int(raw < ((mask + 1) >> 1) ? mask : 0u);
}

// Fills kLjpegFastEntries entries for `table` and returns the index width.
int build(uint32_t* entries, const uint16_t* table, unsigned dngVersion);

}  // namespace ljpeg_fast
