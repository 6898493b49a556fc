/*
 * Produces deterministic RGGB test frames. The options are validated first, and highlight and
 * parallax scenes go to their own synthesizers. Otherwise each frame is built from a separable
 * smooth pattern plus noise. Every frame draws from its own splitmix64 source, seeded from the
 * options' seed and the frame index, so frames are filled in parallel and depend only on the
 * options.
 */
#include "frame_synth.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <thread>

#include "highlight_scene.h"
#include "parallax_scene.h"

namespace forge {

namespace {

// splitmix64: tiny, fast and the same on every platform.
class NoiseSource {
 public:
  explicit NoiseSource(uint64_t seed) : state_(seed) {}

  // Each call adds a fixed increment to the state and mixes the result, so the whole sequence is
  // fixed by the seed alone.
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // Triangular noise in -amplitude .. +amplitude (sum of two uniforms): cheap and
  // bell-shaped enough for a sensor's read noise.
  int triangular(int amplitude) {
    const uint64_t r = next();
    const int span = 2 * amplitude + 1;
    // The low and high 32 bits give two draws in 0..span-1, and their floored mean minus the
    // amplitude lies in -amplitude..amplitude. With amplitude 6, span is 13 and results run from
    // -6 to 6.
    const int a = static_cast<int>((r & 0xFFFFFFFFu) % static_cast<uint32_t>(span));
    const int b = static_cast<int>((r >> 32) % static_cast<uint32_t>(span));
    return (a + b) / 2 - amplitude;
  }

 private:
  uint64_t state_;
};

constexpr int kBorderNoise = 6;
constexpr int kSignalNoise = 24;
constexpr int kMinimumRange = 1024;       // white minus black, so frame 2 never clips
constexpr double kHighlightSignal = 1.6;  // times the range above black
constexpr std::array<double, 4> kChannelGain{0.55, 1.0, 0.98, 0.45};

void validate(const FrameSynthOptions& o) {
  if (o.width <= 0 || o.height <= 0 || o.width > 65535 || o.height > 65535)
    throw std::invalid_argument("frame size must be 1..65535 in each direction");
  if (o.visibleLeft < 0 || o.visibleTop < 0 || o.visibleWidth < 16 || o.visibleHeight < 16 ||
      o.visibleLeft + o.visibleWidth > o.width || o.visibleTop + o.visibleHeight > o.height)
    throw std::invalid_argument("visible area must lie inside the frame and be at least 16 x 16");
  if (o.visibleLeft % 2 != 0 || o.visibleTop % 2 != 0)
    throw std::invalid_argument("visible area must start on even offsets to keep the RGGB phase");
  if (o.frameCount != 1 && o.frameCount != 2) throw std::invalid_argument("frame count must be 1 or 2");
  if (o.bitDepth < 10 || o.bitDepth > 16) throw std::invalid_argument("bit depth must be 10..16");
  const int maxValue = (1 << o.bitDepth) - 1;
  if (o.whiteLevel > maxValue) throw std::invalid_argument("white level exceeds the bit depth");
  for (uint16_t black : o.blacks) {
    // A black of at least 7 keeps a border sample, which is black minus up to 6, at 1 or above.
    // The white level must also sit at least 1024 above each black.
    if (black < kBorderNoise + 1 || black + kMinimumRange > o.whiteLevel)
      throw std::invalid_argument("black levels must lie well between 0 and the white level");
  }
}

// The lower bound of 1 means no sample, in the border or the visible area, is ever 0.
uint16_t clampSample(int v, int white) {
  return static_cast<uint16_t>(std::clamp(v, 1, white));
}

}  // namespace

bool HighlightDisk::contains(int row, int col) const {
  const double dr = row - centerRow, dc = col - centerCol;
  return dr * dr + dc * dc <= radius * radius;
}

HighlightDisk highlightDiskFor(const FrameSynthOptions& o) {
  HighlightDisk disk;
  disk.centerRow = o.visibleTop + 0.3 * o.visibleHeight;
  disk.centerCol = o.visibleLeft + 0.7 * o.visibleWidth;
  disk.radius = std::min(o.visibleWidth, o.visibleHeight) / 8.0;
  return disk;
}

std::vector<ForgeFrame> synthesizeFrames(const FrameSynthOptions& o) {
  validate(o);
  if (isHighlightScene(o.scene)) return synthesizeHighlightScene(HighlightScene(o));
  if (o.scene == FrameScene::Parallax) return synthesizeParallaxScene(ParallaxScene(o));
  const HighlightDisk disk = highlightDiskFor(o);
  const int white = o.whiteLevel;

  // The smooth picture: a horizontal ramp modulated by a vertical one and a slow
  // ripple, at most 0.6 of the range above black so only the highlight clips.
  std::vector<double> colTerm(o.visibleWidth), rowTerm(o.visibleHeight);
  for (int x = 0; x < o.visibleWidth; ++x) {
    const double u = double(x) / o.visibleWidth;
    // With u below 1, colTerm stays under 0.55 and rowTerm under 1, so the channel-scaled signal
    // stays under 0.55 of the range.
    colTerm[x] = 0.08 + 0.42 * u + 0.05 * std::sin(u * 18.0);
  }
  for (int y = 0; y < o.visibleHeight; ++y) {
    const double v = double(y) / o.visibleHeight;
    rowTerm[y] = 0.55 + 0.45 * v;
  }

  std::vector<ForgeFrame> frames(o.frameCount);
  // Frames have their own noise sources, so each is made on its own thread.
  const auto makeFrame = [&](int f) {
    ForgeFrame& frame = frames[f];
    frame.width = o.width;
    frame.height = o.height;
    frame.samples.resize(static_cast<size_t>(o.width) * o.height);
    // Adding the index plus one gives each frame a distinct state, even when the seed is 0.
    NoiseSource noise(o.seed * 0x100000001B3ull + static_cast<uint64_t>(f) + 1);
    // With black 2048 and white 15823 the range is 13775. The highlight asks for 22040, which
    // clamps to 15823 in the first frame. The second frame gets 11020, about 13068 with noise up
    // to 24, which stays below white.
    const double signalScale = f == 0 ? 1.0 : 0.5;

    for (int row = 0; row < o.height; ++row) {
      uint16_t* line = &frame.samples[static_cast<size_t>(row) * o.width];
      const bool rowVisible = row >= o.visibleTop && row < o.visibleTop + o.visibleHeight;
      for (int col = 0; col < o.width; ++col) {
        const int channel = rggbChannel(row, col);
        const int black = o.blacks[channel];
        const bool visible = rowVisible && col >= o.visibleLeft && col < o.visibleLeft + o.visibleWidth;
        if (!visible) {
          line[col] = clampSample(black + noise.triangular(kBorderNoise), white);
          continue;
        }
        // The range is taken per channel because the four blacks differ.
        const double range = white - black;
        double signal;
        if (disk.contains(row, col)) {
          signal = kHighlightSignal * range;
        } else {
          signal = kChannelGain[channel] * range * colTerm[col - o.visibleLeft] * rowTerm[row - o.visibleTop];
        }
        const int value = black + static_cast<int>(std::lround(signal * signalScale)) + noise.triangular(kSignalNoise);
        line[col] = clampSample(value, white);
      }
    }
  };
  std::vector<std::thread> workers;
  // frames is sized before any thread starts, so the reference each thread uses stays valid. Each
  // thread writes only its own element, and all threads are joined before the vector is returned.
  for (int f = 1; f < o.frameCount; ++f) workers.emplace_back(makeFrame, f);
  makeFrame(0);
  for (std::thread& worker : workers) worker.join();
  return frames;
}

}  // namespace forge
