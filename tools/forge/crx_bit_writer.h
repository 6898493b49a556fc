// Most-significant-bit-first bit writer for CRX subband streams, with the
// adaptive Rice code the decoder reads (unary prefix, k suffix bits, and an
// escape to a fixed-width literal when the prefix would reach its limit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace forge {

class CrxBitWriter {
 public:
  void reserve(size_t bytes) { bytes_.reserve(bytes); }
  void putBit(unsigned bit);
  // Writes the low `count` bits of `value`, most significant first (count <= 32).
  void putBits(uint32_t value, int count);
  // `count` zero bits followed by a one bit.
  void putZerosThenOne(uint32_t count);

  // Rice code read by the decoder as: z = zeros(); z >= limit ? bits(escapeBits)
  // : (z << k) | bits(k). Throws std::runtime_error when the code cannot be
  // represented (an escape literal wider than escapeBits).
  void putRice(uint32_t code, int k, uint32_t limit, int escapeBits);

  // Pads the last byte with zero bits and returns the bytes written.
  std::vector<uint8_t> finish();

 private:
  void flushWholeBytes();

  std::vector<uint8_t> bytes_;
  uint64_t pending_ = 0;  // the low pendingBits_ bits are not yet written
  int pendingBits_ = 0;
};

// Maps a signed value to the code the decoder turns back into it:
// 0, -1, 1, -2, 2 ... <- 0, 1, 2, 3, 4 ...
inline uint32_t crxSignedToCode(int32_t value) {
  return value >= 0 ? static_cast<uint32_t>(value) << 1 : (static_cast<uint32_t>(-(value + 1)) << 1) | 1u;
}

// Band values use a 41-zero escape to a 21-bit literal.
constexpr uint32_t kCrxBandEscapeLimit = 41;
constexpr int kCrxBandEscapeBits = 21;
// Quantisation parameters use a 23-zero escape to an 8-bit literal.
constexpr uint32_t kCrxQpEscapeLimit = 23;
constexpr int kCrxQpEscapeBits = 8;

}  // namespace forge
