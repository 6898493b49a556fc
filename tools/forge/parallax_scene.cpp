/*
 * Builds the parallax test scene and renders it. The constructor cuts the visible area into a 3 x
 * 2 grid of planes on even coordinates, draws the waves of each textured plane from a seeded
 * generator, and places the highlight on the +2.5 plane. texture, highlight and signalOf give a
 * plane's light at a continuous position; surface shifts that position by half the disparity for
 * each view, and viewSignal applies the split. synthesizeParallaxScene computes the same light
 * from tabulated column factors, then reads out both photodiodes band by band.
 */
#include "parallax_scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "gaussian_noise.h"
#include "photodiode_readout.h"

namespace forge {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Surface colour per channel in rggbChannel order. Red and blue get roughly half of green's
// signal.
constexpr std::array<double, 4> kChannelGain{0.55, 1.0, 0.98, 0.45};  // R, G, G2, B
// Frame 1's mean signal of a surface as a fraction of the range above black.
constexpr double kSurfaceLevel = 0.3;
// The highlight's peak in frame 1, in ranges above black: frame 1 clips, while
// view A's share of it stays below frame 2's white level.
constexpr double kHighlightPeak = 1.6;
constexpr int kWaves = 16;
// Each wave gets 0.7 / 16 of amplitude, so the texture stays within 0.3 .. 1.7 around its mean of
// 1 and never goes negative.
constexpr double kTextureSwing = 0.7;  // sum of the waves' amplitudes
constexpr double kShortestWavelength = 8.0, kLongestWavelength = 64.0;
constexpr int kColumns = 3, kRows = 2;
// Together with the grid size these give the 288 x 128 minimum checked in the constructor.
constexpr int kMinimumPlaneWidth = 96, kMinimumPlaneHeight = 64;
// Row by row, left to right; the last plane is flat.
constexpr std::array<double, 6> kDisparities{-4.0, -1.5, 0.0, 2.5, 5.0, 0.0};
// Plane 5 is the bottom-right one, and plane 3, the bottom-left one, has a disparity of 2.5.
constexpr int kFlatPlane = 5;
constexpr int kHighlightPlane = 3;

// Uniform deviates in [0, 1) from splitmix64, for the textures' parameters.
class UniformSource {
 public:
  explicit UniformSource(uint64_t seed) : state_(seed) {}
  double next() {
    // A splitmix64 step. The top 53 bits of the mixed word, scaled by 2^-53, give a double in [0,
    // 1).
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return double(z >> 11) * (1.0 / 9007199254740992.0);
  }

 private:
  uint64_t state_;
};

// Boundary of part `part` out of `parts` along a span, rounded to an even offset from start so
// that every plane keeps the RGGB phase of start. Example: start 0 and length 290 in 3 parts give
// 2 * lround(48.33) = 96 and 2 * lround(96.67) = 194. Neighbouring planes share their boundaries,
// so they leave no gaps.
int evenSplit(int start, int length, int part, int parts) {
  return start + 2 * static_cast<int>(std::lround(double(length) * part / parts / 2.0));
}

}  // namespace

ParallaxScene::ParallaxScene(const FrameSynthOptions& options) : options_(options) {
  const FrameSynthOptions& o = options_;
  // Each of the 3 x 2 planes must be at least 96 x 64, so the visible area must be at least 288 x
  // 128.
  if (o.visibleWidth < kColumns * kMinimumPlaneWidth || o.visibleHeight < kRows * kMinimumPlaneHeight)
    throw std::invalid_argument("the parallax scene needs a visible area of at least 288 x 128 pixels");
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      ParallaxPlane plane;
      plane.left = evenSplit(o.visibleLeft, o.visibleWidth, c, kColumns);
      plane.top = evenSplit(o.visibleTop, o.visibleHeight, r, kRows);
      plane.width = evenSplit(o.visibleLeft, o.visibleWidth, c + 1, kColumns) - plane.left;
      plane.height = evenSplit(o.visibleTop, o.visibleHeight, r + 1, kRows) - plane.top;
      const int index = r * kColumns + c;
      plane.disparity = kDisparities[index];
      plane.textured = index != kFlatPlane;
      planes_.push_back(plane);
    }
  }

  // Seeded from options.seed alone, so a given seed always yields the same textures. Each wave
  // draws three uniforms in a fixed order; changing that order changes every texture for a seed.
  UniformSource uniform((o.seed + 7) * 0x2545F4914F6CDD1Dull);
  waves_.resize(planes_.size());
  for (size_t p = 0; p < planes_.size(); ++p) {
    if (!planes_[p].textured) continue;
    for (int k = 0; k < kWaves; ++k) {
      // The wavelength is log-uniform between 8 and 64 pixels: a draw of 0.5 gives 8 * 8^0.5 ≈
      // 22.6. An angle in [0, π) covers every orientation, since the opposite direction is the
      // same wave with another phase.
      const double wavelength =
          kShortestWavelength * std::pow(kLongestWavelength / kShortestWavelength, uniform.next());
      const double angle = kPi * uniform.next();
      const double frequency = 2.0 * kPi / wavelength;
      waves_[p].push_back({kTextureSwing / kWaves, frequency * std::cos(angle), frequency * std::sin(angle),
                           2.0 * kPi * uniform.next()});
    }
  }

  const ParallaxPlane& lit = planes_[kHighlightPlane];
  // The highlight's radius is 4% of the shorter visible side, with a floor of 6 pixels; a 6000 x
  // 4000 area gives 160.
  clipRadius_ = std::max(6.0, 0.04 * std::min(o.visibleWidth, o.visibleHeight));
  // The highlight is centred 30% across and 70% down its plane.
  clip_.centerCol = lit.left + 0.3 * lit.width;
  clip_.centerRow = lit.top + 0.7 * lit.height;
  // Each view sees the disk shifted by half the disparity, 1.25 pixels here, so adding that to the
  // radius covers both views.
  clip_.radius = clipRadius_ + std::abs(lit.disparity) / 2.0;
  clipPlane_ = kHighlightPlane;
}

// The texture is 1 plus the sum of the plane's waves. The flat plane has no waves, so it stays at
// 1.
double ParallaxScene::texture(int plane, double row, double col) const {
  double t = 1.0;
  for (const Wave& w : waves_[plane]) t += w.amplitude * std::cos(w.alpha * col + w.beta * row + w.phase);
  return t;
}

double ParallaxScene::highlight(int plane, double row, double col) const {
  if (plane != clipPlane_) return 0.0;
  const double dr = row - clip_.centerRow, dc = col - clip_.centerCol;
  // The distance is measured in texture coordinates, which are already shifted for the view. The
  // raised cosine is 1 at the centre, 0.5 halfway out and 0 at the rim.
  const double distance = std::sqrt(dr * dr + dc * dc) / clipRadius_;
  return distance < 1.0 ? 0.5 * (1.0 + std::cos(kPi * distance)) : 0.0;
}

double ParallaxScene::signalOf(int row, int col, double texture, double highlight) const {
  const int channel = rggbChannel(row, col);
  const double range = options_.whiteLevel - options_.blacks[channel];
  // Green at texture 1 outside the highlight gets 0.3 of the range. At the highlight's centre it
  // gets 0.3 + 1.6 = 1.9 of the range, which clips frame 1, while view A's share of about 0.46
  // there stays under the range.
  return range * (kChannelGain[channel] * kSurfaceLevel * texture + kHighlightPeak * highlight);
}

double ParallaxScene::surface(int view, int plane, int row, int col) const {
  // View A samples the texture at x + d/2 and view B at x - d/2, so a feature seen by view A at x
  // is seen by view B at x + d.
  const double shift = (view == 0 ? 0.5 : -0.5) * planes_[plane].disparity;
  return signalOf(row, col, texture(plane, row, col + shift), highlight(plane, row, col + shift));
}

double ParallaxScene::splitAt(int row, int col) const {
  const FrameSynthOptions& o = options_;
  // Both coordinates are measured at pixel centres and clamped, so the masked borders take the
  // values of the visible area's edges.
  const double u = std::clamp((col - o.visibleLeft + 0.5) / o.visibleWidth, 0.0, 1.0);
  const double v = std::clamp((row - o.visibleTop + 0.5) / o.visibleHeight, 0.0, 1.0);
  // The share runs from 0.44 at the left edge to 0.56 at the right, plus or minus 0.01 from top to
  // bottom; the centre of the area gives 0.50.
  return 0.44 + 0.12 * u + 0.02 * (v - 0.5);
}

double ParallaxScene::viewSignal(int view, int row, int col) const {
  // The planes tile without overlapping, so at most one of them contains the position. Positions
  // outside every plane, which are the masked borders, get no light.
  for (size_t p = 0; p < planes_.size(); ++p) {
    if (!planes_[p].contains(row, col)) continue;
    const double share = splitAt(row, col);
    return (view == 0 ? share : 1.0 - share) * surface(view, static_cast<int>(p), row, col);
  }
  return 0.0;
}

std::vector<ForgeFrame> synthesizeParallaxScene(const ParallaxScene& scene) {
  const FrameSynthOptions& o = scene.options();
  std::vector<ForgeFrame> frames = blankFrames(o);
  const int white = o.whiteLevel;
  const std::vector<ParallaxPlane>& planes = scene.planes();

  // A wave splits into a column term and a row term: cos(a x + b y + p) =
  // cos(a x) cos(b y + p) - sin(a x) sin(b y + p). The column terms of each
  // plane and view (the view's shift included) are tabulated once.
  struct ColumnTable {
    std::vector<double> cosines, sines;  // kWaves rows of the plane's width
  };
  // Two column tables per plane, one per view, because each view's shift moves the columns at
  // which every wave is evaluated. The flat plane's tables are empty.
  std::vector<std::array<ColumnTable, 2>> tables(planes.size());
  for (size_t p = 0; p < planes.size(); ++p) {
    const std::vector<ParallaxScene::Wave>& waves = scene.waves_[p];
    for (int view = 0; view < 2; ++view) {
      const double shift = (view == 0 ? 0.5 : -0.5) * planes[p].disparity;
      ColumnTable& table = tables[p][view];
      table.cosines.resize(waves.size() * planes[p].width);
      table.sines.resize(waves.size() * planes[p].width);
      for (size_t k = 0; k < waves.size(); ++k) {
        for (int x = 0; x < planes[p].width; ++x) {
          const double angle = waves[k].alpha * (planes[p].left + x + shift);
          table.cosines[k * planes[p].width + x] = std::cos(angle);
          table.sines[k * planes[p].width + x] = std::sin(angle);
        }
      }
    }
  }

  const auto makeBand = [&](int band) {
    // Each band seeds its own noise stream from the seed and its index, so the samples don't
    // depend on which thread runs the band or when.
    GaussianNoise noise((o.seed + 3) * 0x100000001B3ull ^ (static_cast<uint64_t>(band) * 0x9E3779B97F4A7C15ull));
    // The light of each view across one raw row, cleared for every row. Columns outside the planes
    // stay 0 and read only black plus noise.
    std::vector<double> light[2] = {std::vector<double>(o.width, 0.0), std::vector<double>(o.width, 0.0)};
    std::vector<double> rowCos(kWaves), rowSin(kWaves);
    const int rowEnd = std::min(o.height, (band + 1) * kBandRows);
    for (int row = band * kBandRows; row < rowEnd; ++row) {
      std::fill(light[0].begin(), light[0].end(), 0.0);
      std::fill(light[1].begin(), light[1].end(), 0.0);
      for (size_t p = 0; p < planes.size(); ++p) {
        const ParallaxPlane& plane = planes[p];
        if (row < plane.top || row >= plane.top + plane.height) continue;
        const std::vector<ParallaxScene::Wave>& waves = scene.waves_[p];
        for (size_t k = 0; k < waves.size(); ++k) {
          // The row factors of each wave carry its amplitude, so the inner loop needs only the
          // tabulated column factors.
          rowCos[k] = waves[k].amplitude * std::cos(waves[k].beta * row + waves[k].phase);
          rowSin[k] = waves[k].amplitude * std::sin(waves[k].beta * row + waves[k].phase);
        }
        for (int view = 0; view < 2; ++view) {
          const ColumnTable& table = tables[p][view];
          const double shift = (view == 0 ? 0.5 : -0.5) * plane.disparity;
          for (int x = 0; x < plane.width; ++x) {
            double t = 1.0;
            for (size_t k = 0; k < waves.size(); ++k)
              t += table.cosines[k * plane.width + x] * rowCos[k] - table.sines[k * plane.width + x] * rowSin[k];
            const int col = plane.left + x;
            const double share = scene.splitAt(row, col);
            // The highlight is still computed directly, at the same shifted column that surface
            // uses.
            const double surface = scene.signalOf(row, col, t, scene.highlight(int(p), row, col + shift));
            light[view][col] = (view == 0 ? share : 1.0 - share) * surface;
          }
        }
      }
      uint16_t* line1 = &frames[0].samples[static_cast<size_t>(row) * o.width];
      // Frame 2 exists only when frameCount is above 1; readOutPixel then skips it.
      uint16_t* line2 = o.frameCount > 1 ? &frames[1].samples[static_cast<size_t>(row) * o.width] : nullptr;
      for (int col = 0; col < o.width; ++col) {
        const double black = o.blacks[rggbChannel(row, col)];
        // View A's light goes to the photodiode that frame 2 reads; frame 1 reads the sum of both
        // views.
        readOutPixel(black, light[0][col], light[1][col], white, noise, line1[col], line2 ? &line2[col] : nullptr);
      }
    }
  };
  forEachBand(o.height, makeBand);
  return frames;
}

}  // namespace forge
