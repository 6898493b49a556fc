#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "dng/huffman_code.h"

namespace {

using twindle::buildHuffmanTable;
using twindle::HuffmanTable;

std::vector<uint64_t> fibonacci(int n) {
  std::vector<uint64_t> f(n);
  uint64_t a = 1, b = 1;
  for (int i = 0; i < n; ++i) {
    f[i] = a;
    const uint64_t c = a + b;
    a = b;
    b = c;
  }
  return f;
}

// A valid JPEG table: lengths 1..16, counts agree with the symbol list, the codes
// form a prefix code that leaves the all-ones code unused, and a more frequent
// symbol never has a longer code.
void expectValidTable(const HuffmanTable& t, const std::vector<uint64_t>& freq) {
  size_t counted = 0;
  for (uint8_t c : t.counts) counted += c;
  ASSERT_EQ(counted, t.symbols.size());

  double kraft = 0;
  std::vector<std::pair<uint16_t, int>> codes;
  for (uint8_t s : t.symbols) {
    const int len = t.length[s];
    ASSERT_GE(len, 1);
    ASSERT_LE(len, 16);
    kraft += 1.0 / (1 << len);
    codes.emplace_back(t.code[s], len);
    EXPECT_NE(t.code[s], (1u << len) - 1) << "all-ones code for symbol " << int(s);
  }
  EXPECT_LT(kraft, 1.0);
  for (size_t i = 0; i < codes.size(); ++i) {
    for (size_t j = 0; j < codes.size(); ++j) {
      if (i == j) continue;
      const auto [ci, li] = codes[i];
      const auto [cj, lj] = codes[j];
      if (li <= lj) {
        EXPECT_NE(ci, cj >> (lj - li)) << "code " << i << " is a prefix of code " << j;
      }
    }
  }
  for (size_t a = 0; a < freq.size(); ++a) {
    for (size_t b = 0; b < freq.size(); ++b) {
      if (freq[a] > freq[b] && freq[b] > 0) {
        EXPECT_LE(t.length[a], t.length[b]) << "symbols " << a << " and " << b;
      }
    }
  }
  for (size_t s = 0; s < freq.size(); ++s) {
    if (freq[s] > 0) {
      EXPECT_GE(t.length[s], 1) << "symbol " << s << " has no code";
    }
  }
}

TEST(HuffmanCode, BuildsValidLengthLimitedPrefixCodes) {
  const std::vector<std::vector<uint64_t>> cases = {
      std::vector<uint64_t>(17, 1),                         // flat
      fibonacci(17),                                        // unlimited Huffman would need 16+ bits
      fibonacci(40),                                        // far beyond 16 bits: lengths must be folded
      {0, 0, 0, 0, 0, 0, 1000000},                          // a single symbol
      {5, 0, 9, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},  // gaps and category 16
      {},                                                   // nothing seen at all
  };
  for (const auto& freq : cases) {
    SCOPED_TRACE(freq.size());
    expectValidTable(buildHuffmanTable(freq), freq);
  }
}

TEST(HuffmanCode, SkewedStatisticsGiveShortCodesToFrequentSymbols) {
  std::vector<uint64_t> freq(17, 1);
  freq[5] = 1000000;
  const HuffmanTable t = buildHuffmanTable(freq);
  EXPECT_EQ(t.length[5], 1);
  EXPECT_EQ(t.symbols.front(), 5);
}

}  // namespace
