/*
 * Decodes a tile's Rice-coded step map and turns it into per-level step tables, then dequantises
 * decoded band lines with them. crxMakeQStep must run for a tile before its band lines are decoded
 * with a table. Without a table, the band's quantisation parameter is used instead, updated per
 * line from the band's own bitstream. Every scaling saturates to int32, so damaged data cannot
 * overflow.
 */
#include "decoders/crx_quant.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "sensa/sensa_datastream.h"
#include "sensa/sensa_errors.h"

namespace {

constexpr uint32_t kQpEscapeLimit = 23;
constexpr int kQpEscapeBits = 8;
constexpr int kMaxQpK = 7;
constexpr uint32_t q_step_tbl[6] = {40, 45, 51, 57, 64, 72};
constexpr int32_t kMaxStep = 1474560;

// Negating in unsigned keeps INT32_MIN defined: it yields 2^31.
inline uint32_t magnitude(int32_t v) {
  return v < 0 ? 0u - uint32_t(v) : uint32_t(v);
}

inline int32_t saturatingProduct(int32_t value, int64_t step) {
  const int64_t product = int64_t(value) * step;
  if (product > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (product < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(product);
}

}  // namespace

uint32_t crxReadQP(CrxBitstream& bs, int k) {
  return crxRiceCode<kQpEscapeLimit, kQpEscapeBits>(bs, k);
}

void crxDecodeGolombTop(CrxBitstream& bs, int32_t width, int32_t* line, int32_t& k) {
  // The zero left guard makes the first value the signed code itself; each later value adds its
  // code to the one on its left.
  line[0] = 0;
  for (int32_t i = 0; i < width; ++i) {
    const uint32_t code = crxReadQP(bs, k);
    line[i + 1] = int32_t(uint32_t(line[i]) + uint32_t(crxSigned(code)));
    k = std::min(crxPredictK(k, code), kMaxQpK);
  }
  // The right guard is set one above the last value.
  line[width + 1] = int32_t(uint32_t(line[width]) + 1u);
}

void crxDecodeGolombNormal(CrxBitstream& bs, int32_t width, const int32_t* lineAbove, int32_t* lineCurrent,
                           int32_t& k) {
  // Left equals above at column 0, so the median prediction there is simply the value above.
  lineCurrent[0] = lineAbove[1];
  for (int32_t i = 0; i < width; ++i) {
    const int32_t prediction = crxMedianPredict(lineCurrent[i], lineAbove[i + 1], lineAbove[i]);
    const uint32_t code = crxReadQP(bs, k);
    lineCurrent[i + 1] = int32_t(uint32_t(prediction) + uint32_t(crxSigned(code)));
    // The Rice context averages the code with twice the rise of the line above; the last column
    // has no value to its right above it, so the code alone is used.
    const uint32_t context =
        i + 1 < width ? (code + 2u * magnitude(int32_t(uint32_t(lineAbove[i + 2]) - uint32_t(lineAbove[i + 1])))) >> 1
                      : code;
    k = std::min(crxPredictK(k, context), kMaxQpK);
  }
  lineCurrent[width + 1] = int32_t(uint32_t(lineCurrent[width]) + 1u);
}

int crxUpdateQparam(CrxSubband* band) {
  const uint32_t code = crxReadQP(band->lineState->bitStream, band->qpK);
  band->qpValue = int32_t(uint32_t(band->qpValue) + uint32_t(crxSigned(code)));
  band->qpK = crxPredictK(band->qpK, code);
  // k is not capped here: a value above 7 makes the line fail.
  return band->qpK > kMaxQpK ? -1 : 0;
}

uint32_t crxQuantStep(int64_t v, int32_t d) {
  // Example with d = 1: v = 4 gives scaled 4, octave 0, 64 >> 6 = 1; v = 40 gives octave 6, 64 <<
  // 0 = 64.
  if (v < 0) v = 0;
  const int64_t scaled = v / d;
  const int64_t octave = v / (6 * int64_t(d));
  const uint32_t base = q_step_tbl[scaled % 6];
  if (scaled < 36) return base >> (6 - octave);
  return base << std::min<int64_t>(octave - 6, 31);
}

int crxMakeQStep(CrxImage* img, CrxTile* tile) {
  if (tile->qpMapBytes <= 0) throw SENSA_EXCEPTION_IO_EOF;
  // One map entry covers 8 columns by 2 rows: a 100 by 100 tile has 13 by 50 entries.
  const int32_t mapCols = (tile->pixelsAcross + 7) / 8;
  const int32_t mapRows = (tile->pixelsDown + 1) / 2;
  const int32_t levels = std::max(img->waveletLevels, 1);

  // The map, its decoding lines and the file window serve every tile in
  // turn: sized once for the largest tile.
  if (!img->stepMapScratch) {
    // Sized from the nominal tile size, so every tile fits the same scratch.
    const size_t mostCols = size_t(img->tileWidth + 7) / 8, mostRows = size_t(img->tileHeight + 1) / 2;
    img->stepMapScratch = static_cast<uint8_t*>(
        img->blocks.allocate(kCrxWindowBytes + sizeof(int32_t) * (mostCols * mostRows + 2 * (mostCols + 2))));
  }
  uint8_t* window = img->stepMapScratch;
  auto* lines = reinterpret_cast<int32_t*>(img->stepMapScratch + kCrxWindowBytes);
  int32_t* map = lines + 2 * size_t(mapCols + 2);
  CrxBitstream bs;
  bs.open(img->stream, window, img->frameDataOffset + tile->tileDataOffset, tile->qpMapBytes);

  int32_t* above = lines;
  int32_t* current = lines + mapCols + 2;
  int32_t k = 0;
  for (int32_t row = 0; row < mapRows; ++row) {
    if (row == 0)
      crxDecodeGolombTop(bs, mapCols, current, k);
    else
      crxDecodeGolombNormal(bs, mapCols, above, current, k);
    // Running out of data inside a row fails the whole map.
    if (bs.exhausted) return -1;
    for (int32_t col = 0; col < mapCols; ++col) map[size_t(row) * mapCols + col] = current[col + 1] + 4;
    std::swap(above, current);
  }

  // Stored coarsest first: table `level` sums 2^(levels - 1 - level) map rows.
  // One block holds the table records and all their steps.
  auto rowsOf = [&](int32_t level) {
    // With 3 levels and 100 rows, level 0 sums 4 map rows into ceil(100 / 8) = 13 step rows, and
    // level 2 sums 1 into 50.
    const int32_t rowsSummed = 1 << (levels - 1 - level);
    return (tile->pixelsDown + 2 * rowsSummed - 1) / (2 * rowsSummed);
  };
  size_t stepCount = 0;
  for (int32_t level = 0; level < levels; ++level) stepCount += size_t(mapCols) * size_t(rowsOf(level));
  auto* block =
      static_cast<uint8_t*>(img->blocks.allocate(sizeof(CrxQStep) * size_t(levels) + sizeof(uint32_t) * stepCount));
  tile->qStepLevels = reinterpret_cast<CrxQStep*>(block);
  for (int32_t level = 0; level < levels; ++level) new (&tile->qStepLevels[level]) CrxQStep();
  auto* steps = reinterpret_cast<uint32_t*>(block + sizeof(CrxQStep) * size_t(levels));
  for (int32_t level = 0; level < levels; ++level) {
    const int32_t rowsSummed = 1 << (levels - 1 - level);
    const int32_t stepRows = rowsOf(level);
    CrxQStep& table = tile->qStepLevels[level];
    table.stepCols = mapCols;
    table.stepRows = stepRows;
    table.steps = steps;
    steps += size_t(mapCols) * size_t(stepRows);
    for (int32_t r = 0; r < stepRows; ++r) {
      for (int32_t col = 0; col < mapCols; ++col) {
        int64_t sum = 0;
        for (int32_t s = 0; s < rowsSummed; ++s) {
          // A final partial group repeats the last map row.
          const int32_t mapRow = std::min(r * rowsSummed + s, mapRows - 1);
          sum += map[size_t(mapRow) * mapCols + col];
        }
        // Dividing the sum by rowsSummed inside crxQuantStep makes the step that of the mean
        // parameter.
        table.steps[size_t(r) * mapCols + col] = crxQuantStep(sum, rowsSummed);
      }
    }
  }
  return 0;
}

int crxDecodeLineWithIQuantization(CrxSubband* band, const CrxQStep* qStep) {
  int32_t* line = band->lineBuffer;
  const int32_t cols = band->bandCols;
  if (!band->lineState) {
    std::memset(line, 0, size_t(cols) * sizeof(int32_t));
    return 0;
  }
  // The parameter change precedes the line's codes in the same bitstream, so it must be read
  // first.
  if (!qStep && band->partialCoding && crxUpdateQparam(band) != 0) return -1;
  if (crxDecodeLine(band->lineState, line) != 0) return -1;

  if (qStep) {
    // linesDone already counts the line just decoded.
    const int32_t lineIndex = band->lineState->linesDone - 1;
    const int32_t lastRow = std::max(band->bandRows - band->extraRowsAbove - band->extraRowsBelow - 1, 0);
    int32_t r = std::clamp(lineIndex - band->extraRowsAbove, 0, lastRow);
    r = std::min(r, qStep->stepRows - 1);
    const uint32_t* steps = qStep->steps + size_t(r) * qStep->stepCols;
    const int32_t ownCols = cols - band->extraColsRight - band->extraColsLeft;
    // Extra columns on the right take the step of the band's last own column, those on the left
    // the first.
    const int32_t lastIndex = std::clamp((ownCols - 1) >> band->qStepShift, 0, qStep->stepCols - 1);
    for (int32_t c = 0; c < cols; ++c) {
      int32_t j;
      if (c < band->extraColsLeft)
        j = 0;
      else if (c >= cols - band->extraColsRight)
        j = lastIndex;
      else
        j = std::min((c - band->extraColsLeft) >> band->qStepShift, qStep->stepCols - 1);
      // The sum wraps in unsigned arithmetic; the clamp then keeps the step between 1 and
      // kMaxStep.
      const uint32_t raw = uint32_t(band->stepBase) + ((steps[j] * band->stepScale) >> 3);
      const int32_t step = std::clamp(int32_t(raw), 1, kMaxStep);
      line[c] = saturatingProduct(line[c], step);
    }
  } else {
    // Without a table, the one step for the whole line comes from the current parameter; a step of
    // 1 leaves the line unchanged.
    const uint32_t step = crxQuantStep(band->qpValue, 1);
    if (step != 1)
      for (int32_t c = 0; c < cols; ++c) line[c] = saturatingProduct(line[c], step);
  }
  return 0;
}
