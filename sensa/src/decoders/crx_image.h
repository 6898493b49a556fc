#pragma once

// The structure of one CRX frame: tiles, each split into colour planes, each
// plane into wavelet subbands whose bit streams code lines of coefficients.

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "decoders/crx_line_decoder.h"
#include "sensa/sensa_types.h"

class Sensa_abstract_datastream;

constexpr int kCrxMaxPlanes = 4;
constexpr int kCrxMaxBands = 10;  // 3 * 3 wavelet levels + 1
constexpr int kCrxMaxLevels = 3;
constexpr int kCrxMinTileSize = 22;
constexpr int kCrxBlockSlots = 512;

// Every block allocated while decoding one frame; all are released together
// when the frame is done, also when an exception leaves the decoder. Planes
// decoded on other threads allocate here too, hence the lock.
class CrxBlockTable {
 public:
  CrxBlockTable() = default;
  CrxBlockTable(const CrxBlockTable&) = delete;
  CrxBlockTable& operator=(const CrxBlockTable&) = delete;
  ~CrxBlockTable();

  // Zero-filled block; throws the allocation kind, or the pool kind when all
  // slots are taken.
  void* allocate(size_t bytes);

 private:
  std::mutex lock_;
  void* slots_[kCrxBlockSlots] = {};
};

// Step table of one wavelet level, built from the tile's step map.
struct CrxQStep {
  uint32_t* steps = nullptr;  // stepRows x stepCols, row-major
  int32_t stepCols = 0;
  int32_t stepRows = 0;
};

struct CrxSubband {
  CrxBandParam* lineState = nullptr;  // null when the band carries no data
  int64_t bandFileOffset = 0;
  int32_t* lineBuffer = nullptr;
  int32_t bandCols = 0, bandRows = 0;
  int32_t qpValue = 0;
  int32_t qpK = 0;
  int32_t stepBase = 0;
  uint32_t stepScale = 0;
  bool partialCoding = false;
  int32_t lineBytes = 0;
  int64_t codedBytes = 0;
  int64_t bandDataOffset = 0;  // within the plane's data
  int64_t bandSize = 0;        // bytes the band occupies, padding included
  int32_t extraRowsAbove = 0, extraRowsBelow = 0, extraColsLeft = 0, extraColsRight = 0;
  int32_t qStepShift = 0;
};

struct CrxPlaneComp {
  CrxSubband bands[kCrxMaxBands];
  int32_t planeIndex = 0;
  int64_t planeDataOffset = 0;  // within the tile's data
  int64_t planeBytes = 0;
  bool partialCoding = false;
  int32_t roundingMask = 0;
  uint8_t neighbourFlags = 0;
};

enum CrxNeighbour : uint8_t { kCrxRight = 1, kCrxLeft = 2, kCrxBelow = 4, kCrxAbove = 8 };

struct CrxTile {
  CrxPlaneComp planeComps[kCrxMaxPlanes];
  uint8_t neighbourFlags = 0;
  int32_t tileIndex = 0;
  int64_t tileBytes = 0;
  int64_t tileDataOffset = 0;  // from the frame data start
  bool hasQpMap = false;
  int64_t qpMapBytes = 0;
  int32_t tileExtraBytes = 0;
  int32_t pixelsAcross = 0, pixelsDown = 0;
  CrxQStep* qStepLevels = nullptr;  // one per wavelet level, coarsest first
};

struct CrxImage {
  int32_t planeCount = 0;
  int32_t planeCols = 0, planeRows = 0;
  int32_t outputBits = 0;
  int32_t medianDepth = 0;
  int32_t bandCount = 0;
  int32_t waveletLevels = 0;
  int32_t sampleBits = 0;
  int32_t codingType = 0;
  int32_t cfaCode = 0;
  int32_t headerVersion = 0;
  int32_t tilesAcross = 0, tilesDown = 0;
  int32_t tileWidth = 0, tileHeight = 0;
  CrxTile* tileTable = nullptr;
  int64_t frameDataOffset = 0;  // file offset where tile data begins
  int64_t frameDataSize = 0;    // bytes of tile data (the sample minus its header)
  uint16_t* rawImage = nullptr;
  size_t rawRowSamples = 0;                // raw frame row length in samples
  size_t planeOutput[kCrxMaxPlanes] = {};  // sample offset of each plane's first sample
  int16_t* ycbcrBuffer = nullptr;          // coding type 3: planeCount planes of planeCols x planeRows
  uint8_t* stepMapScratch = nullptr;       // file window and decoding lines of the step maps
  Sensa_abstract_datastream* stream = nullptr;
  CrxBlockTable blocks;

  int32_t tileCount() const { return tilesAcross * tilesDown; }
};

// Checks the frame geometry and coding, prepares plane positions in the raw
// buffer and the YCbCr buffer: 0, or -1 when the frame cannot be decoded.
// Throws the too-big kind when the YCbCr buffer exceeds the memory limit.
int crxSetupImageData(const crx_data_header_t& header, CrxImage* img, uint16_t* rawImage, size_t rawRowSamples,
                      size_t rawRows, int64_t dataOffset, int64_t dataSize, uint64_t maxMemoryBytes);

// Walks the tile, plane and subband headers of the frame header and computes
// every band's geometry; decodes step maps for header version 0x200.
// 0, or -1 on any malformed or out-of-range header.
int crxReadImageHeaders(const crx_data_header_t& header, CrxImage* img, const uint8_t* bytes, int64_t length);

// Band sizes of one plane of a tile, finest level first, with the extra
// coefficients shared with neighbouring tiles.
void crxProcessSubbands(const CrxImage* img, const CrxTile* tile, CrxPlaneComp* plane);

// Extra coefficients towards a neighbour: [levels - 1][tile size mod 8][2 * level from finest + (0 high, 1 low)].
extern const int32_t exCoefNumTbl[3][8][6];
