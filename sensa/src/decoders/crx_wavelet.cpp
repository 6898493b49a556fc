#include "decoders/crx_wavelet.h"

#include <cstring>

#include "decoders/crx_quant.h"

namespace {

// Lifting in 64 bits: damaged coefficients may be anywhere in 32 bits, and the
// sums must not overflow. Valid data fits 32 bits throughout.
inline int32_t liftEven(int32_t low, int32_t highBefore, int32_t highAfter) {
  return int32_t(int64_t(low) - ((int64_t(highBefore) + highAfter + 2) >> 2));
}
inline int32_t liftOdd(int32_t high, int32_t evenBefore, int32_t evenAfter) {
  return int32_t(int64_t(high) + ((int64_t(evenBefore) + evenAfter) >> 1));
}

int32_t* decodeBandLine(CrxSubband* band, const CrxQStep* qStep) {
  return crxDecodeLineWithIQuantization(band, qStep) == 0 ? band->lineBuffer : nullptr;
}

const int32_t* lowInput(CrxPlaneWavelet* w, int32_t n) {
  if (n == 0) return decodeBandLine(w->band0, w->band0Step);
  return crxIdwt53FilterGetLine(w, n - 1);
}

// Low-pass row: the lower level's output (or band 0) with band 3n + 1.
bool readLowRow(CrxPlaneWavelet* w, int32_t n) {
  CrxWaveletTransform& t = w->level[n];
  if (t.lowRead >= t.lowRows) return false;
  const int32_t* low = lowInput(w, n);
  const int32_t* high = low ? decodeBandLine(t.lowHighBand, t.qStep) : nullptr;
  if (!high) return false;
  crxHorizontal53(low, t.lowCols, high, t.highCols, t.leftNeighbour, t.rightNeighbour, t.lowRow, t.outCols);
  ++t.lowRead;
  return true;
}

// High-pass row (bands 3n + 2 and 3n + 3) into `out`.
bool readHighRow(CrxWaveletTransform& t, int32_t* out) {
  const int32_t* low = decodeBandLine(t.highLowBand, t.qStep);
  const int32_t* high = low ? decodeBandLine(t.highHighBand, t.qStep) : nullptr;
  if (!high) return false;
  crxHorizontal53(low, t.lowCols, high, t.highCols, t.leftNeighbour, t.rightNeighbour, out, t.outCols);
  ++t.highRead;
  return true;
}

// The next high-pass row, or the last one again past the band's end (the
// symmetric extension at a tile edge without a neighbour).
int32_t* nextHighRow(CrxWaveletTransform& t) {
  if (t.highRead >= t.highRows) return t.highCurrent;
  int32_t* out = t.highCurrent == t.highRows2[0] ? t.highRows2[1] : t.highRows2[0];
  return readHighRow(t, out) ? out : nullptr;
}

}  // namespace

void crxHorizontal53(const int32_t* low, int32_t lowCount, const int32_t* high, int32_t highCount, bool leftNeighbour,
                     bool rightNeighbour, int32_t* out, int32_t outCount) {
  if (outCount <= 0) return;
  if (outCount == 1 || highCount - (leftNeighbour ? 1 : 0) <= 0) {
    for (int32_t i = 0; i < outCount; ++i) out[i] = low[i < lowCount ? i : lowCount - 1];
    return;
  }
  // With a left neighbour its coefficient leads the band; without one the
  // symmetric extension repeats the first coefficient: high[0] either way.
  const int32_t before = high[0];
  const int32_t* h = high + (leftNeighbour ? 1 : 0);
  const int32_t hCount = highCount - (leftNeighbour ? 1 : 0);
  int32_t even = liftEven(low[0], before, h[0]);
  out[0] = even;
  // Interior: every coefficient the step needs exists.
  int32_t i = 0;
  for (; 2 * i + 2 < outCount && i + 1 < lowCount && i + 1 < hCount; ++i) {
    const int32_t next = liftEven(low[i + 1], h[i], h[i + 1]);
    out[2 * i + 1] = liftOdd(h[i], even, next);
    out[2 * i + 2] = next;
    even = next;
  }
  // Tail: symmetric extension where the tile has no right neighbour (or the
  // band runs short); a neighbour's extra coefficients complete the last steps.
  for (; 2 * i + 1 < outCount; ++i) {
    const int32_t hi = h[i < hCount ? i : hCount - 1];
    const bool haveNext = (2 * i + 2 < outCount || rightNeighbour) && i + 1 < lowCount;
    if (haveNext) {
      const int32_t hNext = h[i + 1 < hCount ? i + 1 : hCount - 1];
      const int32_t next = liftEven(low[i + 1], hi, hNext);
      out[2 * i + 1] = liftOdd(hi, even, next);
      if (2 * i + 2 < outCount) out[2 * i + 2] = next;
      even = next;
    } else {
      out[2 * i + 1] = int32_t(int64_t(hi) + even);
    }
  }
}

void crxIdwt53FilterSetup(CrxPlaneWavelet* wavelet, CrxPlaneComp* plane, const CrxTile* tile, int32_t levels,
                          int32_t* lines, int32_t maxCols) {
  wavelet->levels = levels;
  wavelet->band0 = &plane->bands[0];
  wavelet->band0Step = tile->qStepLevels ? &tile->qStepLevels[0] : nullptr;
  for (int32_t n = 0; n < levels; ++n) {
    CrxWaveletTransform& t = wavelet->level[n];
    t = CrxWaveletTransform();
    t.lowHighBand = &plane->bands[3 * n + 1];
    t.highLowBand = &plane->bands[3 * n + 2];
    t.highHighBand = &plane->bands[3 * n + 3];
    t.qStep = tile->qStepLevels ? &tile->qStepLevels[n] : nullptr;
    t.lowCols = t.highLowBand->bandCols;
    t.highCols = t.lowHighBand->bandCols;
    t.lowRows = t.lowHighBand->bandRows;
    t.highRows = t.highLowBand->bandRows;
    if (n + 1 < levels) {
      t.outCols = plane->bands[3 * (n + 1) + 2].bandCols;
      t.outRows = plane->bands[3 * (n + 1) + 1].bandRows;
    } else {
      t.outCols = tile->pixelsAcross;
      t.outRows = tile->pixelsDown;
    }
    t.leftNeighbour = tile->neighbourFlags & kCrxLeft;
    t.rightNeighbour = tile->neighbourFlags & kCrxRight;
    t.aboveNeighbour = tile->neighbourFlags & kCrxAbove;
    t.belowNeighbour = tile->neighbourFlags & kCrxBelow;
    int32_t* base = lines + size_t(n) * kCrxWaveletLinesPerLevel * maxCols;
    t.lowRow = base;
    t.highRows2[0] = base + maxCols;
    t.highRows2[1] = base + 2 * size_t(maxCols);
    t.evenRows[0] = base + 3 * size_t(maxCols);
    t.evenRows[1] = base + 4 * size_t(maxCols);
    t.oddRow = base + 5 * size_t(maxCols);
  }
}

int crxIdwt53FilterInitialize(CrxPlaneWavelet* wavelet) {
  for (int32_t n = 0; n < wavelet->levels; ++n) {
    CrxWaveletTransform& t = wavelet->level[n];
    // The row above the tile's first high-pass row comes from the band's
    // extra row when a tile lies above, else by symmetry from that row itself.
    const int32_t* before = nullptr;
    if (t.aboveNeighbour) {
      if (!readHighRow(t, t.highRows2[1])) return -1;
      before = t.highRows2[1];
    }
    if (!readLowRow(wavelet, n)) return -1;
    if (t.highRead < t.highRows) {
      if (!readHighRow(t, t.highRows2[0])) return -1;
    } else {
      // A single row: no high-pass data, the low-pass row is the output.
      std::memset(t.highRows2[0], 0, size_t(t.outCols) * sizeof(int32_t));
    }
    t.highCurrent = t.highRows2[0];
    if (!before) before = t.highCurrent;
    t.evenRow = t.evenRows[0];
    for (int32_t c = 0; c < t.outCols; ++c) t.evenRow[c] = liftEven(t.lowRow[c], before[c], t.highCurrent[c]);
    t.rowsOut = 0;
  }
  return 0;
}

const int32_t* crxIdwt53FilterGetLine(CrxPlaneWavelet* wavelet, int32_t n) {
  CrxWaveletTransform& t = wavelet->level[n];
  if (t.rowsOut >= t.outRows) return nullptr;
  if ((t.rowsOut & 1) == 0) {
    ++t.rowsOut;
    return t.evenRow;
  }
  const int32_t cols = t.outCols;
  const bool haveNext = (t.rowsOut + 1 < t.outRows || t.belowNeighbour) && t.lowRead < t.lowRows;
  if (haveNext) {
    if (!readLowRow(wavelet, n)) return nullptr;
    int32_t* highNext = nextHighRow(t);
    if (!highNext) return nullptr;
    int32_t* nextEven = t.evenRow == t.evenRows[0] ? t.evenRows[1] : t.evenRows[0];
    const int32_t* high = t.highCurrent;
    for (int32_t c = 0; c < cols; ++c) {
      nextEven[c] = liftEven(t.lowRow[c], high[c], highNext[c]);
      t.oddRow[c] = liftOdd(high[c], t.evenRow[c], nextEven[c]);
    }
    t.evenRow = nextEven;
    t.highCurrent = highNext;
  } else {
    for (int32_t c = 0; c < cols; ++c) t.oddRow[c] = int32_t(int64_t(t.highCurrent[c]) + t.evenRow[c]);
  }
  ++t.rowsOut;
  return t.oddRow;
}
