// Appending big-endian integers to a byte vector: CRX headers and every CR3
// box are big-endian.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace forge {

// Only the low 8 bits of v are kept; higher bits are dropped without notice.
inline void putU8(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
}
inline void putU16BE(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
// Writes the high half first, so 0x12345678 becomes 12 34 56 78.
inline void putU32BE(std::vector<uint8_t>& out, uint32_t v) {
  putU16BE(out, v >> 16);
  putU16BE(out, v & 0xFFFFu);
}
inline void putU64BE(std::vector<uint8_t>& out, uint64_t v) {
  putU32BE(out, static_cast<uint32_t>(v >> 32));
  putU32BE(out, static_cast<uint32_t>(v));
}
inline void putBytes(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}
// Appends the raw characters with no terminator and no length prefix.
inline void putText(std::vector<uint8_t>& out, const std::string& text) {
  const size_t at = out.size();
  out.resize(at + text.size());
  std::memcpy(out.data() + at, text.data(), text.size());
}
inline void putZeros(std::vector<uint8_t>& out, size_t count) {
  out.insert(out.end(), count, 0);
}

// Overwrites four bytes that are already there and does not grow the vector, so at + 4 must not
// exceed out.size().
inline void setU32BE(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v >> 24);
  out[at + 1] = static_cast<uint8_t>(v >> 16);
  out[at + 2] = static_cast<uint8_t>(v >> 8);
  out[at + 3] = static_cast<uint8_t>(v);
}

}  // namespace forge
