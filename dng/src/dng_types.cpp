/*
 * Converts reals to rationals by rounding half up at a given denominator and saturating at the
 * integer limits. The denominator is stored even when the numerator is forced to 0.
 */
#include "dng/dng_types.h"

#include <cmath>
#include <limits>

void dng_urational::Set_real64(real64 value, uint32 denominator) {
  d = denominator;
  // !(value > 0) also catches NaN, so NaN, zero and negatives all give 0.
  if (!(value > 0.0) || denominator == 0) {
    n = 0;
    return;
  }
  // For example, 2.345 at denominator 100 gives floor(234.5 + 0.5) = 235.
  const real64 scaled = std::floor(value * denominator + 0.5);
  n = scaled >= static_cast<real64>(std::numeric_limits<uint32>::max()) ? std::numeric_limits<uint32>::max()
                                                                        : static_cast<uint32>(scaled);
}

void dng_srational::Set_real64(real64 value, int32 denominator) {
  d = denominator;
  if (denominator == 0 || std::isnan(value)) {
    n = 0;
    return;
  }
  // Rounds half upward on the number line: -0.005 at denominator 100 gives floor(-0.5 + 0.5) = 0,
  // and -1.5 at denominator 10 gives -15.
  const real64 scaled = std::floor(value * denominator + 0.5);
  // Infinities clamp to the nearest int32 limit.
  if (scaled >= static_cast<real64>(std::numeric_limits<int32>::max())) {
    n = std::numeric_limits<int32>::max();
  } else if (scaled <= static_cast<real64>(std::numeric_limits<int32>::min())) {
    n = std::numeric_limits<int32>::min();
  } else {
    n = static_cast<int32>(scaled);
  }
}
