#pragma once
// The read-out of the scenes that light each photodiode of a Dual Pixel pixel on
// its own: photon noise per photodiode, read noise per frame, and the frames
// filled a band of rows at a time, each band with a noise stream of its own so
// that the result does not depend on how the bands are shared among threads.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "frame_synth.h"
#include "gaussian_noise.h"

namespace forge {

constexpr double kElectronsPerUnit = 3.0;  // conversion gain: photon noise of n units is sqrt(n / 3)
constexpr double kReadNoise = 6.0;         // per frame, in raw units
constexpr int kBandRows = 32;              // rows per noise stream

// Frames of the options' size and count, their samples zero.
std::vector<ForgeFrame> blankFrames(const FrameSynthOptions& o);

// Calls makeBand(band) for every band of kBandRows rows of a frame `height` rows
// high, on as many threads as there are cores.
void forEachBand(int height, const std::function<void(int band)>& makeBand);

inline uint16_t clampReadout(double v, int white) {
  return static_cast<uint16_t>(std::clamp(static_cast<int>(std::lround(v)), 1, white));
}

// One pixel from the light on frame 2's photodiode and on the other one, in raw
// units above black: frame 1 reads their sum, frame 2 the first; `frame2` is null
// for a file of one frame.
inline void readOutPixel(double black, double frame2Light, double otherLight, int white, GaussianNoise& noise,
                         uint16_t& frame1, uint16_t* frame2) {
  const double a = frame2Light + noise.next() * std::sqrt(frame2Light / kElectronsPerUnit);
  const double b = otherLight + noise.next() * std::sqrt(otherLight / kElectronsPerUnit);
  frame1 = clampReadout(black + a + b + kReadNoise * noise.next(), white);
  if (frame2) *frame2 = clampReadout(black + a + kReadNoise * noise.next(), white);
}

}  // namespace forge
