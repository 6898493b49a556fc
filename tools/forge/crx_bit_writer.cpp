/*
 * Packs bits most significant first into a 64-bit accumulator and moves whole bytes to the output
 * vector, then builds the Rice code from that: a run of zeros ended by a one, then k suffix bits,
 * or an escape to a fixed-width literal once the prefix reaches its limit. Every put call flushes
 * at 32 pending bits, so fewer than 32 bits wait between calls. finish pads the last byte with
 * zeros and moves the bytes out.
 */
#include "crx_bit_writer.h"

#include <stdexcept>
#include <string>

namespace forge {

// Takes bytes from the top of the pending bits and masks off what was written, so fewer than 8
// bits remain; for example, 13 pending bits yield one byte and leave 5.
void CrxBitWriter::flushWholeBytes() {
  while (pendingBits_ >= 8) {
    pendingBits_ -= 8;
    bytes_.push_back(static_cast<uint8_t>(pending_ >> pendingBits_));
  }
  pending_ &= (uint64_t{1} << pendingBits_) - 1;
}

void CrxBitWriter::putBit(unsigned bit) {
  putBits(bit & 1u, 1);
}

void CrxBitWriter::putBits(uint32_t value, int count) {
  if (count == 0) return;
  if (pendingBits_ + count > 64) flushWholeBytes();
  // A count of 32 keeps the whole value.
  const uint64_t mask = count >= 32 ? 0xFFFFFFFFull : (uint64_t{1} << count) - 1;
  pending_ = (pending_ << count) | (value & mask);
  pendingBits_ += count;
  if (pendingBits_ >= 32) flushWholeBytes();
}

void CrxBitWriter::putZerosThenOne(uint32_t count) {
  // putBits takes at most 32 bits, so long prefixes go out 24 zeros at a time. The final call
  // writes the remaining zeros and the closing one together as the value 1 in count + 1 bits;
  // count 3 gives 0001.
  while (count > 24) {
    putBits(0, 24);
    count -= 24;
  }
  putBits(1, static_cast<int>(count) + 1);
}

void CrxBitWriter::putRice(uint32_t code, int k, uint32_t limit, int escapeBits) {
  // For example, code 13 with k 2 has prefix 3 and is written as 0001 followed by the suffix 01.
  const uint64_t prefix = static_cast<uint64_t>(code) >> k;
  if (prefix < limit) {
    putZerosThenOne(static_cast<uint32_t>(prefix));
    if (k > 0) putBits(code & ((1u << k) - 1u), k);
    return;
  }
  // An escape literal wider than escapeBits would lose high bits, so it throws instead; with 21
  // escape bits, any code of 2^21 or more fails here.
  if (escapeBits < 32 && (code >> escapeBits) != 0)
    throw std::runtime_error("CRX code " + std::to_string(code) + " does not fit its " + std::to_string(escapeBits) +
                             "-bit escape");
  putZerosThenOne(limit);
  putBits(code, escapeBits);
}

std::vector<uint8_t> CrxBitWriter::finish() {
  // Zero bits fill out the last partial byte.
  if (pendingBits_ % 8 != 0) putBits(0, 8 - pendingBits_ % 8);
  flushWholeBytes();
  return std::move(bytes_);
}

}  // namespace forge
