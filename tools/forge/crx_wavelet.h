// The reversible 5/3 wavelet of CRX frames, per tile.
//
// A tile is transformed in its own phase (its first column and row are
// low-pass positions at every level) but across its borders: where a tile has
// a neighbour, its bands carry the extra coefficients the decoder needs to
// finish the lifting steps at that side, and those are computed from the
// neighbouring samples exactly as in the interior. Plane borders use the
// symmetric extension that the decoder's edge formulas invert.
#pragma once

#include <cstdint>
#include <vector>

namespace forge {

enum CrxNeighbour : uint8_t {
  kCrxNeighbourRight = 1,
  kCrxNeighbourLeft = 2,
  kCrxNeighbourBelow = 4,
  kCrxNeighbourAbove = 8,
};

struct CrxBandGeometry {
  int cols = 0;
  int rows = 0;
  int extraLeft = 0;
  int extraRight = 0;
  int extraAbove = 0;
  int extraBelow = 0;
  int qStepShift = 0;
};

// Band sizes of a tile plane of width x height samples with `levels` levels
// (band 0 first, then three per level from the coarsest to the finest).
std::vector<CrxBandGeometry> crxBandGeometry(int width, int height, int levels, uint8_t neighbours);

struct CrxBand {
  CrxBandGeometry geometry;
  std::vector<int32_t> values;  // geometry.rows x geometry.cols, row-major
};

// A rectangle of a plane: the tile's own samples.
struct CrxTileRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  uint8_t neighbours = 0;
};

// Forward transform of one tile of a plane (`plane` is planeCols x planeRows,
// row-major, already centred on zero). Returns the 3 * levels + 1 bands.
std::vector<CrxBand> crxForwardWavelet(const int32_t* plane, int planeCols, int planeRows, const CrxTileRect& tile,
                                       int levels);

// The decoder's reconstruction of the tile's own samples from (dequantised)
// bands. Throws std::runtime_error when a lifting step needs a coefficient
// the bands do not carry.
std::vector<int32_t> crxInverseWavelet(const std::vector<CrxBand>& bands, const CrxTileRect& tile, int levels);

}  // namespace forge
