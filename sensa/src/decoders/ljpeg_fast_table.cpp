/*
 * Builds the short-code lookup for one decoding table. For each index prefix it checks whether all
 * full-table entries under that prefix agree, then packs the bits used, the tail bits and, where
 * the index already holds them, the finished difference into one word.
 */
#include "decoders/ljpeg_fast_table.h"

#include <algorithm>

#include "decoders/ljpeg_bit_reader.h"

namespace {
uint32_t makeEntry(int longest, int used, int tailBits, int value) {
  return uint32_t(value) << 16 | uint32_t(std::max(longest - used, 0)) << 11 | uint32_t(tailBits) << 6 | uint32_t(used);
}
}  // namespace

int ljpeg_fast::build(uint32_t* entries, const uint16_t* table, unsigned dngVersion) {
  const int longest = table[0];
  const int indexBits = std::min(longest, kLjpegFastMaxBits);
  const int spread = longest - indexBits;
  const uint16_t* codes = table + 1;
  for (uint32_t prefix = 0; prefix < (1u << indexBits); ++prefix) {
    // Each prefix covers 2^spread consecutive full-table entries; with longest 14 and 12 index
    // bits, that is 4 entries.
    const uint16_t* group = codes + (size_t(prefix) << spread);
    const uint16_t first = group[0];
    const bool settled = std::all_of(group, group + (size_t(1) << spread), [&](uint16_t e) { return e == first; });
    const int codeBits = first >> 8;
    const int diffBits = first & 0xFF;
    uint32_t entry;
    if (!settled || diffBits > 16) {
      entry = 0;
    } else if (diffBits == 0 || (diffBits == 16 && ljpeg_bits::sixteenBitCodeIsFixed(dngVersion))) {
      entry = makeEntry(longest, codeBits, 0, diffBits ? -32768 : 0);
    } else if (codeBits + diffBits <= indexBits) {
      // The difference lies inside the index, right after the code. For example, with code 3,
      // difference 4 and 12 index bits, (prefix >> 5) & 15 extracts it.
      const unsigned raw = (prefix >> (indexBits - codeBits - diffBits)) & ((1u << diffBits) - 1);
      entry = makeEntry(longest, codeBits + diffBits, 0, ljpeg_bits::extendDiff(raw, diffBits));
    } else {
      entry = makeEntry(longest, codeBits + diffBits, diffBits, 0);
    }
    entries[prefix] = entry;
  }
  return indexBits;
}
