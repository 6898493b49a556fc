#pragma once
// Loading and storing fixed-width integers in a stated byte order. TIFF data
// carries its own mark ("II" little-endian, "MM" big-endian); CR3 boxes, CRX
// headers, JPEG segments and HEVC preview boxes are big-endian.

#include <cstdint>

namespace twindle {

// The two byte-order marks of TIFF headers, read as a 16-bit value.
constexpr uint16_t kLittleEndianMark = 0x4949;  // "II"
constexpr uint16_t kBigEndianMark = 0x4D4D;     // "MM"

inline uint16_t loadBe16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t loadBe32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline uint64_t loadBe64(const uint8_t* p) {
  return (uint64_t{loadBe32(p)} << 32) | loadBe32(p + 4);
}

inline uint16_t loadLe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t loadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint64_t loadLe64(const uint8_t* p) {
  return uint64_t{loadLe32(p)} | (uint64_t{loadLe32(p + 4)} << 32);
}

// Loads in the order a TIFF mark names: little-endian for "II", big-endian otherwise.
inline uint16_t load16(const uint8_t* p, uint16_t mark) {
  return mark == kLittleEndianMark ? loadLe16(p) : loadBe16(p);
}
inline uint32_t load32(const uint8_t* p, uint16_t mark) {
  return mark == kLittleEndianMark ? loadLe32(p) : loadBe32(p);
}

inline void storeBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void storeBe32(uint8_t* p, uint32_t v) {
  storeBe16(p, static_cast<uint16_t>(v >> 16));
  storeBe16(p + 2, static_cast<uint16_t>(v));
}
inline void storeBe64(uint8_t* p, uint64_t v) {
  storeBe32(p, static_cast<uint32_t>(v >> 32));
  storeBe32(p + 4, static_cast<uint32_t>(v));
}

inline void storeLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void storeLe32(uint8_t* p, uint32_t v) {
  storeLe16(p, static_cast<uint16_t>(v));
  storeLe16(p + 2, static_cast<uint16_t>(v >> 16));
}

}  // namespace twindle
