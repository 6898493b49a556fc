#include "convert/ratio_map.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace twindle {

namespace {

struct SamplePair {
  float s1;
  float s2;
};

// Splits [start, start + length) into `cells` nearly equal parts with edges on
// even offsets from `start`, so every block holds whole CFA quads.
std::vector<int> evenEdges(int start, int length, int cells) {
  std::vector<int> edges(cells + 1);
  for (int j = 0; j <= cells; ++j) {
    const double at = static_cast<double>(j) * length / cells;
    edges[j] = start + 2 * static_cast<int>(std::lround(at / 2));
  }
  edges[0] = start;
  edges[cells] = start + length;
  return edges;
}

std::vector<double> centresOf(const std::vector<int>& edges) {
  std::vector<double> centres(edges.size() - 1);
  for (size_t j = 0; j < centres.size(); ++j) centres[j] = (edges[j] + edges[j + 1] - 1) / 2.0;
  return centres;
}

int blockSizeFor(const RatioMapSettings& settings, const CfaRect& area) {
  if (settings.blockSize > 0) return std::max(2, settings.blockSize & ~1);
  const int shorter = std::min(area.width, area.height);
  return std::max(32, 2 * static_cast<int>(std::lround(shorter / 96.0)));
}

// The median of the per-pair ratios gives a first ratio m. Pairs whose residual
// s1 - m * s2 lies more than four robust standard deviations from the residuals'
// median are dropped (hot pixels, noise spikes, pairs that straddle an edge),
// and the ratio of sums over the rest is the result. The residual is linear in
// the noise and so symmetric about its centre: dropping its tails biases neither
// sum, which trimming the ratios themselves (skewed for dark pairs) would.
// A block whose ratio is less certain than `maxError` (relative standard error)
// counts as unmeasured: dark blocks are better filled from bright neighbours.
bool robustRatio(const std::vector<SamplePair>& pairs, std::vector<float>& scratch, int minSamples, double maxError,
                 float& ratio) {
  const size_t n = pairs.size();
  if (n < static_cast<size_t>(std::max(minSamples, 1))) return false;
  // The three medians only set the trimming, so an even spread of at most 63
  // pairs stands in for a large block.
  const size_t step = (n + 62) / 63;
  const auto median = [&] {
    const size_t mid = scratch.size() / 2;
    std::nth_element(scratch.begin(), scratch.begin() + mid, scratch.end());
    return scratch[mid];
  };
  scratch.clear();
  for (size_t i = 0; i < n; i += step) scratch.push_back(pairs[i].s1 / pairs[i].s2);
  const float first = median();
  scratch.clear();
  for (size_t i = 0; i < n; i += step) scratch.push_back(pairs[i].s1 - first * pairs[i].s2);
  const float centre = median();
  for (float& e : scratch) e = std::fabs(e - centre);
  const float tolerance = 4.0f * 1.4826f * median() + 1.0f;

  double sum1 = 0, sum2 = 0;
  for (const SamplePair& p : pairs) {
    if (std::fabs(p.s1 - first * p.s2 - centre) <= tolerance) {
      sum1 += p.s1;
      sum2 += p.s2;
    }
  }
  if (sum2 <= 0) return false;
  const double result = sum1 / sum2;
  // Standard error of a ratio of sums: the residuals' spread over the sum of s2.
  double squares = 0;
  for (const SamplePair& p : pairs) {
    if (std::fabs(p.s1 - first * p.s2 - centre) <= tolerance) {
      const double e = p.s1 - result * p.s2;
      squares += e * e;
    }
  }
  if (std::sqrt(squares) / sum2 > maxError * result) return false;
  ratio = static_cast<float>(result);
  return true;
}

// Normal equations of a plane v = a + b * row + e * col.
struct PlaneSums {
  double m[3][3] = {};
  double rhs[3] = {};

  void add(double row, double col, double value, double weight) {
    const double x[3] = {1, row, col};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) m[i][j] += weight * x[i] * x[j];
      rhs[i] += weight * x[i] * value;
    }
  }
  double determinant() const {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  }
  // Blocks on one line (or fewer than three) leave the plane undetermined.
  bool solvable() const { return std::fabs(determinant()) > 1e-9 * m[0][0] * m[0][0] * m[0][0]; }
  // Coefficient k of a solvable system (Cramer's rule).
  double coefficient(int k) const {
    PlaneSums replaced = *this;
    for (int i = 0; i < 3; ++i) replaced.m[i][k] = rhs[i];
    return replaced.determinant() / determinant();
  }
  // How far the origin lies outside the blocks the plane rests on: the sum of
  // the weights times the variance factor of the value there. About 1 amid the
  // blocks, 1 + (d / s)^2 at a distance d from their centre in a direction in
  // which they spread by s.
  double leverageAtOrigin() const { return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / determinant(); }
};

struct PlaneFit {
  double value = 0;
  double leverage = 0;
};

// The value at block (r, c) of a plane fitted (least squares, Gaussian weights)
// to the measured blocks around it; the neighbourhood widens until it holds
// enough of them spread in both directions. Blocks on one line give their
// weighted mean, with unbounded leverage.
PlaneFit fitPlane(const std::vector<double>& values, const std::vector<char>& measured, int across, int down, int r,
                  int c) {
  constexpr int kMinCells = 12;
  const int largest = std::max(across, down);
  for (int radius = 2;; radius *= 2) {
    const double sigma = radius / 2.0;
    PlaneSums sums;
    int count = 0;
    for (int i = std::max(0, r - radius); i <= std::min(down - 1, r + radius); ++i) {
      for (int j = std::max(0, c - radius); j <= std::min(across - 1, c + radius); ++j) {
        const size_t index = static_cast<size_t>(i) * across + j;
        if (!measured[index]) continue;
        const double dr = i - r, dc = j - c;
        sums.add(dr, dc, values[index], std::exp(-(dr * dr + dc * dc) / (2 * sigma * sigma)));
        ++count;
      }
    }
    const bool last = radius >= largest;
    if (count < kMinCells && !last) continue;
    if (sums.solvable()) return {sums.coefficient(0), sums.leverageAtOrigin()};
    if (last) return {sums.rhs[0] / sums.m[0][0], std::numeric_limits<double>::infinity()};
  }
}

// The frame-wide drift of the share: a plane through the measured blocks, their
// mean when they all lie on one line.
class FrameDrift {
 public:
  FrameDrift(const std::vector<double>& share, const std::vector<char>& measured, int across, int down)
      : across_(across), midRow_((down - 1) / 2.0), midCol_((across - 1) / 2.0) {
    PlaneSums sums;
    for (size_t i = 0; i < share.size(); ++i) {
      if (measured[i]) sums.add(double(i / across) - midRow_, double(i % across) - midCol_, share[i], 1.0);
    }
    plane_[0] = sums.rhs[0] / sums.m[0][0];
    if (sums.solvable()) {
      for (int k = 0; k < 3; ++k) plane_[k] = sums.coefficient(k);
    }
  }
  // At block index i.
  double at(size_t i) const {
    return plane_[0] + plane_[1] * (double(i / across_) - midRow_) + plane_[2] * (double(i % across_) - midCol_);
  }

 private:
  int across_;
  double midRow_, midCol_;
  double plane_[3] = {0, 0, 0};
};

// Marks as unmeasured the blocks whose ratio no healthy pair of photodiodes
// gives: outside the physical bounds, or far from the plausible blocks around.
// Shading moves the share of the light (1 / ratio) smoothly, by a few
// hundredths over many blocks, and mostly as a drift across the frame; so each
// block's deviation from the frame-wide drift is compared with the median of
// its neighbours' deviations, within two blocks, or four or eight where fewer
// than kMinNeighbours were measured that close. A step of six hundredths from
// them is a defect or stray light, not shading. Blocks are judged against the
// others as measured, never against blocks already dropped; one with too few
// measured neighbours is judged on the bounds alone. Dropped blocks are filled
// like dark ones, so a defective patch inside a clipped area does not spread its
// ratio over the area.
void dropImplausibleBlocks(const std::vector<float>& grid, std::vector<char>& measured, int across, int down) {
  constexpr double kLowestShare = 1.0 / RatioMap::kMaxRatio, kHighestShare = 1.0 / RatioMap::kMinRatio;
  constexpr double kMaxStep = 0.06;
  constexpr size_t kMinNeighbours = 8;
  constexpr int kWidestRadius = 8;
  std::vector<double> share(grid.size(), 0.0);
  for (size_t i = 0; i < grid.size(); ++i) {
    if (!measured[i]) continue;
    share[i] = 1.0 / grid[i];
    measured[i] = share[i] >= kLowestShare && share[i] <= kHighestShare;
  }
  if (std::none_of(measured.begin(), measured.end(), [](char m) { return m != 0; })) return;
  const std::vector<char> plausible = measured;
  const FrameDrift drift(share, plausible, across, down);
  std::vector<double> deviation(grid.size(), 0.0);
  for (size_t i = 0; i < grid.size(); ++i) {
    if (plausible[i]) deviation[i] = share[i] - drift.at(i);
  }
  std::vector<double> neighbours;
  for (int r = 0; r < down; ++r) {
    for (int c = 0; c < across; ++c) {
      const size_t index = static_cast<size_t>(r) * across + c;
      if (!plausible[index]) continue;
      for (int radius = 2;; radius *= 2) {
        neighbours.clear();
        for (int i = std::max(0, r - radius); i <= std::min(down - 1, r + radius); ++i) {
          for (int j = std::max(0, c - radius); j <= std::min(across - 1, c + radius); ++j) {
            const size_t other = static_cast<size_t>(i) * across + j;
            if (other != index && plausible[other]) neighbours.push_back(deviation[other]);
          }
        }
        if (neighbours.size() >= kMinNeighbours || radius >= kWidestRadius) break;
      }
      if (neighbours.size() < kMinNeighbours) continue;
      const auto middle = neighbours.begin() + neighbours.size() / 2;
      std::nth_element(neighbours.begin(), middle, neighbours.end());
      const double step = std::fabs(deviation[index] - *middle);
      if (step > kMaxStep) measured[index] = 0;
    }
  }
}

// Fills the blocks of a colour that have no measurement; the colour has some.
//
// The fill works on the photodiode's share of the light (1 / ratio), which the
// optics make drift about linearly across the frame; the ratio itself bends.
//
// A block among measured ones (inside a hole, or a block or two past the edge
// of the measured area) takes the value of a plane fitted to the measured
// blocks around it: a drift continues through the hole, and the last blocks
// before a dark edge, exactly. These blocks and the measured ones are the
// reliable blocks.
//
// Where the clipping reaches the frame's edge or corner, the nearest measured
// blocks lie on one side only, often along a thin band (the lit strip under a
// clipped sky, the rim of a clipped corner), and the plane would be carried far
// beyond what pins it: an error of its slope grows with the distance, and the
// result can be anything, even a ratio of 1: a stop too dark. A block whose
// plane would be extrapolated that far (leverage above kMaxLeverage) is filled
// instead as a membrane between the reliable blocks, open at the frame's edge:
// its deviation from the frame-wide drift (a plane through all measured blocks)
// is the mean of its four neighbours' deviations. So a hole at an edge or corner
// takes the share of its nearest reliable blocks, follows the drift along the
// edge, and carries no slope across it that the blocks cannot confirm; and it
// is bounded by the range the reliable blocks show, since what lies beyond the
// last of them is not known and no guess may leave it.
void fillHoles(std::vector<float>& grid, const std::vector<char>& measured, int across, int down) {
  constexpr double kMaxLeverage = 16.0;
  constexpr double kLowestShare = 1.0 / RatioMap::kMaxRatio, kHighestShare = 1.0 / RatioMap::kMinRatio;
  std::vector<double> share(grid.size());
  for (size_t i = 0; i < grid.size(); ++i) share[i] = measured[i] ? 1.0 / grid[i] : 0.0;

  double lowShare = std::numeric_limits<double>::max(), highShare = 0;
  std::vector<size_t> membrane;
  for (int r = 0; r < down; ++r) {
    for (int c = 0; c < across; ++c) {
      const size_t index = static_cast<size_t>(r) * across + c;
      if (!measured[index]) {
        // The fit reads measured blocks only, so filled ones may be written at once.
        const PlaneFit fit = fitPlane(share, measured, across, down, r, c);
        share[index] = std::clamp(fit.value, kLowestShare, kHighestShare);
        if (fit.leverage > kMaxLeverage) {
          membrane.push_back(index);
          continue;
        }
      }
      lowShare = std::min(lowShare, share[index]);
      highShare = std::max(highShare, share[index]);
    }
  }

  if (!membrane.empty()) {
    const FrameDrift drift(share, measured, across, down);
    std::vector<double> deviation(share.size());
    for (size_t i = 0; i < share.size(); ++i) deviation[i] = share[i] - drift.at(i);
    // Successive over-relaxation, starting from the planes' values.
    constexpr double kOverRelaxation = 1.9;
    constexpr int kMaxIterations = 5000;
    for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
      double largestChange = 0;
      for (const size_t i : membrane) {
        const size_t r = i / across, c = i % across;
        double sum = 0;
        int neighbours = 0;
        if (r > 0) sum += deviation[i - across], ++neighbours;
        if (r + 1 < size_t(down)) sum += deviation[i + across], ++neighbours;
        if (c > 0) sum += deviation[i - 1], ++neighbours;
        if (c + 1 < size_t(across)) sum += deviation[i + 1], ++neighbours;
        const double change = kOverRelaxation * (sum / neighbours - deviation[i]);
        deviation[i] += change;
        largestChange = std::max(largestChange, std::fabs(change));
      }
      if (largestChange < 1e-7) break;
    }
    for (const size_t i : membrane) share[i] = std::clamp(drift.at(i) + deviation[i], lowShare, highShare);
  }

  for (size_t i = 0; i < grid.size(); ++i) {
    if (!measured[i]) grid[i] = static_cast<float>(1.0 / share[i]);
  }
}

// Value at index i of a line, extended past its ends by point reflection
// (2 v[0] - v[k]) so that a linear drift stays linear at the border.
float reflected(const float* line, int stride, int n, int i) {
  if (i < 0) {
    const int k = std::min(-i, n - 1);
    return 2 * line[0] - line[k * stride];
  }
  if (i >= n) {
    const int k = std::max(2 * (n - 1) - i, 0);
    return 2 * line[(n - 1) * stride] - line[k * stride];
  }
  return line[i * stride];
}

// Binomial 1-4-6-4-1 smoothing along rows and then columns.
void smooth(std::vector<float>& grid, int across, int down) {
  static constexpr float kTaps[5] = {1 / 16.0f, 4 / 16.0f, 6 / 16.0f, 4 / 16.0f, 1 / 16.0f};
  std::vector<float> out(grid.size());
  const auto pass = [&](int lines, int length, int lineStep, int stride) {
    for (int l = 0; l < lines; ++l) {
      const float* line = grid.data() + static_cast<size_t>(l) * lineStep;
      float* target = out.data() + static_cast<size_t>(l) * lineStep;
      for (int i = 0; i < length; ++i) {
        float sum = 0;
        for (int t = -2; t <= 2; ++t) sum += kTaps[t + 2] * reflected(line, stride, length, i + t);
        target[i * stride] = sum;
      }
    }
    grid.swap(out);
  };
  pass(down, across, across, 1);
  pass(across, down, 1, across);
}

}  // namespace

void checkFramePair(const CfaFrame& frame1, const CfaFrame& frame2, const FramePairLevels& levels,
                    const CfaRect& area) {
  if (!frame1.samples || !frame2.samples) throw std::invalid_argument("both frames are needed");
  if (frame1.width != frame2.width || frame1.height != frame2.height)
    throw std::invalid_argument("the frames differ in size");
  if (frame1.width < 2 || frame1.height < 2 || frame1.pitch < frame1.width || frame2.pitch < frame2.width)
    throw std::invalid_argument("frame geometry is not usable");
  if (area.top < 0 || area.left < 0 || area.width < 4 || area.height < 2 || area.top + area.height > frame1.height ||
      area.left + area.width > frame1.width)
    throw std::invalid_argument("the picture area leaves the frame");
  for (int p = 0; p < 4; ++p) {
    if (levels.black1[p] < 0 || levels.black2[p] < 0 || levels.white1 <= levels.black1[p] + 1 ||
        levels.white2 <= levels.black2[p] + 1)
      throw std::invalid_argument("the white levels leave no range above black");
    if (levels.colour[p] < 0 || levels.colour[p] >= RatioMap::kColours)
      throw std::invalid_argument("CFA colours must be 0..3");
  }
}

RatioMap::Lerp RatioMap::lerp(const std::vector<double>& centres, double low, double high, int position) {
  const int n = static_cast<int>(centres.size());
  if (n == 1) return {0, 0, 0.0f};
  // Between the outermost centres and the picture's edge the drift continues
  // linearly; beyond the edge (masked borders) it stays at the edge's value.
  const double at = std::clamp(double(position), low, high);
  const int second =
      std::clamp(static_cast<int>(std::upper_bound(centres.begin(), centres.end(), at) - centres.begin()), 1, n - 1);
  const int first = second - 1;
  const double weight = (at - centres[first]) / (centres[second] - centres[first]);
  return {first, second, static_cast<float>(weight)};
}

float RatioMap::at(int colour, int row, int col) const {
  const Lerp r = rowLerp(row), c = colLerp(col);
  const float* top = cellRowData(colour, r.first);
  const float* bottom = cellRowData(colour, r.second);
  const float upper = top[c.first] + c.weight * (top[c.second] - top[c.first]);
  const float lower = bottom[c.first] + c.weight * (bottom[c.second] - bottom[c.first]);
  return upper + r.weight * (lower - upper);
}

float RatioMap::maxRatio(int colour) const {
  return cells_[colour].empty() ? kNominalRatio : *std::max_element(cells_[colour].begin(), cells_[colour].end());
}

RatioMap estimateRatioMap(const CfaFrame& frame1, const CfaFrame& frame2, const FramePairLevels& levels,
                          const CfaRect& area, const RatioMapSettings& settings) {
  checkFramePair(frame1, frame2, levels, area);

  RatioMap map;
  map.area_ = area;
  const int block = blockSizeFor(settings, area);
  map.cellsAcross_ = std::max(1, static_cast<int>(std::lround(double(area.width) / block)));
  map.cellsDown_ = std::max(1, static_cast<int>(std::lround(double(area.height) / block)));
  map.colEdges_ = evenEdges(area.left, area.width, map.cellsAcross_);
  map.rowEdges_ = evenEdges(area.top, area.height, map.cellsDown_);
  map.colCentres_ = centresOf(map.colEdges_);
  map.rowCentres_ = centresOf(map.rowEdges_);
  const int across = map.cellsAcross_, down = map.cellsDown_;
  const size_t cellCount = static_cast<size_t>(across) * down;

  bool present[RatioMap::kColours] = {false, false, false, false};
  for (int p = 0; p < 4; ++p) present[levels.colour[p]] = true;
  std::vector<char> measured[RatioMap::kColours];
  for (int c = 0; c < RatioMap::kColours; ++c) {
    if (!present[c]) continue;
    map.cells_[c].assign(cellCount, 0.0f);
    measured[c].assign(cellCount, 0);
  }

  // Raw thresholds per CFA position.
  int ceiling1[4], floor2[4];
  for (int p = 0; p < 4; ++p) {
    const double range1 = levels.white1 - levels.black1[p];
    ceiling1[p] = levels.black1[p] + static_cast<int>(settings.frame1Ceiling * range1);
    floor2[p] = levels.black2[p] + static_cast<int>(std::ceil(settings.frame2Floor * range1));
  }

  // Large blocks are sampled on a sparser grid of CFA quads: a few hundred pairs
  // per colour already pin a block's ratio far below 1%.
  const int quadsPerSide = (block + 1) / 2;
  const int stride = std::max(1, quadsPerSide / 16);

  const int areaRight = area.left + area.width;
  std::atomic<int> nextCellRow{0};
  const auto work = [&] {
    std::vector<SamplePair> pairs[RatioMap::kColours];
    std::vector<float> scratch;
    for (int ci; (ci = nextCellRow.fetch_add(1)) < down;) {
      for (int cj = 0; cj < across; ++cj) {
        for (auto& list : pairs) list.clear();
        const int rowEnd = map.rowEdges_[ci + 1], colEnd = map.colEdges_[cj + 1];
        for (int r0 = map.rowEdges_[ci]; r0 < rowEnd; r0 += 2 * stride) {
          for (int r = r0; r < std::min(r0 + 2, rowEnd); ++r) {
            const uint16_t* line1 = frame1.row(r);
            const uint16_t* line2 = frame2.row(r);
            for (int c0 = map.colEdges_[cj]; c0 < colEnd; c0 += 2 * stride) {
              for (int c = c0; c < std::min(c0 + 2, colEnd); ++c) {
                const int p = cfaPosition(r, c);
                const int v1 = line1[c], v2 = line2[c];
                if (v1 >= levels.white1 || v2 >= levels.white2) continue;
                // Whether a pair is usable is judged on its same-colour neighbour:
                // judged on its own values, noise would decide which pairs enter
                // and bias the ratio near the thresholds.
                const int n = c + 2 < areaRight ? c + 2 : c - 2;
                if (line1[n] >= ceiling1[p] || line2[n] <= floor2[p]) continue;
                pairs[levels.colour[p]].push_back(
                    {static_cast<float>(v1 - levels.black1[p]), static_cast<float>(v2 - levels.black2[p])});
              }
            }
          }
        }
        for (int colour = 0; colour < RatioMap::kColours; ++colour) {
          if (!present[colour]) continue;
          float ratio;
          const size_t index = static_cast<size_t>(ci) * across + cj;
          if (robustRatio(pairs[colour], scratch, settings.minSamples, settings.maxStandardError, ratio)) {
            map.cells_[colour][index] = ratio;
            measured[colour][index] = 1;
          }
        }
      }
    }
  };
  const int threads = std::clamp(settings.threads, 1, std::max(1, down));
  std::vector<std::thread> helpers;
  for (int t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
  for (int c = 0; c < RatioMap::kColours; ++c) {
    if (present[c]) dropImplausibleBlocks(map.cells_[c], measured[c], across, down);
  }

  // A colour without a single measured block borrows the typical ratio of the
  // others; with none measured at all the nominal one stop applies.
  std::vector<float> everyMeasured;
  for (int c = 0; c < RatioMap::kColours; ++c) {
    if (!present[c]) continue;
    for (size_t i = 0; i < cellCount; ++i) {
      if (measured[c][i]) {
        everyMeasured.push_back(map.cells_[c][i]);
        ++map.measured_[c];
      }
    }
  }
  float fallback = RatioMap::kNominalRatio;
  if (!everyMeasured.empty()) {
    std::nth_element(everyMeasured.begin(), everyMeasured.begin() + everyMeasured.size() / 2, everyMeasured.end());
    fallback = everyMeasured[everyMeasured.size() / 2];
  }

  for (int c = 0; c < RatioMap::kColours; ++c) {
    if (!present[c]) continue;
    std::vector<float>& grid = map.cells_[c];
    if (map.measured_[c] == 0) {
      std::fill(grid.begin(), grid.end(), fallback);
    } else {
      fillHoles(grid, measured[c], across, down);
      smooth(grid, across, down);
      smooth(grid, across, down);
    }
    for (float& value : grid) value = std::clamp(value, RatioMap::kMinRatio, RatioMap::kMaxRatio);
  }
  return map;
}

}  // namespace twindle
