// Defocus disparity between the two views of a Dual Pixel frame pair.
//
// The two photodiodes of a pixel see the scene through opposite halves of the
// lens, so whatever is out of focus lies a little to one side in view A and to
// the other in view B, along sensor rows. The disparity d of a quad is the shift
// that brings view A onto view B: a feature of A at column x is at x + d in B.
//
// 1. Greens. Per 2 x 2 CFA quad of the measured area, the mean of its two green
//    sites, black subtracted, in both views (the quad grid: two pixels a step).
//    A quad counts as clipped when any of its four sites, in either view, is at
//    or above that view's clipping level.
// 2. Brightness. Each half of the pupil sees its own vignetting, so the views'
//    brightness ratio drifts across the frame. View B is scaled by the ratio of
//    the views' means over about 144 x 144 pixels (9 x 9 blocks of 8 x 8 quads,
//    read bilinearly between block centres). The window is far wider than any
//    disparity, so the shift between the views hardly changes the ratio: a
//    narrow window would let the texture itself modulate view B's gain and bend
//    the match. Clipped quads take view A's local mean in both views.
// 3. Coarse search, at half resolution (2 x 2 quads averaged, four pixels a
//    step): for each whole shift within the searched disparity, the sum of
//    squared differences of A and shifted B over a 9 x 9 window (36 x 36 pixels),
//    by running box sums. The lowest cost gives the shift; a parabola through it
//    and its neighbours the fraction. How distinct the minimum is, (second-best
//    local minimum - best) / best, is kept for the confidence: repeated texture
//    has several minima of nearly the same cost. An estimate whose standard
//    deviation (as in step 5) exceeds a pixel guides nothing: in flat areas the
//    minimum is noise.
// 4. Fine search, on the quad grid: each quad takes the lowest and highest
//    guiding coarse estimate of its 3 x 3 coarse neighbourhood (so a quad next
//    to a depth edge looks at both sides), widens them by 0.35 quad, and tries
//    the whole-quad shifts nearest to them and one more either way, with the sum
//    of squared differences over a 9 x 9 window (18 x 18 pixels). A minimum at
//    either end of the tried range is rejected. The parabola through the minimum
//    and its neighbours, c-, c0, c+, gives the sub-quad shift
//    d* = s0 + (c- - c+) / (2 (c- - 2 c0 + c+)), and d = 2 d* pixels.
// 5. Confidence, the product of three factors in 0..1:
//    - precision: the cost is about c(s) = r + k (s - d*)^2, with r the residual
//      (the noise of both views over the window) and k the sum of squared
//      gradients. The shift's variance is then about r / (n k) quads squared for
//      a window of n samples; the factor is 1 / (1 + variance / 0.15^2) in
//      pixels, one half at a standard deviation of 0.15 pixel;
//    - horizontal texture: the mean squared horizontal gradient of view A over
//      the window against the residual's noise per sample; pure noise gives a
//      ratio near 0.25 and the factor 0, the factor reaches 1 at a ratio of 2.
//      Edges along the rows and flat areas carry no horizontal gradient;
//    - distinctness of the coarse minimum: 1 from a distinctness of 0.5 on,
//      falling to 0 for two equal minima.
//    Quads whose window holds a clipped quad, quads without a guiding coarse
//    estimate, rejected minima and quads without horizontal texture get
//    disparity 0 and confidence 0.
//
// Windows use the frame around the measured area where it has one; at the
// frame's edges they are cut, their costs scaled to whole windows, and a shift
// whose window would keep less than half of its pairs is not tried.
//
// Box sums make every shift cost a few operations per quad, whatever the window.
// The map is made in bands of 64 rows of quads, in parallel: each band takes
// its greens and half-resolution rows, with the margins its windows need, into
// buffers its thread keeps from band to band, so the whole frame is never held
// as floats. Only the brightness ratios are measured beforehand, per block.

#include "views/disparity_matcher.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <thread>

namespace twindle {

namespace {

constexpr int kShadingBlock = 8;   // quads per side of a brightness block
constexpr int kShadingBlocks = 4;  // brightness ratio over 9 x 9 blocks
constexpr int kCoarseRadius = 4;   // cost window of 9 x 9 half-resolution samples
constexpr int kFineRadius = 4;     // cost window of 9 x 9 quads
constexpr int kBandRows = 64;      // rows of quads per band of the map
constexpr int kTileColumns = 256;  // fine search tiles: shifts tried are per tile
// Noise variance every sample has at least, in raw units squared: what 14-bit
// quantisation alone leaves. It keeps noiseless flat areas from dividing by zero.
constexpr double kNoiseFloor = 0.25;
// The estimated standard deviation (pixels) at which precision counts one half.
constexpr double kHalfConfidenceDeviation = 0.15;
// Horizontal texture: gradient-to-noise ratios where the factor leaves 0 and reaches 1.
constexpr double kTextureRatioNone = 0.5, kTextureRatioFull = 2.0;
// Distinctness of the coarse minimum from which it no longer lowers the confidence.
constexpr double kFullDistinctness = 0.5;
// A coarse estimate guides the fine search when its variance (pixels squared) is
// below this: a standard deviation of 1 pixel.
constexpr double kGuideVariance = 1.0;
// How far (quads) the fine minimum may lie from the coarse estimates.
constexpr float kCoarseSlack = 0.35f;

// A plane of floats; its samples are left uninitialised until written.
struct Plane {
  int width = 0;
  int height = 0;
  std::unique_ptr<float[]> values;

  Plane() = default;
  Plane(int w, int h) : width(w), height(h), values(new float[static_cast<size_t>(w) * h]) {}
  float* row(int y) { return values.get() + static_cast<size_t>(y) * width; }
  const float* row(int y) const { return values.get() + static_cast<size_t>(y) * width; }
  float at(int y, int x) const { return row(std::clamp(y, 0, height - 1))[std::clamp(x, 0, width - 1)]; }
};

// Runs work(worker, begin, end) over bands of [0, count) on up to `threads`
// threads (worker 0 .. threads - 1), each taking the next band when done.
// Returns the number of workers that ran.
template <typename Work>
int forEachBand(int count, int bandSize, int threads, const Work& work) {
  const int bands = (count + bandSize - 1) / bandSize;
  const int workers = std::clamp(threads, 1, std::max(1, bands));
  std::atomic<int> next{0};
  const auto run = [&](int worker) {
    for (int band = next++; band < bands; band = next++)
      work(worker, band * bandSize, std::min(count, (band + 1) * bandSize));
  };
  std::vector<std::thread> helpers;
  for (int t = 1; t < workers; ++t) helpers.emplace_back(run, t);
  run(0);
  for (std::thread& helper : helpers) helper.join();
  return workers;
}

// Window sums of radius r of a pointwise quantity over a rectangle of a plane
// of width x height samples; windows are cut at the plane's edges. The pointwise
// quantity comes a row segment at a time: fill(y, x0, x1, out). Sums run in
// single precision, restarted for every rectangle, in loops the compiler
// vectorises.
class BoxSums {
 public:
  template <int r, typename Fill>
  void sum(int width, int height, int y0, int y1, int x0, int x1, const Fill& fill, float* out) {
    const int ex0 = std::max(0, x0 - r), ex1 = std::min(width, x1 + r);
    const int ey0 = std::max(0, y0 - r), ey1 = std::min(height, y1 + r);
    const int ew = ex1 - ex0;
    if (rows_.size() < static_cast<size_t>(ey1 - ey0) * ew) rows_.resize(static_cast<size_t>(ey1 - ey0) * ew);
    for (int y = ey0; y < ey1; ++y) fill(y, ex0, ex1, &rows_[static_cast<size_t>(y - ey0) * ew]);
    column_.assign(ew, 0.0f);
    float* column = column_.data();
    const auto add = [&](int y, float sign) {
      const float* values = &rows_[static_cast<size_t>(y - ey0) * ew];
      for (int i = 0; i < ew; ++i) column[i] += sign * values[i];
    };
    for (int y = std::max(ey0, y0 - r); y < std::min(ey1, y0 + r + 1); ++y) add(y, 1.0f);
    const int ow = x1 - x0;
    // Output columns whose windows are whole, as offsets into the row: [inner0, inner1).
    const int inner0 = std::clamp(ex0 + r, x0, x1) - x0, inner1 = std::max(inner0, std::min(x1, ex1 - r) - x0);
    const int shift = x0 - ex0;  // column index of output offset 0
    for (int y = y0; y < y1; ++y) {
      if (y > y0) {
        if (y + r < ey1) add(y + r, 1.0f);
        if (y - r - 1 >= ey0) add(y - r - 1, -1.0f);
      }
      float* o = out + static_cast<size_t>(y - y0) * ow;
      for (int i = 0; i < ow; ++i) {
        if (i == inner0) i = inner1;
        if (i >= ow) break;
        float sum = 0.0f;
        for (int k = std::max(0, i + shift - r); k < std::min(ew, i + shift + r + 1); ++k) sum += column[k];
        o[i] = sum;
      }
      const float* centred = column + shift;
      for (int i = inner0; i < inner1; ++i) {
        float sum = 0.0f;
        for (int k = -r; k <= r; ++k) sum += centred[i + k];
        o[i] = sum;
      }
    }
  }

 private:
  std::vector<float> rows_;
  std::vector<float> column_;
};

// Where the two green sites of every quad lie, and the views' green blacks.
struct GreenLayout {
  int row[2] = {0, 0};
  int col[2] = {0, 0};
  float blackA = 0, blackB = 0;
};

GreenLayout greenLayout(const DisparityView& va, const DisparityView& vb, const std::array<int, 4>& colour,
                        const CfaRect& area) {
  GreenLayout layout;
  int greens = 0;
  for (int dy = 0; dy < 2; ++dy)
    for (int dx = 0; dx < 2; ++dx)
      if (colour[cfaPosition(area.top + dy, area.left + dx)] == 1 && greens < 2) {
        layout.row[greens] = dy;
        layout.col[greens] = dx;
        ++greens;
      }
  if (greens != 2) throw std::invalid_argument("the CFA pattern has no two green positions");
  const auto blackOf = [&](const DisparityView& v) {
    return 0.5f * float(v.black[cfaPosition(area.top + layout.row[0], area.left + layout.col[0])] +
                        v.black[cfaPosition(area.top + layout.row[1], area.left + layout.col[1])]);
  };
  layout.blackA = blackOf(va);
  layout.blackB = blackOf(vb);
  return layout;
}

// One row of quads (row y of the area): both views' greens and the quads that clip.
void greenRow(const DisparityView& va, const DisparityView& vb, const CfaRect& area, const GreenLayout& layout, int y,
              float* outA, float* outB, uint8_t* clipped) {
  const int top = area.top + 2 * y;
  const uint16_t* rowsA[2] = {va.frame.row(top) + area.left, va.frame.row(top + 1) + area.left};
  const uint16_t* rowsB[2] = {vb.frame.row(top) + area.left, vb.frame.row(top + 1) + area.left};
  const uint16_t *a0 = rowsA[layout.row[0]] + layout.col[0], *a1 = rowsA[layout.row[1]] + layout.col[1];
  const uint16_t *b0 = rowsB[layout.row[0]] + layout.col[0], *b1 = rowsB[layout.row[1]] + layout.col[1];
  const int quads = area.width / 2;
  for (int x = 0; x < quads; ++x) {
    outA[x] = 0.5f * float(a0[2 * x] + a1[2 * x]) - layout.blackA;
    outB[x] = 0.5f * float(b0[2 * x] + b1[2 * x]) - layout.blackB;
  }
  for (int x = 0; x < quads; ++x) {
    const int highA =
        std::max(std::max(rowsA[0][2 * x], rowsA[0][2 * x + 1]), std::max(rowsA[1][2 * x], rowsA[1][2 * x + 1]));
    const int highB =
        std::max(std::max(rowsB[0][2 * x], rowsB[0][2 * x + 1]), std::max(rowsB[1][2 * x], rowsB[1][2 * x + 1]));
    clipped[x] = highA >= va.clipLevel || highB >= vb.clipLevel;
  }
}

// Bilinear reading of a plane sampled at block centres.
float bilinear(const Plane& p, float fy, float fx) {
  const float y = std::clamp(fy, 0.0f, float(p.height - 1)), x = std::clamp(fx, 0.0f, float(p.width - 1));
  const int y0 = std::min(int(y), p.height - 1), x0 = std::min(int(x), p.width - 1);
  const int y1 = std::min(y0 + 1, p.height - 1), x1 = std::min(x0 + 1, p.width - 1);
  const float ty = y - y0, tx = x - x0;
  return (1 - ty) * ((1 - tx) * p.row(y0)[x0] + tx * p.row(y0)[x1]) +
         ty * ((1 - tx) * p.row(y1)[x0] + tx * p.row(y1)[x1]);
}

// Step 2 of the method, per block of quads: the ratio that brings view B onto
// view A, and view A's mean, each over the blocks around.
struct Brightness {
  Plane ratio;
  Plane meanA;
};

Brightness measureBrightness(const DisparityView& va, const DisparityView& vb, const CfaRect& area,
                             const GreenLayout& layout, int threads) {
  const int w = area.width / 2, h = area.height / 2;
  const int bw = (w + kShadingBlock - 1) / kShadingBlock, bh = (h + kShadingBlock - 1) / kShadingBlock;
  std::vector<double> sumA(static_cast<size_t>(bw) * bh, 0.0), sumB(sumA.size(), 0.0), count(sumA.size(), 0.0);
  forEachBand(h, kShadingBlock, threads, [&](int, int begin, int end) {
    std::vector<float> a(w), b(w);
    std::vector<uint8_t> clipped(w);
    const size_t blockRow = static_cast<size_t>(begin / kShadingBlock) * bw;
    for (int y = begin; y < end; ++y) {
      greenRow(va, vb, area, layout, y, a.data(), b.data(), clipped.data());
      for (int x = 0; x < w; ++x) {
        if (clipped[x]) continue;
        const size_t i = blockRow + x / kShadingBlock;
        sumA[i] += a[x];
        sumB[i] += b[x];
        count[i] += 1.0;
      }
    }
  });
  Brightness brightness{Plane(bw, bh), Plane(bw, bh)};
  for (int by = 0; by < bh; ++by)
    for (int bx = 0; bx < bw; ++bx) {
      double sa = 0, sb = 0, n = 0;
      for (int y = std::max(0, by - kShadingBlocks); y <= std::min(bh - 1, by + kShadingBlocks); ++y)
        for (int x = std::max(0, bx - kShadingBlocks); x <= std::min(bw - 1, bx + kShadingBlocks); ++x) {
          const size_t i = static_cast<size_t>(y) * bw + x;
          sa += sumA[i];
          sb += sumB[i];
          n += count[i];
        }
      // Views without light there (masked borders) keep their scale.
      brightness.ratio.row(by)[bx] = sa > n && sb > n ? float(std::clamp(sa / sb, 0.25, 4.0)) : 1.0f;
      brightness.meanA.row(by)[bx] = n > 0 ? float(sa / n) : 0.0f;
    }
  return brightness;
}

// Squared differences of view A and view B shifted by s samples along the row;
// 0 where the shifted partner lies beyond the plane's edge. Row y of the plane
// is row y - firstRow of the buffers.
auto squaredDifference(const Plane& a, const Plane& b, int firstRow, int s) {
  return [&a, &b, firstRow, s](int y, int x0, int x1, float* out) {
    const float* ra = a.row(y - firstRow);
    const float* rb = b.row(y - firstRow);
    // Columns whose shifted partner lies inside: [inner0, inner1).
    const int inner0 = std::clamp(-s, x0, x1), inner1 = std::clamp(b.width - s, inner0, x1);
    for (int x = x0; x < inner0; ++x) out[x - x0] = 0.0f;
    const float* ahead = ra + inner0;
    const float* shifted = rb + inner0 + s;
    float* o = out + (inner0 - x0);
    for (int i = 0; i < inner1 - inner0; ++i) {
      const float d = ahead[i] - shifted[i];
      o[i] = d * d;
    }
    for (int x = inner1; x < x1; ++x) out[x - x0] = 0.0f;
  };
}

// How many pairs a window of radius r at (y, x) of a width x height plane holds
// for shift s: windows are cut at the plane's edges, and a pair needs its
// shifted partner inside the plane.
int pairsInWindow(int y, int x, int r, int width, int height, int s) {
  const int rows = std::min(height, y + r + 1) - std::max(0, y - r);
  const int columns = std::min({width, x + r + 1, width - s}) - std::max({0, x - r, -s});
  return rows * std::max(0, columns);
}

// A window sum scaled to a whole window of `whole` pairs; infinite when fewer
// than half of them are there to compare.
double wholeWindowCost(float sum, int pairs, int whole) {
  return 2 * pairs < whole ? HUGE_VAL : double(sum) * whole / pairs;
}

// The nearest whole number of a shift (|v| well below 1000), without a call into
// the maths library.
int nearest(float v) {
  return int(v + 1000.5f) - 1000;
}

// The vertex of the parabola through (-1, minus), (0, centre), (1, plus).
double parabolaVertex(double minus, double centre, double plus) {
  const double curvature = minus - 2.0 * centre + plus;
  if (!(curvature > 0.0) || !std::isfinite(curvature)) return 0.0;
  return std::clamp(0.5 * (minus - plus) / curvature, -0.5, 0.5);
}

// Everything one band of the map needs, kept by its thread from band to band.
class BandMatcher {
 public:
  BandMatcher(const DisparityView& va, const DisparityView& vb, const CfaRect& measured, const GreenLayout& layout,
              const Brightness& brightness, int coarseReach)
      : va_(va),
        vb_(vb),
        measured_(measured),
        layout_(layout),
        brightness_(brightness),
        w_(measured.width / 2),
        h_(measured.height / 2),
        coarseReach_(coarseReach),
        fineReach_(2 * coarseReach + 1) {}

  // Measures quad rows [y0, y1) of the measured area into the map, whose
  // quad (0, 0) is the measured area's quad (mapTop, mapLeft).
  void run(int y0, int y1, int mapTop, int mapLeft, DisparityMap& map);

 private:
  void takeGreens(int g0, int g1);
  void coarseSearch(int c0, int c1);
  void fineSearch(int y0, int y1, int x0, int x1, int mapTop, int mapLeft, DisparityMap& map);

  const DisparityView& va_;
  const DisparityView& vb_;
  const CfaRect measured_;
  const GreenLayout layout_;
  const Brightness& brightness_;
  const int w_, h_;  // quads of the measured area
  const int coarseReach_, fineReach_;

  // Greens of quad rows [greensTop_, ...), view B on view A's brightness.
  int greensTop_ = 0;
  Plane a_, b_;
  std::vector<uint8_t> clipped_;
  // Half resolution rows [greensTop_ / 2, ...).
  Plane halfA_, halfB_;
  // Coarse results of half-resolution rows [coarseTop_, ...).
  int coarseTop_ = 0;
  Plane coarseDisparity_, lowest_, highest_, distinctness_;
  BoxSums box_;
  std::vector<float> costs_, texture_, clippedNear_;
  std::vector<int> low_, high_;
};

void BandMatcher::takeGreens(int g0, int g1) {
  greensTop_ = g0;
  const int rows = g1 - g0;
  if (a_.height != rows || a_.width != w_) {
    a_ = Plane(w_, rows);
    b_ = Plane(w_, rows);
    halfA_ = Plane(w_ / 2, rows / 2);
    halfB_ = Plane(w_ / 2, rows / 2);
  }
  clipped_.resize(static_cast<size_t>(w_) * rows);
  const Plane& ratio = brightness_.ratio;
  for (int y = g0; y < g1; ++y) {
    float* a = a_.row(y - g0);
    float* b = b_.row(y - g0);
    uint8_t* c = &clipped_[static_cast<size_t>(y - g0) * w_];
    greenRow(va_, vb_, measured_, layout_, y, a, b, c);
    const float fy = (y + 0.5f) / kShadingBlock - 0.5f;
    for (int x = 0; x < w_; ++x) {
      if (c[x]) {
        a[x] = b[x] = brightness_.meanA.at(y / kShadingBlock, x / kShadingBlock);
      } else {
        b[x] *= bilinear(ratio, fy, (x + 0.5f) / kShadingBlock - 0.5f);
      }
    }
  }
  for (int y = 0; y < rows / 2; ++y)
    for (const auto& [full, half] : {std::pair<const Plane*, Plane*>{&a_, &halfA_}, {&b_, &halfB_}}) {
      const float* r0 = full->row(2 * y);
      const float* r1 = full->row(2 * y + 1);
      float* o = half->row(y);
      for (int x = 0; x < half->width; ++x) o[x] = 0.25f * (r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1]);
    }
}

// Step 3 for half-resolution rows [c0, c1), then the 3 x 3 neighbourhoods of rows
// [c0 + 1, c1 - 1) (or up to the frame's edge).
void BandMatcher::coarseSearch(int c0, int c1) {
  const int hw = w_ / 2, hh = h_ / 2, first = greensTop_ / 2;
  const int shifts = 2 * coarseReach_ + 1;
  const int whole = (2 * kCoarseRadius + 1) * (2 * kCoarseRadius + 1);
  const double floor = whole * kNoiseFloor;
  const size_t size = static_cast<size_t>(c1 - c0) * hw;
  coarseTop_ = c0;
  if (coarseDisparity_.height != c1 - c0 || coarseDisparity_.width != hw) {
    coarseDisparity_ = Plane(hw, c1 - c0);
    lowest_ = Plane(hw, c1 - c0);
    highest_ = Plane(hw, c1 - c0);
    distinctness_ = Plane(hw, c1 - c0);
  }
  costs_.resize(size * shifts);
  // The half rows held reach the frame's edges or the windows' reach.
  const int heldTop = first, heldBottom = first + halfA_.height;
  const auto fillFor = [&](int k) {
    const auto difference = squaredDifference(halfA_, halfB_, first, k - coarseReach_);
    return [difference, heldTop, heldBottom](int y, int x0, int x1, float* out) {
      if (y < heldTop || y >= heldBottom) {
        std::fill(out, out + (x1 - x0), 0.0f);
        return;
      }
      difference(y, x0, x1, out);
    };
  };
  for (int k = 0; k < shifts; ++k) box_.sum<kCoarseRadius>(hw, hh, c0, c1, 0, hw, fillFor(k), &costs_[k * size]);
  std::vector<double> cost(shifts);
  for (int y = c0; y < c1; ++y) {
    float* disparity = coarseDisparity_.row(y - c0);
    float* distinct = distinctness_.row(y - c0);
    const bool insideRows = y >= kCoarseRadius && y + kCoarseRadius < hh;
    for (int x = 0; x < hw; ++x) {
      const size_t i = static_cast<size_t>(y - c0) * hw + x;
      const bool inside = insideRows && x >= kCoarseRadius + coarseReach_ && x + kCoarseRadius + coarseReach_ < hw;
      int best = 0;
      for (int k = 0; k < shifts; ++k) {
        cost[k] = inside ? double(costs_[k * size + i])
                         : wholeWindowCost(costs_[k * size + i],
                                           pairsInWindow(y, x, kCoarseRadius, hw, hh, k - coarseReach_), whole);
        if (cost[k] < cost[best]) best = k;
      }
      const double vertex =
          best > 0 && best < shifts - 1 ? parabolaVertex(cost[best - 1], cost[best], cost[best + 1]) : 0.0;
      // The lowest other local minimum (an end counts when below its neighbour).
      double second = HUGE_VAL;
      for (int k = 0; k < shifts; ++k) {
        if (std::abs(k - best) <= 1) continue;
        const bool low = (k == 0 || cost[k] <= cost[k - 1]) && (k == shifts - 1 || cost[k] <= cost[k + 1]);
        if (low) second = std::min(second, cost[k]);
      }
      // Too imprecise an estimate (flat areas) is no guide for the fine search.
      const double curvature =
          best > 0 && best < shifts - 1 ? 0.5 * (cost[best - 1] - 2.0 * cost[best] + cost[best + 1]) : 0.0;
      const double residual = std::max(0.0, cost[best] - curvature * vertex * vertex) + floor;
      const bool guides =
          curvature > 0.0 && std::isfinite(curvature) && 16.0 * residual / whole < kGuideVariance * curvature;
      disparity[x] = guides ? float(4.0 * (best - coarseReach_ + vertex)) : NAN;
      distinct[x] = second == HUGE_VAL ? 1.0f : float((second - cost[best]) / (cost[best] + floor));
    }
  }
  for (int y = c0; y < c1; ++y)
    for (int x = 0; x < hw; ++x) {
      float lo = HUGE_VALF, hi = -HUGE_VALF;  // stays so when no neighbour guides
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const float d = coarseDisparity_.at(y - c0 + dy, x + dx);
          if (std::isnan(d)) continue;
          lo = std::min(lo, d);
          hi = std::max(hi, d);
        }
      lowest_.row(y - c0)[x] = lo;
      highest_.row(y - c0)[x] = hi;
    }
}

void BandMatcher::run(int y0, int y1, int mapTop, int mapLeft, DisparityMap& map) {
  const int hh = h_ / 2;
  // Coarse rows the band's quads look at (their own and one either side), and
  // the rows of quads their windows and the fine windows need.
  const int c0 = std::clamp(y0 / 2 - 1, 0, std::max(0, hh - 1));
  const int c1 = std::clamp((y1 - 1) / 2 + 2, c0 + 1, std::max(c0 + 1, hh));
  const int g0 = std::max(0, std::min(2 * (c0 - kCoarseRadius), y0 - kFineRadius)) & ~1;
  const int g1 = std::min(h_, std::max(2 * (c1 + kCoarseRadius), y1 + kFineRadius));
  takeGreens(g0, g1);
  coarseSearch(c0, std::min(c1, hh));
  for (int x0 = mapLeft; x0 < mapLeft + map.width; x0 += kTileColumns)
    fineSearch(y0, y1, x0, std::min(mapLeft + map.width, x0 + kTileColumns), mapTop, mapLeft, map);
}

// Step 4 and 5 for a tile of quads [y0, y1) x [x0, x1).
void BandMatcher::fineSearch(int y0, int y1, int x0, int x1, int mapTop, int mapLeft, DisparityMap& map) {
  const int tw = x1 - x0;
  const size_t tileSize = static_cast<size_t>(y1 - y0) * tw;
  const int whole = (2 * kFineRadius + 1) * (2 * kFineRadius + 1);
  const double varianceAtHalf = kHalfConfidenceDeviation * kHalfConfidenceDeviation;
  const float textureSlope = float(1.0 / (kTextureRatioFull - kTextureRatioNone));
  const auto coarseAt = [&](const Plane& p, int y, int x) { return p.at(y / 2 - coarseTop_, x / 2); };

  // Each quad tries the shifts its coarse neighbourhood suggests, one either way more.
  low_.resize(tileSize);
  high_.resize(tileSize);
  int lowest = fineReach_, highest = -fineReach_;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const size_t i = static_cast<size_t>(y - y0) * tw + (x - x0);
      if (!(coarseAt(lowest_, y, x) <= coarseAt(highest_, y, x))) {
        low_[i] = 1;  // nothing to search
        high_[i] = 0;
        continue;
      }
      low_[i] = std::clamp(nearest(coarseAt(lowest_, y, x) / 2.0f - kCoarseSlack) - 1, -fineReach_, fineReach_);
      high_[i] = std::clamp(nearest(coarseAt(highest_, y, x) / 2.0f + kCoarseSlack) + 1, -fineReach_, fineReach_);
      lowest = std::min(lowest, low_[i]);
      highest = std::max(highest, high_[i]);
    }
  if (lowest > highest) return;
  const int shifts = highest - lowest + 1;
  costs_.resize(tileSize * shifts);
  for (int k = 0; k < shifts; ++k)
    box_.sum<kFineRadius>(w_, h_, y0, y1, x0, x1, squaredDifference(a_, b_, greensTop_, lowest + k),
                          &costs_[k * tileSize]);
  texture_.resize(tileSize);
  box_.sum<kFineRadius>(
      w_, h_, y0, y1, x0, x1,
      [&](int y, int xa, int xb, float* out) {
        const float* r = a_.row(y - greensTop_);
        for (int x = xa; x < xb; ++x) {
          const float gx = 0.5f * (r[std::min(x + 1, w_ - 1)] - r[std::max(x - 1, 0)]);
          out[x - xa] = gx * gx;
        }
      },
      texture_.data());
  // Clipped quads within reach of the tile's windows, if any.
  bool anyClipped = false;
  for (int y = std::max(0, y0 - kFineRadius); y < std::min(h_, y1 + kFineRadius) && !anyClipped; ++y) {
    const uint8_t* c = &clipped_[static_cast<size_t>(y - greensTop_) * w_];
    for (int x = std::max(0, x0 - kFineRadius); x < std::min(w_, x1 + kFineRadius); ++x) anyClipped |= c[x] != 0;
  }
  clippedNear_.assign(tileSize, 0.0f);
  if (anyClipped) {
    box_.sum<kFineRadius>(
        w_, h_, y0, y1, x0, x1,
        [&](int y, int xa, int xb, float* out) {
          const uint8_t* c = &clipped_[static_cast<size_t>(y - greensTop_) * w_];
          for (int x = xa; x < xb; ++x) out[x - xa] = c[x];
        },
        clippedNear_.data());
  }

  for (int y = y0; y < y1; ++y) {
    const bool insideRows = y >= kFineRadius && y + kFineRadius < h_;
    for (int x = x0; x < x1; ++x) {
      const size_t i = static_cast<size_t>(y - y0) * tw + (x - x0);
      if (clippedNear_[i] > 0.5f || low_[i] > high_[i]) continue;
      const bool inside = insideRows && x >= kFineRadius + fineReach_ && x + kFineRadius + fineReach_ < w_;
      const auto c = [&](int shift) {
        const float sum = costs_[(shift - lowest) * tileSize + i];
        return inside ? double(sum) : wholeWindowCost(sum, pairsInWindow(y, x, kFineRadius, w_, h_, shift), whole);
      };
      int best = low_[i];
      double centre = c(best);
      for (int shift = low_[i] + 1; shift <= high_[i]; ++shift) {
        const double cost = c(shift);
        if (cost < centre) {
          centre = cost;
          best = shift;
        }
      }
      if (best == low_[i] || best == high_[i]) continue;
      const double minus = c(best - 1), plus = c(best + 1);
      if (minus == HUGE_VAL || plus == HUGE_VAL) continue;
      const float curvature = float(0.5 * (minus - 2.0 * centre + plus));  // k of the method, per squared quad
      if (curvature <= 0.0f) continue;
      const float vertex = float(parabolaVertex(minus, centre, plus));
      // Residual r over the whole window (the costs were scaled to whole
      // windows); per sample it is the noise variance of both views.
      const float residual = std::max(0.0f, float(centre) - curvature * vertex * vertex) + whole * float(kNoiseFloor);
      const float texturePairs = inside ? float(whole) : float(pairsInWindow(y, x, kFineRadius, w_, h_, 0));
      // Mean squared gradient over noise per sample.
      const float textureRatio = texture_[i] * whole / (texturePairs * residual);
      const float texture = std::clamp((textureRatio - float(kTextureRatioNone)) * textureSlope, 0.0f, 1.0f);
      if (texture <= 0.0f) continue;
      // Variance in pixels: 4 r / (n k), with n the pairs the window really holds.
      const float pairs = inside ? float(whole) : float(pairsInWindow(y, x, kFineRadius, w_, h_, best));
      const float stiffness = float(varianceAtHalf) * curvature * pairs;
      const float precision = stiffness / (stiffness + 4.0f * residual);
      const float distinct = std::clamp(coarseAt(distinctness_, y, x) * float(1.0 / kFullDistinctness), 0.0f, 1.0f);
      const size_t o = static_cast<size_t>(y - mapTop) * map.width + (x - mapLeft);
      map.disparity[o] = 2.0f * (float(best) + vertex);
      map.confidence[o] = precision * texture * distinct;
    }
  }
}

}  // namespace

DisparityMap measureDisparity(const DisparityView& va, const DisparityView& vb, const std::array<int, 4>& colour,
                              const CfaRect& area, const DisparitySettings& settings) {
  DisparityMap map;
  measureDisparity(va, vb, colour, area, settings, map);
  return map;
}

void measureDisparity(const DisparityView& va, const DisparityView& vb, const std::array<int, 4>& colour,
                      const CfaRect& area, const DisparitySettings& settings, DisparityMap& map) {
  if (va.frame.width != vb.frame.width || va.frame.height != vb.frame.height || !va.frame.samples || !vb.frame.samples)
    throw std::invalid_argument("the views differ in size");
  if (area.top < 0 || area.left < 0 || area.width < 32 || area.height < 32 || area.left + area.width > va.frame.width ||
      area.top + area.height > va.frame.height)
    throw std::invalid_argument("the measured area does not lie inside the views");
  if (!(settings.maxDisparity > 0.0 && settings.maxDisparity <= 64.0))
    throw std::invalid_argument("the searched disparity must lie in 0 .. 64 pixels");
  const int threads = std::max(1, settings.threads);
  const int coarseReach = std::max(1, static_cast<int>(std::ceil(settings.maxDisparity / 4.0)));
  const int fineReach = 2 * coarseReach + 1;

  // The map's quads, and around them what the frame has to fill the windows
  // and searches of the map's quads (in quads, even so that halves align).
  const int marginX = (std::max(2 * (kCoarseRadius + coarseReach + 1), kFineRadius + fineReach) + 2) & ~1;
  const int marginY = 2 * (kCoarseRadius + 2);
  const int mapWidth = area.width / 2, mapHeight = area.height / 2;
  const int extendLeft = std::min(marginX, area.left / 2), extendTop = std::min(marginY, area.top / 2);
  const int extendRight = std::min(marginX, (va.frame.width - area.left - 2 * mapWidth) / 2);
  const int extendBottom = std::min(marginY, (va.frame.height - area.top - 2 * mapHeight) / 2);
  const CfaRect measured{area.top - 2 * extendTop, area.left - 2 * extendLeft,
                         2 * (mapWidth + extendLeft + extendRight), 2 * (mapHeight + extendTop + extendBottom)};

  const GreenLayout layout = greenLayout(va, vb, colour, measured);
  const Brightness brightness = measureBrightness(va, vb, measured, layout, threads);

  map.width = mapWidth;
  map.height = mapHeight;
  map.disparity.assign(static_cast<size_t>(mapWidth) * mapHeight, 0.0f);
  map.confidence.assign(static_cast<size_t>(mapWidth) * mapHeight, 0.0f);
  std::vector<std::unique_ptr<BandMatcher>> matchers;
  for (int t = 0; t < threads; ++t)
    matchers.push_back(std::make_unique<BandMatcher>(va, vb, measured, layout, brightness, coarseReach));
  forEachBand(mapHeight, kBandRows, threads, [&](int worker, int begin, int end) {
    matchers[worker]->run(extendTop + begin, extendTop + end, extendTop, extendLeft, map);
  });
}

}  // namespace twindle
