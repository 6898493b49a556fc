#include "dng/huffman_code.h"

#include <algorithm>
#include <stdexcept>

namespace twindle {

HuffmanTable buildHuffmanTable(const std::vector<uint64_t>& frequencies) {
  if (frequencies.size() > 256) throw std::invalid_argument("at most 256 Huffman symbols");

  // Annex K.2, figure K.1: one reserved extra symbol (index 256) with frequency 1
  // makes sure no real symbol gets the all-ones code.
  constexpr int kSymbols = 257;
  std::array<uint64_t, kSymbols> freq{};
  std::array<uint64_t, kSymbols> seen{};
  bool any = false;
  for (size_t s = 0; s < frequencies.size(); ++s) {
    freq[s] = frequencies[s];
    any = any || frequencies[s] != 0;
  }
  if (!any) freq[0] = 1;
  freq[256] = 1;
  seen = freq;

  std::array<int, kSymbols> codeSize{};
  std::array<int, kSymbols> others;
  others.fill(-1);
  // The symbols still in play, in increasing order: a tree step only ever
  // removes one, so the searches below need not pass the unused ones.
  std::array<int, kSymbols> live;
  int liveCount = 0;
  for (int i = 0; i < kSymbols; ++i)
    if (freq[i] != 0) live[liveCount++] = i;
  for (;;) {
    // V1: the least frequent symbol; V2: the next least frequent, ties going to
    // the larger symbol value as the standard's procedure does.
    int v1 = -1, v2 = -1;
    for (int n = 0; n < liveCount; ++n) {
      const int i = live[n];
      if (v1 < 0 || freq[i] <= freq[v1]) v1 = i;
    }
    for (int n = 0; n < liveCount; ++n) {
      const int i = live[n];
      if (i == v1) continue;
      if (v2 < 0 || freq[i] <= freq[v2]) v2 = i;
    }
    if (v2 < 0) break;
    liveCount = int(std::remove(live.begin(), live.begin() + liveCount, v2) - live.begin());
    freq[v1] += freq[v2];
    freq[v2] = 0;
    ++codeSize[v1];
    while (others[v1] >= 0) {
      v1 = others[v1];
      ++codeSize[v1];
    }
    others[v1] = v2;
    ++codeSize[v2];
    while (others[v2] >= 0) {
      v2 = others[v2];
      ++codeSize[v2];
    }
  }

  // Figure K.2 counts codes per length; K.3 folds lengths above 16 down.
  std::array<int, 33> bits{};
  for (int i = 0; i < kSymbols; ++i) {
    if (codeSize[i] == 0) continue;
    if (codeSize[i] > 32) throw std::logic_error("Huffman code length overflow");
    ++bits[codeSize[i]];
  }
  for (int i = 32; i > 16; --i) {
    while (bits[i] > 0) {
      int j = i - 2;
      while (bits[j] == 0) --j;
      bits[i] -= 2;
      ++bits[i - 1];
      bits[j + 1] += 2;
      --bits[j];
    }
  }
  // Remove the reserved symbol's code, the longest one.
  int longest = 16;
  while (bits[longest] == 0) --longest;
  --bits[longest];

  HuffmanTable table;
  for (int len = 1; len <= 16; ++len) table.counts[len - 1] = static_cast<uint8_t>(bits[len]);

  // Figure K.4 sorts the symbols by code size. Within one size the more frequent
  // symbols go first: where K.3 split a size between two lengths, they keep the
  // shorter codes.
  for (int s = 0; s < 256; ++s) {
    if (codeSize[s] != 0) table.symbols.push_back(static_cast<uint8_t>(s));
  }
  std::stable_sort(table.symbols.begin(), table.symbols.end(), [&](uint8_t a, uint8_t b) {
    if (codeSize[a] != codeSize[b]) return codeSize[a] < codeSize[b];
    return seen[a] > seen[b];
  });

  // Annex C: canonical codes, in the order of the symbol list.
  uint32_t code = 0;
  size_t k = 0;
  for (int len = 1; len <= 16; ++len) {
    for (int n = 0; n < bits[len]; ++n, ++k) {
      const uint8_t symbol = table.symbols[k];
      table.code[symbol] = static_cast<uint16_t>(code);
      table.length[symbol] = static_cast<uint8_t>(len);
      ++code;
    }
    code <<= 1;
  }
  return table;
}

}  // namespace twindle
