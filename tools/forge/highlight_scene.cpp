#include "highlight_scene.h"

#include <algorithm>
#include <cmath>

#include "gaussian_noise.h"
#include "photodiode_readout.h"

namespace forge {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::array<double, 4> kChannelGain{0.55, 1.0, 0.98, 0.45};  // R, G, G2, B

struct Disk {
  double u, v;    // centre, as fractions of the visible area
  double radius;  // as a fraction of the visible area's shorter side
};

constexpr Disk kSun{0.25, 0.38, 0.15};
constexpr Disk kLamp{0.72, 0.62, 0.10};
constexpr Disk kGlint{0.86, 0.22, 0.025};
constexpr double kSunPeak = 1.65;
constexpr std::array<double, 3> kLampPeak{1.5, 1.08, 0.6};  // red, green, blue
constexpr double kWindowLevel = 1.3;
constexpr double kWindowLeft = 0.45, kWindowRight = 0.6, kWindowTop = 0.1, kWindowBottom = 0.28;
constexpr double kGlintLevel = 2.5;

// The edge variants. Their gradients are dimmed to night, too dark to measure
// the ratio of the frames in, so the clipped area is bordered only by a lit band
// at kLitLevel times the range, brightening to the right.
constexpr double kNight = 0.05;
constexpr double kLitLevel = 0.4;
// The sky: light at the top edge per colour (times the range), falling linearly
// to nothing at kSkyDepth of the visible height and rippling by up to kSkyRipple
// across the width, above a horizon that waves about kHorizon; the lit band is a
// ridge kRidgeWidth of the visible height deep. Green and blue clip down to the
// horizon, red only in the upper part of the sky. Frame 2 never clips (peak
// times share < 0.92).
constexpr std::array<double, 3> kSkyTop{1.25, 1.65, 1.75};  // red, green, blue
constexpr double kSkyDepth = 1.5;
constexpr double kSkyRipple = 0.12;
constexpr double kHorizon = 0.35, kHorizonWave = 0.03;
constexpr double kRidgeWidth = 0.04;
// The mis-read patch inside the sky: its top-left corner as fractions of the
// visible area (where frame 2's reading stays under three quarters of the range,
// so the frames' ratio is measurable there) and its size in sites.
constexpr double kMisreadLeft = 0.32, kMisreadTop = 0.22;
constexpr int kMisreadWidth = 80, kMisreadHeight = 40;
// The corner patch: a hard-edged quarter disk on the top-left corner whose light
// falls from its peak per colour to half of it at the rim; the lit band rings it,
// kRimWidth of the radius wide. Green clips over nearly all of it, blue over
// most, red only near the corner.
constexpr Disk kPatch{0.0, 0.0, 0.5};
constexpr std::array<double, 3> kPatchPeak{1.15, 2.0, 1.9};
constexpr double kRimWidth = 0.03;

bool isSky(FrameScene scene) {
  return scene == FrameScene::HighlightsTopEdge || scene == FrameScene::HighlightsTopEdgeMisread;
}

DualPixelSplit splitFor(FrameScene scene) {
  DualPixelSplit split;
  if (isSky(scene) || scene == FrameScene::HighlightsCorner) {
    split.left = {0.40, 0.43, 0.46};
    split.right = {0.58, 0.55, 0.52};
    split.tilt = {0.004, -0.003, 0.002};
  }
  return split;
}

}  // namespace

HighlightScene::HighlightScene(const FrameSynthOptions& options) : options_(options), split_(splitFor(options.scene)) {}

double HighlightScene::splitAt(int row, int col) const {
  const FrameSynthOptions& o = options_;
  const double u = std::clamp((col - o.visibleLeft + 0.5) / o.visibleWidth, 0.0, 1.0);
  const double v = std::clamp((row - o.visibleTop + 0.5) / o.visibleHeight, 0.0, 1.0);
  const int colour = colourAt(row, col);
  return split_.left[colour] + (split_.right[colour] - split_.left[colour]) * u + split_.tilt[colour] * (v - 0.5);
}

double HighlightScene::signal(int row, int col) const {
  const FrameSynthOptions& o = options_;
  const int x = col - o.visibleLeft, y = row - o.visibleTop;
  if (x < 0 || y < 0 || x >= o.visibleWidth || y >= o.visibleHeight) return 0.0;
  const int channel = rggbChannel(row, col);
  const int colour = colourAt(row, col);
  const double range = o.whiteLevel - o.blacks[channel];
  const double u = double(x) / o.visibleWidth, v = double(y) / o.visibleHeight;
  const double shorter = std::min(o.visibleWidth, o.visibleHeight);

  const double colTerm = 0.08 + 0.42 * u + 0.05 * std::sin(u * 18.0);
  const double rowTerm = 0.55 + 0.45 * v;
  double s = kChannelGain[channel] * range * colTerm * rowTerm;

  const auto distance = [&](const Disk& d) {
    const double dx = x - d.u * o.visibleWidth, dy = y - d.v * o.visibleHeight;
    return std::sqrt(dx * dx + dy * dy) / (d.radius * shorter);
  };
  const auto raisedCosine = [&](double peak, double d) {
    if (d < 1.0) s += (peak * range - s) * 0.5 * (1.0 + std::cos(kPi * d));
  };
  const double lit = kLitLevel * range * (0.6 + 0.4 * u);
  if (isSky(o.scene)) {
    const double horizon = kHorizon + kHorizonWave * std::sin(4.0 * kPi * u);
    if (v >= horizon + kRidgeWidth) return kNight * s;
    if (v >= horizon) return lit;
    const double ripple = 1.0 - kSkyRipple * (0.5 + 0.5 * std::sin(3.0 * kPi * u + 0.7));
    return kSkyTop[colour] * range * (1.0 - v / kSkyDepth) * ripple;
  }
  if (o.scene == FrameScene::HighlightsCorner) {
    const double d = distance(kPatch);
    if (d < 1.0) return kPatchPeak[colour] * range * (1.0 - 0.5 * d);
    return d < 1.0 + kRimWidth ? lit : kNight * s;
  }
  raisedCosine(kSunPeak, distance(kSun));
  raisedCosine(kLampPeak[colour], distance(kLamp));
  if (u >= kWindowLeft && u < kWindowRight && v >= kWindowTop && v < kWindowBottom) s = kWindowLevel * range;
  if (distance(kGlint) < 1.0) s = kGlintLevel * range;
  return s;
}

bool HighlightScene::clipsFrame1(int row, int col) const {
  return options_.blacks[rggbChannel(row, col)] + signal(row, col) >= options_.whiteLevel;
}

bool HighlightScene::misread(int row, int col) const {
  const FrameSynthOptions& o = options_;
  if (o.scene != FrameScene::HighlightsTopEdgeMisread) return false;
  const int left = o.visibleLeft + 2 * static_cast<int>(kMisreadLeft * o.visibleWidth / 2);
  const int top = o.visibleTop + 2 * static_cast<int>(kMisreadTop * o.visibleHeight / 2);
  return row >= top && row < top + kMisreadHeight && col >= left && col < left + kMisreadWidth;
}

std::vector<ForgeFrame> synthesizeHighlightScene(const HighlightScene& scene) {
  const FrameSynthOptions& o = scene.options();
  std::vector<ForgeFrame> frames = blankFrames(o);
  const int white = o.whiteLevel;

  const auto makeBand = [&](int band) {
    GaussianNoise noise((o.seed + 1) * 0x100000001B3ull ^ (static_cast<uint64_t>(band) * 0x9E3779B97F4A7C15ull));
    const int rowEnd = std::min(o.height, (band + 1) * kBandRows);
    for (int row = band * kBandRows; row < rowEnd; ++row) {
      uint16_t* line1 = &frames[0].samples[static_cast<size_t>(row) * o.width];
      uint16_t* line2 = o.frameCount > 1 ? &frames[1].samples[static_cast<size_t>(row) * o.width] : nullptr;
      for (int col = 0; col < o.width; ++col) {
        const double black = o.blacks[rggbChannel(row, col)];
        const double total = scene.signal(row, col);
        const double share = total * scene.splitAt(row, col);
        readOutPixel(black, share, total - share, white, noise, line1[col], line2 ? &line2[col] : nullptr);
        if (line2 && scene.misread(row, col)) line1[col] = line2[col];
      }
    }
  };
  forEachBand(o.height, makeBand);
  return frames;
}

}  // namespace forge
