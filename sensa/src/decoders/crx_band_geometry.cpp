/*
 * Sets the size, border extras and quantisation shift of every wavelet subband of one plane of one
 * tile. The final low band goes in bands[0], and each level fills three bands counting down from
 * index 3 * (levels - m). Extra columns and rows come from exCoefNumTbl, and only on sides where
 * the tile has a right or lower neighbour. Left and upper neighbours add one column or row to the
 * high bands.
 */
#include "decoders/crx_image.h"

// Indexed by levels - 1 and tile side mod 8. Entry 2m gives the extras of level m's high bands,
// entry 2m + 1 its low bands, and entry 2 * levels - 1 the final band. Example: 2 levels and width
// 10 give {1, 2, 2, 1}.
const int32_t exCoefNumTbl[3][8][6] = {
    {{1, 1, 0, 0, 0, 0},
     {1, 0, 0, 0, 0, 0},
     {1, 1, 0, 0, 0, 0},
     {1, 0, 0, 0, 0, 0},
     {1, 1, 0, 0, 0, 0},
     {1, 0, 0, 0, 0, 0},
     {1, 1, 0, 0, 0, 0},
     {1, 0, 0, 0, 0, 0}},
    {{1, 1, 1, 1, 0, 0},
     {1, 0, 1, 0, 0, 0},
     {1, 2, 2, 1, 0, 0},
     {1, 1, 1, 1, 0, 0},
     {1, 1, 1, 1, 0, 0},
     {1, 0, 1, 0, 0, 0},
     {1, 2, 2, 1, 0, 0},
     {1, 1, 1, 1, 0, 0}},
    {{1, 1, 1, 1, 1, 1},
     {1, 0, 1, 0, 1, 0},
     {1, 2, 2, 2, 2, 1},
     {1, 1, 1, 2, 2, 1},
     {1, 1, 1, 2, 2, 1},
     {1, 0, 1, 1, 1, 1},
     {1, 2, 2, 1, 1, 1},
     {1, 1, 1, 1, 1, 1}},
};

namespace {

void setBand(CrxSubband& band, bool withExtras, int32_t cols, int32_t rows, int32_t left, int32_t right, int32_t above,
             int32_t below, int32_t shift) {
  band.bandCols = cols;
  band.bandRows = rows;
  // One 4-byte sample per column.
  band.lineBytes = cols * 4;
  // Version 0x100 headers keep zero extras and zero shift.
  if (withExtras) {
    band.extraColsLeft = left;
    band.extraColsRight = right;
    band.extraRowsAbove = above;
    band.extraRowsBelow = below;
    band.qStepShift = shift;
  } else {
    band.extraColsLeft = band.extraColsRight = band.extraRowsAbove = band.extraRowsBelow = band.qStepShift = 0;
  }
}

}  // namespace

void crxProcessSubbands(const CrxImage* img, const CrxTile* tile, CrxPlaneComp* plane) {
  const bool withExtras = img->headerVersion == 0x200;
  const int32_t levels = img->waveletLevels;
  int32_t w = tile->pixelsAcross;
  int32_t h = tile->pixelsDown;
  CrxSubband* bands = plane->bands;
  if (levels == 0) {
    setBand(bands[0], withExtras, w, h, 0, 0, 0, 0, 0);
    return;
  }
  const int32_t* widthExtras = exCoefNumTbl[levels - 1][tile->pixelsAcross & 7];
  const int32_t* heightExtras = exCoefNumTbl[levels - 1][tile->pixelsDown & 7];
  const bool right = tile->neighbourFlags & kCrxRight;
  const bool below = tile->neighbourFlags & kCrxBelow;
  // Left adds to bands b and b - 2, above adds to bands b and b - 1.
  const int32_t left = (tile->neighbourFlags & kCrxLeft) ? 1 : 0;
  const int32_t above = (tile->neighbourFlags & kCrxAbove) ? 1 : 0;
  for (int32_t m = 0; m < levels; ++m) {
    const int32_t rightHigh = right ? widthExtras[2 * m] : 0;
    const int32_t rightLow = right ? widthExtras[2 * m + 1] : 0;
    const int32_t bottomHigh = below ? heightExtras[2 * m] : 0;
    const int32_t bottomLow = below ? heightExtras[2 * m + 1] : 0;
    // Odd sizes round the low half up: a width of 7 gives 4 low and 3 high columns.
    const int32_t halfUp = (w + 1) / 2, halfDown = w / 2;
    const int32_t rowsUp = (h + 1) / 2, rowsDown = h / 2;
    // The shift is 2 at level 0 and falls by one per level; the final band gets 3 - levels.
    const int32_t shift = 2 - m;
    // With 3 levels, level 0 fills bands 9, 8, 7 and level 2 fills bands 3, 2, 1.
    const int32_t b = 3 * (levels - m);
    setBand(bands[b], withExtras, halfDown + left + rightHigh, rowsDown + above + bottomHigh, left, rightHigh, above,
            bottomHigh, shift);
    setBand(bands[b - 1], withExtras, halfUp + rightLow, rowsDown + above + bottomHigh, 0, rightLow, above, bottomHigh,
            shift);
    setBand(bands[b - 2], withExtras, halfDown + left + rightHigh, rowsUp + bottomLow, left, rightHigh, 0, bottomLow,
            shift);
    // The next level splits only the low half, rounded up.
    w = halfUp;
    h = rowsUp;
  }
  const int32_t rightLow = right ? widthExtras[2 * levels - 1] : 0;
  const int32_t bottomLow = below ? heightExtras[2 * levels - 1] : 0;
  setBand(bands[0], withExtras, w + rightLow, h + bottomLow, 0, rightLow, 0, bottomLow, 3 - levels);
}
