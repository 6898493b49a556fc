#pragma once
// Approximately normal deviates for the forge's physical noise models: splitmix64
// drives the sum of four 16-bit uniforms, scaled to unit variance. Tiny, fast and
// the same on every platform.

#include <cstdint>

namespace forge {

class GaussianNoise {
 public:
  explicit GaussianNoise(uint64_t seed) : state_(seed) {}

  double next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    const double sum = double(z & 0xFFFF) + double((z >> 16) & 0xFFFF) + double((z >> 32) & 0xFFFF) + double(z >> 48);
    return (sum / 65536.0 - 2.0) * 1.7320508075688772;  // variance of the sum of four uniforms is 1/3
  }

 private:
  uint64_t state_;
};

}  // namespace forge
