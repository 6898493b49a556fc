#pragma once
// Lossless JPEG encoder: ITU-T T.81 process 14 (SOF3), Huffman-coded differences
// from one of the seven predictors, interleaved components, optional restart
// intervals with RSTn markers. Each component gets its own Huffman table, built
// from the statistics of the data being coded.

#include <cstdint>
#include <vector>

namespace twindle {

struct LosslessJpegParams {
  int width = 0;            // samples per line of each component (X)
  int height = 0;           // lines (Y)
  int components = 1;       // 1..4, interleaved sample by sample within a line
  int precision = 14;       // P, 2..16 bits
  int predictor = 1;        // selection value 1..7
  int restartInterval = 0;  // MCUs between restarts, a multiple of `width`; 0 = none
};

// `samples` holds height lines of width * components samples each, below
// 2^precision. Throws std::invalid_argument for inconsistent parameters or
// samples out of range. The stream is SOI, DHT, SOF3, [DRI,] SOS, data, EOI.
std::vector<uint8_t> encodeLosslessJpeg(const LosslessJpegParams& params, const std::vector<uint16_t>& samples);

// The difference category (SSSS) of a difference already reduced modulo 2^16 to
// -32767..32768: the bit length of its magnitude, 16 for 32768.
inline int differenceCategory(int diff) {
  const unsigned magnitude = static_cast<unsigned>(diff < 0 ? -diff : diff);
  return magnitude == 0 ? 0 : 32 - __builtin_clz(magnitude);
}

}  // namespace twindle
