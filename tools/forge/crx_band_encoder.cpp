/*
 * Encodes one CRX band of integer values, one line per call, into an adaptive variable-length bit
 * stream. Two line buffers of cols + 2 entries, with guards at index 0 and cols + 1, are swapped
 * on every line so lineAbove_ holds the previous row. With partial coding, values are predicted
 * from neighbours (median or above) and run-length coded where the neighbours agree. Without it,
 * values are coded as they are, with zero runs and a per-column k hint kept in kLine_ from the
 * line above. riceK_ and runState_ carry across lines and reset on the first. encodeLine may be
 * called at most rows times; finish then returns the bytes.
 */
#include "crx_band_encoder.h"

#include "crx_tables.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace forge {

namespace {

// Number of consecutive values from `values[start]` equal to `runValue`, at most `limit`.
int runLengthOf(const int32_t* values, int start, int limit, int32_t runValue) {
  // Never reads beyond limit values, which callers set to the values left on the line.
  int n = 0;
  while (n < limit && values[start + n] == runValue) ++n;
  return n;
}

// Picks the median of left, above and left + above - aboveLeft from two comparisons. Example: left
// 10, above 14, aboveLeft 12 gives index 1, so 12. With left 10, above 20, aboveLeft 5, index 3
// gives 20.
int32_t medianPrediction(int32_t left, int32_t above, int32_t aboveLeft) {
  const int32_t delta = above - aboveLeft;
  const int32_t candidates[4] = {left + delta, left + delta, left, above};
  const int index = (((aboveLeft < left) ^ (delta < 0)) << 1) + ((left < above) ^ (delta < 0));
  return candidates[index];
}

}  // namespace

CrxBandEncoder::CrxBandEncoder(int cols, int rows, bool partialCoding)
    : cols_(cols), rows_(rows), partialCoding_(partialCoding), lineStore_(2 * (static_cast<size_t>(cols) + 2), 0) {
  // The check runs after the members are initialised.
  if (cols < 1 || rows < 1) throw std::invalid_argument("CRX band needs at least one row and column");
  lineAbove_ = lineStore_.data();
  lineCurrent_ = lineStore_.data() + cols + 2;
  // kLine_ is sized only in the no-reference mode, the only mode that reads it.
  if (!partialCoding_) kLine_.assign(static_cast<size_t>(cols), 0);
  // Noisy 14-bit data codes to somewhat over a byte per value.
  bits_.reserve(static_cast<size_t>(cols) * rows * 5 / 4 + 16);
}

// Throws std::logic_error after rows lines. The swap leaves the older line in lineCurrent_, to be
// overwritten.
void CrxBandEncoder::encodeLine(const int32_t* values) {
  if (linesDone_ >= rows_) throw std::logic_error("CRX band has no row left to code");
  if (linesDone_ == 0) {
    runState_ = 0;
    riceK_ = 0;
  } else {
    std::swap(lineAbove_, lineCurrent_);
  }
  if (partialCoding_)
    linesDone_ == 0 ? encodeTopLine(values) : encodeLineWithReference(values);
  else
    linesDone_ == 0 ? encodeTopLineNoReference(values) : encodeLineNoReference(values);
  ++linesDone_;
}

std::vector<uint8_t> CrxBandEncoder::finish() {
  return bits_.finish();
}

// A bare 0 bit means no run. Otherwise it writes 1-bits that each add kCrxRunLengths[runState_]
// and advance the state, then a 0, then the remainder in kCrxRunBits[runState_] bits, and the
// state then steps back by one.
void CrxBandEncoder::putRun(int runLength, int remaining) {
  if (runLength == 0) {
    bits_.putBit(0);
    return;
  }
  bits_.putBit(1);
  int count = 1;
  // A run reaching the line end needs no terminator.
  if (runLength == remaining) {
    // Continue bits until the decoder's count reaches the line end; it
    // stops reading there, so no terminating bit and no suffix follow.
    if (count >= remaining) {
      bits_.putBit(0);
      return;
    }
    while (true) {
      bits_.putBit(1);
      count += kCrxRunLengths[runState_];
      if (count > remaining) return;
      if (runState_ < 31) ++runState_;
      if (count == remaining) return;
    }
  }
  while (runLength - count >= kCrxRunLengths[runState_]) {
    bits_.putBit(1);
    count += kCrxRunLengths[runState_];
    if (runState_ < 31) ++runState_;
  }
  bits_.putBit(0);
  if (kCrxRunBits[runState_] != 0) bits_.putBits(static_cast<uint32_t>(runLength - count), kCrxRunBits[runState_]);
  if (runState_ > 0) --runState_;
}

void CrxBandEncoder::putMedianSymbol(int pos, int32_t value, bool lookAhead) {
  const int32_t prediction = medianPrediction(lineCurrent_[pos - 1], lineAbove_[pos], lineAbove_[pos - 1]);
  const uint32_t code = crxSignedToCode(value - prediction);
  putSymbol(code);
  lineCurrent_[pos] = value;
  uint32_t kCode = code;
  // The look-ahead mixes the gradient of the row above into the k update. Example: code 3 with a
  // neighbour difference of 5 gives (3 + 10) >> 1 = 6.
  if (lookAhead) kCode = (code + static_cast<uint32_t>(std::abs(2 * (lineAbove_[pos + 1] - lineAbove_[pos])))) >> 1;
  riceK_ = crxPredictK(riceK_, kCode, 15);
}

// Predicts from the value directly above. It is used right after a run stops short of the line
// end.
void CrxBandEncoder::putAboveSymbol(int pos, int32_t value, bool lookAhead) {
  const uint32_t code = crxSignedToCode(value - lineAbove_[pos]);
  putSymbol(code);
  lineCurrent_[pos] = value;
  uint32_t kCode = code;
  if (lookAhead) kCode = (code + static_cast<uint32_t>(std::abs(2 * (lineAbove_[pos + 1] - lineAbove_[pos])))) >> 1;
  riceK_ = crxPredictK(riceK_, kCode, 15);
}

// Line positions below are 1-based indices into the line buffers (entry 0 is
// the left guard); values[pos - 1] is the value for buffer position pos.

void CrxBandEncoder::encodeTopLine(const int32_t* values) {
  // With no line above, the prediction is the left value. The zero left guard makes the line open
  // with a run check.
  lineCurrent_[0] = 0;
  int pos = 1;
  int length = cols_;
  for (; length > 1; --length) {
    int32_t prediction = lineCurrent_[pos - 1];
    if (prediction == 0) {
      const int run = runLengthOf(values, pos - 1, length, 0);
      putRun(run, length);
      for (int i = 0; i < run; ++i, ++pos) lineCurrent_[pos] = lineCurrent_[pos - 1];
      length -= run;
      if (length <= 0) break;
      prediction = 0;
    }
    const uint32_t code = crxSignedToCode(values[pos - 1] - prediction);
    putSymbol(code);
    lineCurrent_[pos] = values[pos - 1];
    riceK_ = crxPredictK(riceK_, code, 15);
    ++pos;
  }
  if (length == 1) {
    const uint32_t code = crxSignedToCode(values[pos - 1] - lineCurrent_[pos - 1]);
    putSymbol(code);
    lineCurrent_[pos] = values[pos - 1];
    riceK_ = crxPredictK(riceK_, code, 15);
  }
  // The right guard becomes one more than the last value, so it always differs from it.
  lineCurrent_[cols_ + 1] = lineCurrent_[cols_] + 1;
}

void CrxBandEncoder::encodeLineWithReference(const int32_t* values) {
  // The first value's left neighbour is taken from the line above.
  lineCurrent_[0] = lineAbove_[1];
  int pos = 1;
  int length = cols_;
  for (; length > 1; --length) {
    const int32_t left = lineCurrent_[pos - 1];
    // Run mode is entered only when left equals both above and above-right.
    if (left != lineAbove_[pos] || left != lineAbove_[pos + 1]) {
      putMedianSymbol(pos, values[pos - 1], true);
      ++pos;
      continue;
    }
    const int run = runLengthOf(values, pos - 1, length, left);
    putRun(run, length);
    for (int i = 0; i < run; ++i, ++pos) lineCurrent_[pos] = lineCurrent_[pos - 1];
    length -= run;
    if (length > 0) {
      putAboveSymbol(pos, values[pos - 1], length > 1);
      ++pos;
    }
  }
  if (length == 1) putMedianSymbol(pos, values[pos - 1], false);
  lineCurrent_[cols_ + 1] = lineCurrent_[cols_] + 1;
}

void CrxBandEncoder::encodeTopLineNoReference(const int32_t* values) {
  // Both left guards are zeroed so the first value starts in run mode.
  lineAbove_[0] = 0;
  lineCurrent_[0] = 0;
  int pos = 1;
  int length = cols_;
  for (; length > 1; --length) {
    if (lineCurrent_[pos - 1] != 0) {
      const uint32_t code = crxSignedToCode(values[pos - 1]);
      putSymbol(code);
      riceK_ = crxPredictK(riceK_, code, 15);
    } else {
      const int run = runLengthOf(values, pos - 1, length, 0);
      putRun(run, length);
      for (int i = 0; i < run; ++i, ++pos) {
        kLine_[pos - 1] = 0;
        lineCurrent_[pos] = 0;
      }
      length -= run;
      if (length <= 0) break;
      // After a run the value is known to be non-zero: code 0 means -1.
      const uint32_t code = crxSignedToCode(values[pos - 1]) - 1;
      putSymbol(code);
      riceK_ = crxPredictK(riceK_, code, 15);
    }
    lineCurrent_[pos] = values[pos - 1];
    // Each column's k is kept as the hint for the next line.
    kLine_[pos - 1] = riceK_;
    ++pos;
  }
  if (length == 1) {
    const uint32_t code = crxSignedToCode(values[pos - 1]);
    putSymbol(code);
    riceK_ = crxPredictK(riceK_, code, 15);
    lineCurrent_[pos] = values[pos - 1];
    kLine_[pos - 1] = riceK_;
  }
  lineCurrent_[cols_ + 1] = 0;
}

// After the update, a hint from the next column that exceeds k by more than 1 raises k by one;
// otherwise k is capped at 15. Example: k 3 with hint 6 becomes 4.
void CrxBandEncoder::updateKWithColumnHint(uint32_t code, int column) {
  riceK_ = crxPredictK(riceK_, code, 0);
  if (kLine_[column + 1] - riceK_ > 1)
    ++riceK_;
  else
    riceK_ = std::min(riceK_, 15);
}

// Buffer index col + 1 is column col. A run starts only when above-right, above and left are all
// zero.
void CrxBandEncoder::encodeLineNoReference(const int32_t* values) {
  int col = 0;
  while (col < cols_ - 1) {
    if (lineAbove_[col + 2] | lineAbove_[col + 1] | lineCurrent_[col]) {
      const uint32_t code = crxSignedToCode(values[col]);
      putSymbol(code);
      updateKWithColumnHint(code, col);
    } else {
      const int remaining = cols_ - col;
      const int run = runLengthOf(values, col, remaining, 0);
      putRun(run, remaining);
      for (int i = 0; i < run; ++i, ++col) {
        lineCurrent_[col + 1] = 0;
        kLine_[col] = 0;
      }
      if (col >= cols_) return;
      const uint32_t code = crxSignedToCode(values[col]) - 1;
      putSymbol(code);
      // The last column has no column to its right, so it uses the plain update.
      if (cols_ - col == 1)
        riceK_ = crxPredictK(riceK_, code, 15);
      else
        updateKWithColumnHint(code, col);
    }
    lineCurrent_[col + 1] = values[col];
    kLine_[col] = riceK_;
    ++col;
  }
  if (col == cols_ - 1) {
    const uint32_t code = crxSignedToCode(values[col]);
    putSymbol(code);
    riceK_ = crxPredictK(riceK_, code, 15);
    lineCurrent_[col + 1] = values[col];
    kLine_[col] = riceK_;
  }
}

}  // namespace forge
