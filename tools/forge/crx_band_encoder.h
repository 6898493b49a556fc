// Codes the lines of one CRX subband. The encoder keeps exactly the state the
// decoder keeps (two line buffers with guards, per-column Rice parameters,
// run state, current Rice parameter) and makes the same context decisions,
// so every symbol it writes is read back by the matching line decoder:
// - partial coding (lossless planes): the top-line and with-reference coders
//   with the median predictor;
// - no partial coding (wavelet bands): the coders without reference, which
//   code values directly with per-column Rice parameters.
#pragma once

#include "crx_bit_writer.h"

#include <cstdint>
#include <vector>

namespace forge {

class CrxBandEncoder {
 public:
  CrxBandEncoder(int cols, int rows, bool partialCoding);

  // Codes the next line of `cols` values. Throws std::logic_error past the
  // last row and std::runtime_error when a value cannot be coded.
  void encodeLine(const int32_t* values);

  // The coded bytes; call once, after all rows.
  std::vector<uint8_t> finish();

 private:
  void encodeTopLine(const int32_t* values);
  void encodeLineWithReference(const int32_t* values);
  void encodeTopLineNoReference(const int32_t* values);
  void encodeLineNoReference(const int32_t* values);

  void putSymbol(uint32_t code) { bits_.putRice(code, riceK_, kCrxBandEscapeLimit, kCrxBandEscapeBits); }
  void putMedianSymbol(int pos, int32_t value, bool lookAhead);
  void putAboveSymbol(int pos, int32_t value, bool lookAhead);
  void putRun(int runLength, int remaining);
  void updateKWithColumnHint(uint32_t code, int column);

  int cols_;
  int rows_;
  bool partialCoding_;
  int linesDone_ = 0;
  std::vector<int32_t> lineStore_;
  int32_t* lineAbove_;
  int32_t* lineCurrent_;
  std::vector<int32_t> kLine_;
  int runState_ = 0;
  int riceK_ = 0;
  CrxBitWriter bits_;
};

}  // namespace forge
