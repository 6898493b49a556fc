#include "decoders/crx_line_decoder.h"

#include <algorithm>
#include <cstring>

#include "twindle/cpu_clones.h"

namespace {

// Run-mode tables indexed by the run state: J, and JS = 2^J.
constexpr int32_t kRunBits[32] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,  2,  3,  3,  3,  3,
                                  4, 4, 5, 5, 6, 6, 7, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr int32_t kRunLengths[32] = {1,  1,  1,  1,  2,  2,  2,   2,   4,   4,   4,    4,    8,    8,    8,     8,
                                     16, 16, 32, 32, 64, 64, 128, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768};

constexpr uint32_t kBandEscapeLimit = 41;
constexpr int kBandEscapeBits = 21;
constexpr int kMaxBandK = 15;

// Wrapping arithmetic: damaged data may drive sums anywhere, and must not make
// the decoder's behaviour undefined. Valid data never wraps.
inline int32_t wrapAdd(int32_t a, int32_t b) {
  return int32_t(uint32_t(a) + uint32_t(b));
}
inline int32_t wrapSub(int32_t a, int32_t b) {
  return int32_t(uint32_t(a) - uint32_t(b));
}
inline uint32_t magnitude(int32_t v) {
  return v < 0 ? 0u - uint32_t(v) : uint32_t(v);
}

inline uint32_t readCode(CrxBitstream& bs, int k) {
  return crxRiceCode<kBandEscapeLimit, kBandEscapeBits>(bs, k);
}

inline int cappedK(int k, uint32_t code) {
  return std::min(crxPredictK(k, code), kMaxBandK);
}

// Thresholds of the look-ahead parameter update for each k: below `fall` k
// falls, above `riseAbove` and above `riseTwiceAbove` it rises (see
// lookAheadK). A rise that would pass the largest k has the threshold no sum
// exceeds, so the update needs no cap. One array per threshold: k indexes
// them directly, with no multiplication on the way from one k to the next.
struct LookAheadSteps {
  uint32_t fall[kMaxBandK + 1];
  uint32_t riseAbove[kMaxBandK + 1];
  uint32_t riseTwiceAbove[kMaxBandK + 1];
};
constexpr uint32_t kNeverAbove = 0xFFFFFFFFu;
constexpr LookAheadSteps lookAheadSteps() {
  LookAheadSteps steps{};
  for (int k = 0; k <= kMaxBandK; ++k) {
    steps.fall[k] = (1u << k) & ~1u;
    steps.riseAbove[k] = k + 1 <= kMaxBandK ? (6u << k) - 1 : kNeverAbove;
    steps.riseTwiceAbove[k] = k + 2 <= kMaxBandK ? (12u << k) - 1 : kNeverAbove;
  }
  return steps;
}
constexpr LookAheadSteps kLookAheadSteps = lookAheadSteps();

// Parameter update that looks ahead at the step between the two values above:
// cappedK(k, (code + |2 * step|) >> 1) for 0 <= k <= 15, with the halving
// and the cap folded into thresholds read from a table: fewer instructions in
// the chain from one k to the next. k is pointer-wide, so it indexes the
// table without a widening step.
inline intptr_t lookAheadK(intptr_t k, uint32_t code, int32_t aboveRight, int32_t above) {
  const uint32_t sum = code + magnitude(int32_t(uint32_t(wrapSub(aboveRight, above)) * 2u));
  const intptr_t rises =
      intptr_t(sum > kLookAheadSteps.riseAbove[k]) + intptr_t(sum > kLookAheadSteps.riseTwiceAbove[k]);
  return k + (rises - intptr_t(sum < kLookAheadSteps.fall[k]));
}

// Near-lossless symbol: the signed value scaled by the rounding step.
inline int32_t roundedDelta(int32_t mask, int32_t s) {
  return int32_t(uint32_t(mask) * 2u * uint32_t(s) + uint32_t(s >> 31));
}

inline int roundedLookAheadK(const CrxBandParam* p, int k, uint32_t code, int32_t aboveRight, int32_t above) {
  int64_t q;
  if (aboveRight > above)
    q = (int64_t(aboveRight) - above + p->roundingMask - 1) >> p->roundingBits;
  else
    q = -((int64_t(above) - aboveRight + p->roundingMask) >> p->roundingBits);
  const uint32_t twiceQ = uint32_t(2 * (q < 0 ? -q : q));
  return cappedK(k, (code + twiceQ) >> 1);
}

// Length of a run of repeated values, `remaining` >= 2 counting the current
// one: 0 for no run, -1 when the coded run passes the end of the line.
int32_t runLength(CrxBandParam* p, int32_t remaining) {
  CrxBitstream& bs = p->bitStream;
  if (!bs.bits(1)) return 0;
  int32_t n = 1;
  while (bs.bits(1)) {
    n += kRunLengths[p->runState];
    if (n > remaining) {
      n = remaining;
      break;
    }
    if (p->runState < 31) ++p->runState;
    if (n == remaining) break;
  }
  if (n < remaining) {
    if (kRunBits[p->runState]) n += int32_t(bs.bits(kRunBits[p->runState]));
    if (p->runState > 0) --p->runState;
    if (n > remaining) return -1;
  }
  return n;
}

}  // namespace

int crxDecodeTopLine(CrxBandParam* p) {
  CrxBitstream& bs = p->bitStream;
  int32_t* cur = p->lineCurrent;
  const int32_t cols = p->cols;
  int k = p->riceK;
  cur[0] = 0;
  int32_t j = 1;
  while (j < cols) {
    int32_t prediction;
    if (cur[j - 1] != 0) {
      prediction = cur[j - 1];
    } else {
      const int32_t n = runLength(p, cols - j + 1);
      if (n < 0) return -1;
      for (int32_t i = 0; i < n; ++i) cur[j + i] = cur[j - 1];
      j += n;
      if (j > cols) break;
      prediction = 0;
    }
    const uint32_t code = readCode(bs, k);
    cur[j] = wrapAdd(prediction, crxSigned(code));
    k = cappedK(k, code);
    ++j;
  }
  if (j == cols) {
    const uint32_t code = readCode(bs, k);
    cur[j] = wrapAdd(cur[j - 1], crxSigned(code));
    k = cappedK(k, code);
  }
  cur[cols + 1] = wrapAdd(cur[cols], 1);
  p->riceK = k;
  return 0;
}

int crxDecodeTopLineRounded(CrxBandParam* p) {
  CrxBitstream& bs = p->bitStream;
  int32_t* cur = p->lineCurrent;
  const int32_t cols = p->cols;
  const int32_t mask = p->roundingMask;
  int k = p->riceK;
  cur[0] = 0;
  int32_t j = 1;
  while (j < cols) {
    int32_t prediction;
    if (magnitude(cur[j - 1]) > uint32_t(mask)) {
      prediction = cur[j - 1];
    } else {
      const int32_t n = runLength(p, cols - j + 1);
      if (n < 0) return -1;
      for (int32_t i = 0; i < n; ++i) cur[j + i] = cur[j - 1];
      j += n;
      if (j > cols) break;
      prediction = 0;
    }
    const uint32_t code = readCode(bs, k);
    cur[j] = wrapAdd(prediction, roundedDelta(mask, crxSigned(code)));
    k = cappedK(k, code);
    ++j;
  }
  if (j == cols) {
    // The last value adds to what its slot holds: zero on the top line.
    const uint32_t code = readCode(bs, k);
    cur[j] = wrapAdd(cur[j], roundedDelta(mask, crxSigned(code)));
    k = cappedK(k, code);
  }
  cur[cols + 1] = wrapAdd(cur[cols], 1);
  p->riceK = k;
  return 0;
}

int crxDecodeTopLineNoRefPrevLine(CrxBandParam* p) {
  CrxBitstream& bs = p->bitStream;
  int32_t* cur = p->lineCurrent;
  int32_t* kLine = p->kLine;
  const int32_t cols = p->cols;
  int k = p->riceK;
  p->lineAbove[0] = cur[0] = 0;
  int32_t j = 1;
  while (j < cols) {
    if (cur[j - 1] != 0) {
      const uint32_t code = readCode(bs, k);
      cur[j] = crxSigned(code);
      k = cappedK(k, code);
    } else {
      const int32_t n = runLength(p, cols - j + 1);
      if (n < 0) return -1;
      for (int32_t i = 0; i < n; ++i) {
        cur[j + i] = 0;
        kLine[j - 1 + i] = 0;
      }
      j += n;
      if (j > cols) break;
      // A value after a run is never zero: code 0 means -1.
      const uint32_t code = readCode(bs, k);
      cur[j] = crxSigned(code + 1);
      k = cappedK(k, code);
    }
    kLine[j - 1] = k;
    ++j;
  }
  if (j == cols) {
    const uint32_t code = readCode(bs, k);
    cur[j] = crxSigned(code);
    k = cappedK(k, code);
    kLine[j - 1] = k;
  }
  cur[cols + 1] = 0;
  p->riceK = k;
  return 0;
}

namespace {

// Where a run in crxDecodeLine leaves the line: the next column to decode
// (-1 when the run overshoots), the value left of it and the Rice parameter.
struct RunEnd {
  int32_t column;
  int32_t left;
  int k;
};

// The run that starts at column j of crxDecodeLine and the value after it. Out
// of the line loop and answering by value: the loop's state stays in registers.
__attribute__((noinline)) RunEnd decodeRun(CrxBandParam* p, int32_t j, int32_t left, int k) {
  const int32_t* above = p->lineAbove;
  int32_t* cur = p->lineCurrent;
  const int32_t cols = p->cols;
  const int32_t n = runLength(p, cols - j + 1);
  if (n < 0) return {-1, left, k};
  for (int32_t i = 0; i < n; ++i) cur[j + i] = left;
  j += n;
  if (j <= cols) {
    const uint32_t code = readCode(p->bitStream, k);
    left = wrapAdd(above[j], crxSigned(code));
    cur[j] = left;
    k = j < cols ? int(lookAheadK(k, code, above[j + 1], above[j])) : cappedK(k, code);
    ++j;
  }
  return {j, left, k};
}

}  // namespace

TWINDLE_CPU_CLONES int crxDecodeLine(CrxBandParam* p) {
  CrxBitCursor bits(p->bitStream);
  int32_t* cur = p->lineCurrent;
  const int32_t* above = p->lineAbove;
  const int32_t cols = p->cols;
  intptr_t k = p->riceK;
  // Pointers to column j of both lines walk along instead of an index, and
  // the left neighbour travels in a register: registers are short here.
  int32_t left = above[1];
  cur[0] = left;
  const int32_t* a = above + 1;
  int32_t* c = cur + 1;
  const int32_t* const lastColumn = above + cols;
  while (a < lastColumn) {
    const int32_t aboveHere = a[0];
    const int32_t aboveRight = a[1];
    if (left != aboveHere || left != aboveRight) {
      const uint32_t code = bits.riceCode<kBandEscapeLimit, kBandEscapeBits>(k);
      left = wrapAdd(crxMedianPredict(left, aboveHere, a[-1]), crxSigned(code));
      *c++ = left;
      ++a;
      k = lookAheadK(k, code, aboveRight, aboveHere);
    } else {
      bits.store();
      const RunEnd run = decodeRun(p, int32_t(a - above), left, int(k));
      if (run.column < 0) return -1;
      left = run.left;
      k = run.k;
      a = above + run.column;
      c = cur + run.column;
      bits.load();
    }
  }
  const int32_t j = int32_t(a - above);
  if (j == cols) {
    const uint32_t code = bits.riceCode<kBandEscapeLimit, kBandEscapeBits>(k);
    cur[j] = wrapAdd(crxMedianPredict(cur[j - 1], above[j], above[j - 1]), crxSigned(code));
    k = cappedK(int(k), code);
  }
  bits.store();
  cur[cols + 1] = wrapAdd(cur[cols], 1);
  p->riceK = int32_t(k);
  return 0;
}

int crxDecodeLineRounded(CrxBandParam* p) {
  CrxBitstream& bs = p->bitStream;
  int32_t* cur = p->lineCurrent;
  int32_t* above = p->lineAbove;
  const int32_t cols = p->cols;
  const int32_t mask = p->roundingMask;
  int k = p->riceK;
  above[0] = cur[0] = above[1];
  // Set while the step between the two values above the current position
  // exceeds the rounding step.
  bool steepAbove = false;
  int32_t j = 1;
  while (j < cols) {
    const int32_t left = cur[j - 1];
    const bool steepAhead = magnitude(wrapSub(above[j + 1], above[j])) > uint32_t(mask);
    if (steepAhead || steepAbove || magnitude(wrapSub(above[j - 1], left)) > uint32_t(mask)) {
      const uint32_t code = readCode(bs, k);
      cur[j] = wrapAdd(crxMedianPredict(left, above[j], above[j - 1]), roundedDelta(mask, crxSigned(code)));
      k = roundedLookAheadK(p, k, code, above[j + 1], above[j]);
      steepAbove = steepAhead;
      ++j;
    } else {
      const int32_t n = runLength(p, cols - j + 1);
      if (n < 0) return -1;
      for (int32_t i = 0; i < n; ++i) cur[j + i] = left;
      j += n;
      if (j < cols) {
        const uint32_t code = readCode(bs, k);
        cur[j] = wrapAdd(above[j], roundedDelta(mask, crxSigned(code)));
        k = roundedLookAheadK(p, k, code, above[j + 1], above[j]);
        steepAbove = magnitude(wrapSub(above[j + 1], above[j])) > uint32_t(mask);
        ++j;
      } else if (j == cols) {
        const uint32_t code = readCode(bs, k);
        cur[j] = wrapAdd(above[j], roundedDelta(mask, crxSigned(code)));
        k = cappedK(k, code);
        ++j;
      }
    }
  }
  if (j == cols) {
    const uint32_t code = readCode(bs, k);
    cur[j] = wrapAdd(crxMedianPredict(cur[j - 1], above[j], above[j - 1]), roundedDelta(mask, crxSigned(code)));
    k = cappedK(k, code);
  }
  cur[cols + 1] = wrapAdd(cur[cols], 1);
  p->riceK = k;
  return 0;
}

int crxDecodeLineNoRefPrevLine(CrxBandParam* p) {
  CrxBitstream& bs = p->bitStream;
  int32_t* cur = p->lineCurrent;
  const int32_t* above = p->lineAbove;
  int32_t* kLine = p->kLine;
  const int32_t cols = p->cols;
  int k = p->riceK;
  // Uncapped update, raised by one when the line above needed a larger k here.
  auto correctedK = [&](int kk, uint32_t code, int32_t i) {
    kk = crxPredictK(kk, code);
    return kLine[i + 1] - kk > 1 ? kk + 1 : std::min(kk, kMaxBandK);
  };
  int32_t i = 0;
  while (i < cols - 1) {
    if (above[i + 1] != 0 || above[i + 2] != 0 || cur[i] != 0) {
      const uint32_t code = readCode(bs, k);
      cur[i + 1] = crxSigned(code);
      k = correctedK(k, code, i);
      kLine[i] = k;
      ++i;
    } else {
      const int32_t n = runLength(p, cols - i);
      if (n < 0) return -1;
      for (int32_t t = 0; t < n; ++t) {
        cur[i + 1 + t] = 0;
        kLine[i + t] = 0;
      }
      i += n;
      if (i <= cols - 1) {
        const uint32_t code = readCode(bs, k);
        cur[i + 1] = crxSigned(code + 1);
        k = i == cols - 1 ? cappedK(k, code) : correctedK(k, code, i);
        kLine[i] = k;
        ++i;
      }
    }
  }
  if (i == cols - 1) {
    const uint32_t code = readCode(bs, k);
    cur[i + 1] = crxSigned(code);
    k = cappedK(k, code);
    kLine[i] = k;
  }
  p->riceK = k;
  return 0;
}

int crxDecodeLine(CrxBandParam* param, int32_t* out) {
  if (!out) return -1;
  const int32_t* line = crxDecodeLineInPlace(param);
  if (!line) return -1;
  std::memcpy(out, line, size_t(param->cols) * sizeof(int32_t));
  return 0;
}

const int32_t* crxDecodeLineInPlace(CrxBandParam* param) {
  if (!param || !param->lineStore) return nullptr;
  if (param->linesDone >= param->rows) return nullptr;
  int result;
  if (param->linesDone == 0) {
    param->runState = 0;
    param->riceK = 0;
    param->lineAbove = param->lineStore;
    param->lineCurrent = param->lineStore + param->cols + 2;
    if (param->partialCoding) {
      if (param->roundingMask <= 0) {
        result = crxDecodeTopLine(param);
      } else {
        param->roundingBits = 0;
        for (int32_t m = param->roundingMask; m; m >>= 1) ++param->roundingBits;
        result = crxDecodeTopLineRounded(param);
      }
    } else {
      param->kLine = param->kStore;
      result = crxDecodeTopLineNoRefPrevLine(param);
    }
  } else {
    std::swap(param->lineAbove, param->lineCurrent);
    if (param->partialCoding) {
      result = param->roundingMask <= 0 ? crxDecodeLine(param) : crxDecodeLineRounded(param);
    } else {
      param->kLine = param->kStore;
      result = crxDecodeLineNoRefPrevLine(param);
    }
  }
  if (result != 0 || param->bitStream.exhausted) return nullptr;
  ++param->linesDone;
  return param->lineCurrent + 1;
}
