// Quantisation-parameter maps of CRX header version 0x200: the Golomb-coded
// map stored at the start of a tile, and the per-level step tables the
// decoder derives from it.
#pragma once

#include <cstdint>
#include <vector>

namespace forge {

// A map of quantisation parameters (each >= 4), one per 8 columns x 2 rows of
// a tile plane: cols = ceil(tileWidth / 8), rows = ceil(tileHeight / 2).
struct CrxQpMap {
  int cols = 0;
  int rows = 0;
  std::vector<int32_t> values;  // row-major
};

// Codes the map as the decoder reads it (first row against a zero left
// neighbour, later rows with the median predictor, values stored minus 4).
// Throws std::runtime_error when a residual does not fit the 8-bit escape.
std::vector<uint8_t> encodeCrxQpMap(const CrxQpMap& map);

struct CrxStepTable {
  int cols = 0;
  int rows = 0;
  std::vector<uint32_t> steps;  // row-major
};

// One table per wavelet level, coarsest first (band 0 and the bands of the
// coarsest level use element 0).
std::vector<CrxStepTable> makeCrxStepTables(const CrxQpMap& map, int levels);

}  // namespace forge
