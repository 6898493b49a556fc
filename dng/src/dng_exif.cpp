#include "dng/dng_exif.h"

#include <cmath>

namespace {

// Shutter speeds cameras offer, in seconds: third and half stops from 30 s to 1/16000 s.
constexpr real64 kLongSpeeds[] = {30, 25, 20, 15, 13, 10, 8, 6, 5, 4, 3.2, 3, 2.5, 2, 1.6, 1.5, 1.3, 1};
constexpr uint32 kShortSpeeds[] = {2,    3,    4,    5,    6,    8,    10,   13,   15,    20,    25,   30,
                                   40,   45,   50,   60,   80,   90,   100,  125,  160,   180,   200,  250,
                                   320,  350,  400,  500,  640,  750,  800,  1000, 1250,  1500,  1600, 2000,
                                   2500, 3000, 3200, 4000, 5000, 6000, 6400, 8000, 10000, 12800, 16000};
// Fractions of a second cameras show as tenths (0"8, 0"4): 1/n would be too far from a round n.
constexpr real64 kTenthSpeeds[] = {0.8, 0.7, 0.6, 0.4, 0.3};

bool near(real64 a, real64 b) {
  return std::fabs(a / b - 1.0) <= 0.01;
}

dng_urational exposureRational(real64 seconds, bool snap) {
  dng_urational r;
  if (snap) {
    for (real64 s : kLongSpeeds) {
      if (near(seconds, s)) {
        r.Set_real64(s, s == std::floor(s) ? 1 : 10);
        return r;
      }
    }
    for (real64 s : kTenthSpeeds) {
      if (near(seconds, s)) return dng_urational(static_cast<uint32>(s * 10 + 0.5), 10);
    }
    for (uint32 n : kShortSpeeds) {
      if (near(seconds, 1.0 / n)) return dng_urational(1, n);
    }
  }
  if (seconds >= 1.0) {
    r.Set_real64(seconds, 1000);
    return r;
  }
  // Below one second, 1/n when n is (nearly) whole, else a millionth-based fraction.
  const real64 inverse = 1.0 / seconds;
  if (inverse <= 4294967295.0 && std::fabs(inverse - std::round(inverse)) < 1e-6 * inverse)
    return dng_urational(1, static_cast<uint32>(std::round(inverse)));
  r.Set_real64(seconds, 1000000);
  return r;
}

}  // namespace

void dng_exif::SetExposureTime(real64 seconds, bool snap) {
  if (!(seconds > 0.0) || !std::isfinite(seconds)) {
    fExposureTime.Clear();
    fShutterSpeedValue.Clear();
    return;
  }
  fExposureTime = exposureRational(seconds, snap);
  fShutterSpeedValue.Set_real64(-std::log2(fExposureTime.As_real64()), 1000000);
}

void dng_exif::SetFNumber(real64 fNumber) {
  if (!(fNumber > 0.0) || !std::isfinite(fNumber)) {
    fFNumber.Clear();
    fApertureValue.Clear();
    return;
  }
  fFNumber.Set_real64(fNumber, 100);
  fApertureValue.Set_real64(2.0 * std::log2(fNumber), 1000000);
}
