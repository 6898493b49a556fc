#pragma once
// Scalar names used across the DNG layer and the exact rational values TIFF
// stores; a rational keeps numerator and denominator as written, so 1/0 can be
// stored on purpose (AntiAliasStrength) and 60/100 stays 60/100.

#include <cstddef>
#include <cstdint>

using uint8 = uint8_t;
using uint16 = uint16_t;
using uint32 = uint32_t;
using uint64 = uint64_t;
using int8 = int8_t;
using int16 = int16_t;
using int32 = int32_t;
using int64 = int64_t;
using real32 = float;
using real64 = double;

class dng_urational {
 public:
  uint32 n = 0;
  uint32 d = 0;

  dng_urational() = default;
  dng_urational(uint32 numerator, uint32 denominator) : n(numerator), d(denominator) {}

  bool IsValid() const { return d != 0; }
  bool NotValid() const { return d == 0; }
  void Clear() { n = d = 0; }
  // `value` as a fraction with the given denominator, rounded to nearest; negative values become 0.
  void Set_real64(real64 value, uint32 denominator);
  // 0 when the denominator is 0.
  real64 As_real64() const { return d ? static_cast<real64>(n) / d : 0.0; }
};

class dng_srational {
 public:
  int32 n = 0;
  int32 d = 0;

  dng_srational() = default;
  dng_srational(int32 numerator, int32 denominator) : n(numerator), d(denominator) {}

  bool IsValid() const { return d != 0; }
  bool NotValid() const { return d == 0; }
  void Clear() { n = d = 0; }
  void Set_real64(real64 value, int32 denominator);
  real64 As_real64() const { return d ? static_cast<real64>(n) / d : 0.0; }
};

// Pixel types of images and pixel buffers, numbered as TIFF field types.
enum : uint32 {
  ttByte = 1,
  ttShort = 3,
};
