#pragma once

// Inverse reversible 5/3 wavelet (ITU-T T.800 lifting, integer arithmetic) of
// one plane of one tile, streamed line by line: each level keeps only the rows
// its vertical lifting needs, so memory follows the tile width.

#include <cstdint>

#include "decoders/crx_image.h"

struct CrxWaveletTransform {
  int32_t outCols = 0, outRows = 0;   // output of this level
  int32_t lowCols = 0, highCols = 0;  // horizontal inputs (high count includes extras)
  int32_t lowRows = 0, highRows = 0;  // vertical inputs (high count includes extras)
  bool leftNeighbour = false, rightNeighbour = false, aboveNeighbour = false, belowNeighbour = false;
  CrxSubband* lowHighBand = nullptr;   // band 3n + 1: high horizontally, low vertically
  CrxSubband* highLowBand = nullptr;   // band 3n + 2: low horizontally, high vertically
  CrxSubband* highHighBand = nullptr;  // band 3n + 3
  const CrxQStep* qStep = nullptr;
  int32_t* lowRow = nullptr;
  int32_t* highRows2[2] = {nullptr, nullptr};
  int32_t* highCurrent = nullptr;
  int32_t* evenRows[2] = {nullptr, nullptr};
  int32_t* evenRow = nullptr;
  int32_t* oddRow = nullptr;
  int32_t lowRead = 0, highRead = 0, rowsOut = 0;
};

struct CrxPlaneWavelet {
  int32_t levels = 0;
  CrxSubband* band0 = nullptr;
  const CrxQStep* band0Step = nullptr;
  CrxWaveletTransform level[kCrxMaxLevels];  // coarsest first
};

// Line buffers a level needs: six lines of `maxCols` values.
constexpr int kCrxWaveletLinesPerLevel = 6;

// Sets the sizes of every level from the plane's band geometry and hands each
// level its six line buffers from `lines` (levels x 6 x maxCols values).
void crxIdwt53FilterSetup(CrxPlaneWavelet* wavelet, CrxPlaneComp* plane, const CrxTile* tile, int32_t levels,
                          int32_t* lines, int32_t maxCols);
// Decodes and transforms the first rows of every level: 0 or -1.
int crxIdwt53FilterInitialize(CrxPlaneWavelet* wavelet);
// The next output row of level `n` (the finest level gives the tile's rows),
// or null when a band line failed or the level has no row left.
const int32_t* crxIdwt53FilterGetLine(CrxPlaneWavelet* wavelet, int32_t n);

// One horizontal inverse step: low-pass `low` (lowCount) and high-pass `high`
// (highCount, starting with the left neighbour's coefficient when
// `leftNeighbour`) into `out` (outCount samples of the tile).
void crxHorizontal53(const int32_t* low, int32_t lowCount, const int32_t* high, int32_t highCount, bool leftNeighbour,
                     bool rightNeighbour, int32_t* out, int32_t outCount);
