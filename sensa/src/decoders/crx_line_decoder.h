#pragma once

// Line decoders of CRX subbands: adaptive Golomb-Rice codes with a run mode,
// predicted from the line above (partial coding) or coded without prediction
// with per-column Rice parameters carried from line to line.

#include <cstdint>

#include "decoders/crx_bitstream.h"

struct CrxBandParam {
  CrxBitstream bitStream;
  int32_t cols = 0, rows = 0;
  int32_t roundingMask = 0;  // 0 exact; 1, 2 or 4 near-lossless
  int32_t roundingBits = 0;  // bit length of roundingMask
  int32_t linesDone = 0;
  int32_t* lineAbove = nullptr;  // cols + 2 entries: left guard, values, right guard
  int32_t* lineCurrent = nullptr;
  int32_t* kLine = nullptr;
  int32_t runState = 0;
  int32_t riceK = 0;
  int32_t* lineStore = nullptr;  // 2 * (cols + 2), zero-filled before the first line
  int32_t* kStore = nullptr;     // cols, only without partial coding
  bool partialCoding = false;
};

// Decodes the next line of the band into `out` (cols values): 0, or -1 when
// the state or output is missing, the band has no line left, a run overshoots
// the line, or the band's data ran out inside a code.
int crxDecodeLine(CrxBandParam* param, int32_t* out);
// The same, leaving the line in the band's own buffer: a pointer to its cols
// values, valid until the next line is decoded, or null on failure.
const int32_t* crxDecodeLineInPlace(CrxBandParam* param);

// The six line decoders; `crxDecodeLine` picks one per line. Each returns 0 or -1.
int crxDecodeTopLine(CrxBandParam* param);
int crxDecodeTopLineRounded(CrxBandParam* param);
int crxDecodeTopLineNoRefPrevLine(CrxBandParam* param);
int crxDecodeLine(CrxBandParam* param);
int crxDecodeLineRounded(CrxBandParam* param);
int crxDecodeLineNoRefPrevLine(CrxBandParam* param);

// Median (gradient-adjusted) prediction from left, above and above-left:
// left + above - aboveLeft limited to the range of left and above.
inline int32_t crxMedianPredict(int32_t left, int32_t above, int32_t aboveLeft) {
  const int32_t gradient = int32_t(uint32_t(left) + uint32_t(above) - uint32_t(aboveLeft));
  const int32_t low = left < above ? left : above;
  const int32_t high = left < above ? above : left;
  return gradient < low ? low : (gradient > high ? high : gradient);
}
