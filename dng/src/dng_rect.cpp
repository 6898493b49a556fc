/*
 * Rectangle sizes checked for 32-bit overflow. Inverted edges give a size of 0, and spans above
 * INT32_MAX throw.
 */
#include "dng/dng_rect.h"

#include <limits>

#include "dng/dng_exception.h"

namespace {

// `high - low` for high > low, 0 otherwise; throws when it leaves 32 bits.
uint32 extent(int32 low, int32 high, const char* what) {
  // For example, l = -5 and r = 10 give 15, while l = 10 and r = 5 give 0.
  if (high <= low) return 0;
  const int64 span = static_cast<int64>(high) - low;
  // For example, low INT32_MIN and high INT32_MAX span 2^32 - 1, which throws.
  if (span > std::numeric_limits<int32>::max()) ThrowOverflow(what);
  return static_cast<uint32>(span);
}

int32 toInt32(uint32 v, const char* what) {
  if (v > static_cast<uint32>(std::numeric_limits<int32>::max())) ThrowOverflow(what);
  return static_cast<int32>(v);
}

}  // namespace

dng_rect::dng_rect(uint32 rows, uint32 cols)
    : t(0),
      l(0),
      b(toInt32(rows, "Overflow computing rectangle height")),
      r(toInt32(cols, "Overflow computing rectangle width")) {}

uint32 dng_rect::W() const {
  return extent(l, r, "Overflow computing rectangle width");
}
uint32 dng_rect::H() const {
  return extent(t, b, "Overflow computing rectangle height");
}
dng_point dng_rect::Size() const {
  // dng_point takes the vertical part first, so H comes before W.
  return dng_point(static_cast<int32>(H()), static_cast<int32>(W()));
}
