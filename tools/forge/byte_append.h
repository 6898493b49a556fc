/*
 * Appends fixed-width integers, raw bytes, text and zero padding to the end of a byte vector. The
 * big-endian helpers are the putU16BE, putU32BE and putU64BE functions, and the little-endian ones
 * are appendLe16 and appendLe32; all of them leave the byte stores to twindle's store functions.
 * Each grows the vector first and then writes into the new tail, so earlier contents are never
 * touched.
 */
#pragma once
// Appending integers and bytes to a byte vector in a stated order: CRX headers
// and CR3 boxes are big-endian, TIFF data and Canon CMT records little-endian.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "twindle/byte_order.h"

namespace forge {

// Only the low 8 bits of v are kept, just as putU16BE keeps only the low 16.
inline void putU8(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
}
inline void putU16BE(std::vector<uint8_t>& out, uint32_t v) {
  out.resize(out.size() + 2);
  twindle::storeBe16(&out[out.size() - 2], static_cast<uint16_t>(v));
}
inline void putU32BE(std::vector<uint8_t>& out, uint32_t v) {
  out.resize(out.size() + 4);
  twindle::storeBe32(&out[out.size() - 4], v);
}
inline void putU64BE(std::vector<uint8_t>& out, uint64_t v) {
  out.resize(out.size() + 8);
  twindle::storeBe64(&out[out.size() - 8], v);
}
inline void appendLe16(std::vector<uint8_t>& out, uint16_t v) {
  out.resize(out.size() + 2);
  twindle::storeLe16(&out[out.size() - 2], v);
}
inline void appendLe32(std::vector<uint8_t>& out, uint32_t v) {
  out.resize(out.size() + 4);
  twindle::storeLe32(&out[out.size() - 4], v);
}
inline void putBytes(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}
// Copies the characters only, without a terminating NUL. Embedded NULs are copied too.
inline void putText(std::vector<uint8_t>& out, const std::string& text) {
  const size_t at = out.size();
  out.resize(at + text.size());
  std::memcpy(out.data() + at, text.data(), text.size());
}
// A count of 0 appends nothing.
inline void putZeros(std::vector<uint8_t>& out, size_t count) {
  out.insert(out.end(), count, 0);
}

}  // namespace forge
