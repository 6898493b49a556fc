/*
 * Codes a tile's quantisation-parameter map with the same Rice coder as band data but a smaller
 * escape, and derives one step table per wavelet level from the map. The encoder keeps two line
 * buffers, each one entry wider than the map on both sides, and swaps them after each row. The
 * coded row then becomes the context for predicting the next one.
 */
#include "crx_qstep.h"

#include "crx_bit_writer.h"
#include "crx_tables.h"

#include <algorithm>
#include <cstdlib>

namespace forge {

namespace {

// Chooses between left + delta, left and above from two sign comparisons. For example, left 3,
// above 5 and aboveLeft 4 give delta 1 and index 1, so the prediction is 4.
int32_t medianPrediction(int32_t left, int32_t above, int32_t aboveLeft) {
  const int32_t delta = above - aboveLeft;
  const int32_t candidates[4] = {left + delta, left + delta, left, above};
  return candidates[(((aboveLeft < left) ^ (delta < 0)) << 1) + ((left < above) ^ (delta < 0))];
}

void putQp(CrxBitWriter& bits, uint32_t code, int k) {
  bits.putRice(code, k, kCrxQpEscapeLimit, kCrxQpEscapeBits);
}

}  // namespace

std::vector<uint8_t> encodeCrxQpMap(const CrxQpMap& map) {
  CrxBitWriter bits;
  const int width = map.cols;
  std::vector<int32_t> above(static_cast<size_t>(width) + 2, 0);
  std::vector<int32_t> current(static_cast<size_t>(width) + 2, 0);
  int k = 0;
  for (int row = 0; row < map.rows; ++row) {
    const int32_t* stored = &map.values[static_cast<size_t>(row) * width];
    if (row == 0) {
      // The first row predicts each value from the previous one, starting from 0: stored values 6
      // and 8 become 2 and 4, giving residuals 2 and 2 and codes 4 and 4.
      current[0] = 0;
      for (int i = 0; i < width; ++i) {
        const int32_t value = stored[i] - 4;
        const uint32_t code = crxSignedToCode(value - current[i]);
        putQp(bits, code, k);
        current[i + 1] = value;
        k = crxPredictK(k, code, 7);
      }
    } else {
      // The left guard of a later row takes the first value of the row above.
      current[0] = above[1];
      for (int i = 0; i < width; ++i) {
        const int32_t value = stored[i] - 4;
        const uint32_t code = crxSignedToCode(value - medianPrediction(current[i], above[i + 1], above[i]));
        putQp(bits, code, k);
        current[i + 1] = value;
        // Besides the residual, the Rice parameter update sees the gradient of the row above at
        // the next column; code 3 with an above difference of 2 gives (3 + 4) >> 1 = 3. The last
        // column uses the code alone.
        const uint32_t kCode =
            i + 1 < width ? (code + static_cast<uint32_t>(2 * std::abs(above[i + 2] - above[i + 1]))) >> 1 : code;
        k = crxPredictK(k, kCode, 7);
      }
    }
    current[width + 1] = current[width] + 1;
    std::swap(above, current);
  }
  return bits.finish();
}

// Level L sums 2^L consecutive map rows, and rows past the end repeat the last row. For a 5-row
// map at level 2, the second table row sums row 4 four times.
std::vector<CrxStepTable> makeCrxStepTables(const CrxQpMap& map, int levels) {
  std::vector<CrxStepTable> finestFirst;
  for (int level = 0; level < levels; ++level) {
    const int rowsSummed = 1 << level;  // 1, 2, 4 map rows per table row
    CrxStepTable table;
    table.cols = map.cols;
    table.rows = (map.rows + rowsSummed - 1) / rowsSummed;
    table.steps.resize(static_cast<size_t>(table.cols) * table.rows);
    for (int r = 0; r < table.rows; ++r)
      for (int c = 0; c < table.cols; ++c) {
        int sum = 0;
        for (int i = 0; i < rowsSummed; ++i) {
          const int mapRow = std::min(r * rowsSummed + i, map.rows - 1);
          sum += map.values[static_cast<size_t>(mapRow) * map.cols + c];
        }
        table.steps[static_cast<size_t>(r) * table.cols + c] = crxQuantStep(sum, rowsSummed);
      }
    finestFirst.push_back(std::move(table));
  }
  // Reversed so that element 0 is the coarsest level, matching the level index encodeCrxFrame
  // computes.
  return std::vector<CrxStepTable>(finestFirst.rbegin(), finestFirst.rend());
}

}  // namespace forge
