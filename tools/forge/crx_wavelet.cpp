#include "crx_wavelet.h"

#include "crx_tables.h"

#include <algorithm>
#include <stdexcept>

namespace forge {

namespace {

int floorDiv2(int v) {
  return v >= 0 ? v / 2 : -((1 - v) / 2);
}

// Samples of a grid indexed in tile-local coordinates: element [0][0] holds
// the sample at (firstRow, firstCol), which is negative left of / above the tile.
struct Grid {
  int rows = 0;
  int cols = 0;
  int firstRow = 0;
  int firstCol = 0;
  std::vector<int32_t> v;

  int32_t* row(int r) { return v.data() + static_cast<size_t>(r) * cols; }
  const int32_t* row(int r) const { return v.data() + static_cast<size_t>(r) * cols; }
};

// One forward 5/3 step along a line of n samples whose first sample sits at
// an odd (high-pass) position when firstOdd is set; symmetric extension at
// both ends. Low-pass results go to `low`, high-pass to `high`, in order.
void forwardLine(const int32_t* x, int n, bool firstOdd, int32_t* low, int32_t* high) {
  if (n == 1) {
    if (firstOdd)
      high[0] = 2 * x[0];
    else
      low[0] = x[0];
    return;
  }
  auto at = [&](int p) {
    while (p < 0 || p >= n) p = p < 0 ? -p : 2 * (n - 1) - p;
    return x[p];
  };
  const int parity = firstOdd ? 1 : 0;  // position p is high-pass when (p + parity) is odd
  auto highAt = [&](int p) { return at(p) - ((at(p - 1) + at(p + 1)) >> 1); };
  int li = 0;
  int hi = 0;
  for (int p = 0; p < n; ++p) {
    if (((p + parity) & 1) != 0) {
      high[hi++] = highAt(p);
    } else {
      low[li++] = at(p) + ((highAt(p - 1) + highAt(p + 1) + 2) >> 2);
    }
  }
}

// The forward step along columns, computed a whole row at a time: the same
// lifting as forwardLine applied to every column.
void forwardColumns(const Grid& in, bool firstOdd, Grid& low, Grid& high) {
  const int n = in.rows;
  const int cols = in.cols;
  if (n == 1) {
    if (firstOdd)
      for (int c = 0; c < cols; ++c) high.row(0)[c] = 2 * in.row(0)[c];
    else
      std::copy_n(in.row(0), cols, low.row(0));
    return;
  }
  const int parity = firstOdd ? 1 : 0;
  auto at = [&](int p) {
    while (p < 0 || p >= n) p = p < 0 ? -p : 2 * (n - 1) - p;
    return in.row(p);
  };
  // High-pass rows at every high position from -1 to n, the two outside
  // the grid coming from the mirrored rows.
  const int firstHigh = parity ? 0 : -1;
  const int highCount = (n - firstHigh) / 2 + 1;
  std::vector<int32_t> highs(static_cast<size_t>(highCount) * cols);
  for (int k = 0; k < highCount; ++k) {
    const int p = firstHigh + 2 * k;
    const int32_t* above = at(p - 1);
    const int32_t* here = at(p);
    const int32_t* below = at(p + 1);
    int32_t* h = &highs[static_cast<size_t>(k) * cols];
    for (int c = 0; c < cols; ++c) h[c] = here[c] - ((above[c] + below[c]) >> 1);
  }
  int li = 0;
  int hi = 0;
  for (int p = 0; p < n; ++p) {
    if (((p + parity) & 1) != 0) {
      std::copy_n(&highs[static_cast<size_t>((p - firstHigh) / 2) * cols], cols, high.row(hi++));
    } else {
      const int32_t* x = in.row(p);
      const int32_t* before = &highs[static_cast<size_t>((p - 1 - firstHigh) / 2) * cols];
      const int32_t* after = &highs[static_cast<size_t>((p + 1 - firstHigh) / 2) * cols];
      int32_t* l = low.row(li++);
      for (int c = 0; c < cols; ++c) l[c] = x[c] + ((before[c] + after[c] + 2) >> 2);
    }
  }
}

struct Split {
  Grid ll, hl, lh, hh;  // hl: high horizontally, low vertically; lh: the reverse
};

Split forwardLevel(const Grid& in) {
  const bool rowOdd = (in.firstRow & 1) != 0;
  const bool colOdd = (in.firstCol & 1) != 0;
  const int lowRows = floorDiv2(in.firstRow + in.rows + 1) - floorDiv2(in.firstRow + 1);
  const int highRows = in.rows - lowRows;
  const int lowCols = floorDiv2(in.firstCol + in.cols + 1) - floorDiv2(in.firstCol + 1);
  const int highCols = in.cols - lowCols;

  // Vertical step first: the decoder undoes the horizontal step first.
  Grid lowV{lowRows, in.cols, floorDiv2(in.firstRow + 1), in.firstCol, {}};
  Grid highV{highRows, in.cols, floorDiv2(in.firstRow), in.firstCol, {}};
  lowV.v.resize(static_cast<size_t>(lowRows) * in.cols);
  highV.v.resize(static_cast<size_t>(highRows) * in.cols);
  forwardColumns(in, rowOdd, lowV, highV);

  auto horizontal = [&](const Grid& src, Grid& low, Grid& high) {
    low = Grid{src.rows, lowCols, src.firstRow, floorDiv2(in.firstCol + 1), {}};
    high = Grid{src.rows, highCols, src.firstRow, floorDiv2(in.firstCol), {}};
    low.v.resize(static_cast<size_t>(src.rows) * lowCols);
    high.v.resize(static_cast<size_t>(src.rows) * highCols);
    for (int r = 0; r < src.rows; ++r) forwardLine(src.row(r), src.cols, colOdd, low.row(r), high.row(r));
  };
  Split out;
  horizontal(lowV, out.ll, out.hl);
  horizontal(highV, out.lh, out.hh);
  return out;
}

CrxBand extractBand(const Grid& g, const CrxBandGeometry& geometry) {
  const int row0 = -geometry.extraAbove - g.firstRow;
  const int col0 = -geometry.extraLeft - g.firstCol;
  if (row0 < 0 || col0 < 0 || row0 + geometry.rows > g.rows || col0 + geometry.cols > g.cols)
    throw std::runtime_error("CRX tile needs coefficients beyond the plane");
  CrxBand band{geometry, std::vector<int32_t>(static_cast<size_t>(geometry.rows) * geometry.cols)};
  for (int r = 0; r < geometry.rows; ++r)
    std::copy_n(g.row(row0 + r) + col0, geometry.cols, band.values.data() + static_cast<size_t>(r) * geometry.cols);
  return band;
}

// Samples of neighbouring tiles the transform reads around a tile: enough for
// three levels of extra coefficients plus the reach of the fake symmetric
// extension at the window border, which must stay clear of them.
constexpr int kWindowMargin = 192;

// The decoder's 1D inverse: low values L[0..), high values H (with H[-1] first
// when the line has a predecessor), n output samples. Without a neighbour an
// end mirrors; with one, the lifting runs as in the interior. Each "value" is
// a group of `width` integers `stride` apart in memory, so one pass undoes
// the step for a single line (width 1) or for all columns of a band (a row
// per value).
class InverseLine {
 public:
  InverseLine(const int32_t* low, int lowCount, const int32_t* high, int highCount, bool hasStart, bool hasEnd, int n,
              int width = 1, size_t stride = 1)
      : low_(low),
        lowCount_(lowCount),
        high_(high),
        highCount_(highCount),
        hasStart_(hasStart),
        hasEnd_(hasEnd),
        n_(n),
        width_(width),
        stride_(stride) {}

  void run(int32_t* out) const {
    auto row = [&](int p) { return out + static_cast<size_t>(p) * stride_; };
    if (n_ == 1 && !hasStart_ && !hasEnd_) {
      std::copy_n(lowAt(0), width_, out);
      return;
    }
    for (int p = 0; p < n_; p += 2) evenInto(p / 2, row(p));
    std::vector<int32_t> extra;
    for (int p = 1; p < n_; p += 2) {
      const int i = p / 2;
      const int32_t* next = p + 1 < n_ ? row(p + 1) : row(p - 1);  // mirrored without a neighbour
      if (p + 1 >= n_ && hasEnd_) {
        // The even sample after the last output, from the extra coefficients.
        extra.resize(static_cast<size_t>(width_));
        evenInto(i + 1, extra.data());
        next = extra.data();
      }
      const int32_t* h = highAt(i);
      const int32_t* before = row(p - 1);
      int32_t* o = row(p);
      for (int c = 0; c < width_; ++c) o[c] = h[c] + ((before[c] + next[c]) >> 1);
    }
  }

 private:
  const int32_t* lowAt(int i) const {
    if (i >= lowCount_) throw std::runtime_error("CRX inverse needs a low-pass coefficient beyond the band");
    return low_ + static_cast<size_t>(i) * stride_;
  }
  const int32_t* highAt(int i) const {
    const int ownHigh = hasStart_ ? highCount_ - 1 : highCount_;
    if (i < 0 && !hasStart_) return highAt(0);  // mirrored start
    // Mirrored end: for an odd signal length the last high-pass value repeats.
    if (i >= ownHigh && !hasEnd_) return highAt(ownHigh - 1);
    const int index = hasStart_ ? i + 1 : i;
    if (index < 0 || index >= highCount_)
      throw std::runtime_error("CRX inverse needs a high-pass coefficient beyond the band");
    return high_ + static_cast<size_t>(index) * stride_;
  }
  void evenInto(int i, int32_t* out) const {
    const int32_t* l = lowAt(i);
    const int32_t* before = highAt(i - 1);
    const int32_t* after = highAt(i);
    for (int c = 0; c < width_; ++c) out[c] = l[c] - ((before[c] + after[c] + 2) >> 2);
  }

  const int32_t* low_;
  int lowCount_;
  const int32_t* high_;
  int highCount_;
  bool hasStart_;
  bool hasEnd_;
  int n_;
  int width_;
  size_t stride_;
};

struct Plain {
  int rows = 0;
  int cols = 0;
  std::vector<int32_t> v;
};

Plain inverseLevel(const Plain& ll, const CrxBand& hl, const CrxBand& lh, const CrxBand& hh, uint8_t neighbours,
                   int outCols, int outRows) {
  const bool left = neighbours & kCrxNeighbourLeft, right = neighbours & kCrxNeighbourRight;
  const bool above = neighbours & kCrxNeighbourAbove, below = neighbours & kCrxNeighbourBelow;
  if (ll.rows != hl.geometry.rows || lh.geometry.rows != hh.geometry.rows)
    throw std::runtime_error("CRX bands of one level disagree in height");
  Plain lowRows{ll.rows, outCols, std::vector<int32_t>(static_cast<size_t>(ll.rows) * outCols)};
  Plain highRows{lh.geometry.rows, outCols, std::vector<int32_t>(static_cast<size_t>(lh.geometry.rows) * outCols)};
  for (int r = 0; r < ll.rows; ++r)
    InverseLine(&ll.v[static_cast<size_t>(r) * ll.cols], ll.cols, &hl.values[static_cast<size_t>(r) * hl.geometry.cols],
                hl.geometry.cols, left, right, outCols)
        .run(&lowRows.v[static_cast<size_t>(r) * outCols]);
  for (int r = 0; r < lh.geometry.rows; ++r)
    InverseLine(&lh.values[static_cast<size_t>(r) * lh.geometry.cols], lh.geometry.cols,
                &hh.values[static_cast<size_t>(r) * hh.geometry.cols], hh.geometry.cols, left, right, outCols)
        .run(&highRows.v[static_cast<size_t>(r) * outCols]);

  Plain out{outRows, outCols, std::vector<int32_t>(static_cast<size_t>(outRows) * outCols)};
  InverseLine(lowRows.v.data(), lowRows.rows, highRows.v.data(), highRows.rows, above, below, outRows, outCols,
              static_cast<size_t>(outCols))
      .run(out.v.data());
  return out;
}

}  // namespace

std::vector<CrxBandGeometry> crxBandGeometry(int width, int height, int levels, uint8_t neighbours) {
  std::vector<CrxBandGeometry> bands(static_cast<size_t>(3 * levels + 1));
  if (levels == 0) {
    bands[0].cols = width;
    bands[0].rows = height;
    return bands;
  }
  const int* widthExtras = kCrxExtraCoefficients[levels - 1][width % 8];
  const int* heightExtras = kCrxExtraCoefficients[levels - 1][height % 8];
  const int left = (neighbours & kCrxNeighbourLeft) ? 1 : 0;
  const int above = (neighbours & kCrxNeighbourAbove) ? 1 : 0;
  const bool right = neighbours & kCrxNeighbourRight;
  const bool below = neighbours & kCrxNeighbourBelow;
  int w = width;
  int h = height;
  for (int m = 0; m < levels; ++m) {
    const int rightHigh = right ? widthExtras[2 * m] : 0;
    const int rightLow = right ? widthExtras[2 * m + 1] : 0;
    const int bottomHigh = below ? heightExtras[2 * m] : 0;
    const int bottomLow = below ? heightExtras[2 * m + 1] : 0;
    const int halfW = (w + 1) / 2;
    const int halfH = (h + 1) / 2;
    const int hh = 3 * (levels - m);
    bands[hh] = {w / 2 + left + rightHigh, h / 2 + above + bottomHigh, left, rightHigh, above, bottomHigh, 2 - m};
    bands[hh - 1] = {halfW + rightLow, h / 2 + above + bottomHigh, 0, rightLow, above, bottomHigh, 2 - m};
    bands[hh - 2] = {w / 2 + left + rightHigh, halfH + bottomLow, left, rightHigh, 0, bottomLow, 2 - m};
    w = halfW;
    h = halfH;
  }
  const int extraRight = right ? widthExtras[2 * levels - 1] : 0;
  const int extraBelow = below ? heightExtras[2 * levels - 1] : 0;
  bands[0] = {w + extraRight, h + extraBelow, 0, extraRight, 0, extraBelow, 3 - levels};
  return bands;
}

std::vector<CrxBand> crxForwardWavelet(const int32_t* plane, int planeCols, int planeRows, const CrxTileRect& tile,
                                       int levels) {
  const std::vector<CrxBandGeometry> geometry = crxBandGeometry(tile.width, tile.height, levels, tile.neighbours);
  if (levels == 0) {
    // Without levels the only band is the tile itself.
    CrxBand band{geometry[0], std::vector<int32_t>(static_cast<size_t>(tile.width) * tile.height)};
    for (int r = 0; r < tile.height; ++r)
      std::copy_n(plane + static_cast<size_t>(tile.y + r) * planeCols + tile.x, tile.width,
                  band.values.data() + static_cast<size_t>(r) * tile.width);
    return {std::move(band)};
  }
  const int x0 = std::max(0, tile.x - kWindowMargin);
  const int x1 = std::min(planeCols, tile.x + tile.width + kWindowMargin);
  const int y0 = std::max(0, tile.y - kWindowMargin);
  const int y1 = std::min(planeRows, tile.y + tile.height + kWindowMargin);
  Grid g{y1 - y0, x1 - x0, y0 - tile.y, x0 - tile.x, {}};
  g.v.resize(static_cast<size_t>(g.rows) * g.cols);
  for (int r = 0; r < g.rows; ++r) std::copy_n(plane + static_cast<size_t>(y0 + r) * planeCols + x0, g.cols, g.row(r));

  std::vector<CrxBand> bands(geometry.size());
  for (int m = 0; m < levels; ++m) {
    Split split = forwardLevel(g);
    const int hh = 3 * (levels - m);
    bands[hh] = extractBand(split.hh, geometry[hh]);
    bands[hh - 1] = extractBand(split.lh, geometry[hh - 1]);
    bands[hh - 2] = extractBand(split.hl, geometry[hh - 2]);
    g = std::move(split.ll);
  }
  bands[0] = extractBand(g, geometry[0]);
  return bands;
}

std::vector<int32_t> crxInverseWavelet(const std::vector<CrxBand>& bands, const CrxTileRect& tile, int levels) {
  if (bands.size() != static_cast<size_t>(3 * levels + 1)) throw std::invalid_argument("CRX band count mismatch");
  Plain current{bands[0].geometry.rows, bands[0].geometry.cols, bands[0].values};
  if (levels == 0) return current.v;
  for (int n = 0; n < levels; ++n) {
    const bool finest = n == levels - 1;
    // A coarser level produces the low-pass input of the next finer one,
    // which is as large as that level's low-horizontal band.
    const int outCols = finest ? tile.width : bands[3 * (n + 1) + 2].geometry.cols;
    const int outRows = finest ? tile.height : bands[3 * (n + 1) + 1].geometry.rows;
    current =
        inverseLevel(current, bands[3 * n + 1], bands[3 * n + 2], bands[3 * n + 3], tile.neighbours, outCols, outRows);
  }
  return current.v;
}

}  // namespace forge
