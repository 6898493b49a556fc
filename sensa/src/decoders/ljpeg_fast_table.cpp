#include "decoders/ljpeg_fast_table.h"

#include <algorithm>

#include "decoders/ljpeg_bit_reader.h"

namespace {
uint32_t makeEntry(ljpeg_fast::EntryKind kind, int need, int used, int value) {
  return uint32_t(kind) << 30 | uint32_t(need) << 22 | uint32_t(used) << 16 | (uint32_t(value) & 0xFFFF);
}
}  // namespace

int ljpeg_fast::build(uint32_t* entries, const uint16_t* table, unsigned dngVersion) {
  const int longest = table[0];
  const int indexBits = std::min(longest, kLjpegFastMaxBits);
  const int spread = longest - indexBits;
  const uint16_t* codes = table + 1;
  for (uint32_t prefix = 0; prefix < (1u << indexBits); ++prefix) {
    const uint16_t* group = codes + (size_t(prefix) << spread);
    const uint16_t first = group[0];
    const bool settled = std::all_of(group, group + (size_t(1) << spread), [&](uint16_t e) { return e == first; });
    const int codeBits = first >> 8;
    const int diffBits = first & 0xFF;
    uint32_t entry;
    if (!settled || diffBits > 16) {
      entry = makeEntry(kUnsettled, 0, 0, 0);
    } else if (diffBits == 0 || (diffBits == 16 && ljpeg_bits::sixteenBitCodeIsFixed(dngVersion))) {
      entry = makeEntry(kDifference, longest, codeBits, diffBits ? -32768 : 0);
    } else if (codeBits + diffBits <= indexBits) {
      const unsigned raw = (prefix >> (indexBits - codeBits - diffBits)) & ((1u << diffBits) - 1);
      entry = makeEntry(kDifference, std::max(longest, codeBits + diffBits), codeBits + diffBits,
                        ljpeg_bits::extendDiff(raw, diffBits));
    } else {
      entry = makeEntry(kCode, std::max(longest, codeBits + diffBits), codeBits, diffBits);
    }
    entries[prefix] = entry;
  }
  return indexBits;
}
