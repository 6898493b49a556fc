#pragma once
// Huffman tables for JPEG entropy coding, built from symbol statistics as ITU-T
// T.81 Annex K.2 describes: optimal code lengths, limited to 16 bits, with no
// code made of 1-bits only; codes assigned canonically as in Annex C.

#include <array>
#include <cstdint>
#include <vector>

namespace twindle {

struct HuffmanTable {
  std::array<uint8_t, 16> counts{};  // BITS: number of codes of length 1..16
  std::vector<uint8_t> symbols;      // HUFFVAL: symbols by increasing code length
  // Per symbol 0..255: code bits (right-aligned) and length; length 0 = unused.
  std::array<uint16_t, 256> code{};
  std::array<uint8_t, 256> length{};
};

// `frequencies[s]` is how often symbol s occurs. Symbols never seen get no code,
// except that a table always holds at least one code.
HuffmanTable buildHuffmanTable(const std::vector<uint64_t>& frequencies);

}  // namespace twindle
