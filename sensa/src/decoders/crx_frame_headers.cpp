// Frame setup and the tile / plane / subband headers at the start of a CRX
// sample. Every size and offset read here is checked against the sample
// before anything is read through it.

#include <algorithm>
#include <new>

#include "decoders/crx_image.h"
#include "decoders/crx_quant.h"
#include "sensa/sensa_errors.h"
#include "twindle/byte_order.h"

namespace {

// Raw positions (row, column) of planes 0..3 by CFA code: plane 0 is always
// the red site, 1 the green beside red, 2 the green beside blue, 3 blue.
constexpr int kPlaneSite[4][4][2] = {
    {{0, 0}, {0, 1}, {1, 0}, {1, 1}},
    {{0, 1}, {0, 0}, {1, 1}, {1, 0}},
    {{1, 0}, {1, 1}, {0, 0}, {0, 1}},
    {{1, 1}, {1, 0}, {0, 1}, {0, 0}},
};

// Data of [start, start + bytes) must lie within the frame's tile data.
bool insideSample(const CrxImage* img, int64_t start, int64_t bytes) {
  // Compares bytes with the room left after start instead of forming start + bytes, so huge header
  // values cannot overflow the sum. A negative frameDataSize fails every range.
  return start >= 0 && bytes >= 0 && start <= img->frameDataSize && bytes <= img->frameDataSize - start;
}

// Reads bandCount consecutive subband headers and advances the caller's cursor and left, so the
// caller continues right after the last band. Bands are packed back to back in the plane's data,
// each taking bandSize bytes.
int crxReadSubbandHeaders(CrxImage* img, CrxTile* tile, CrxPlaneComp* plane, const uint8_t*& cursor, int64_t& left) {
  const int64_t planeStart = tile->tileDataOffset + tile->qpMapBytes + tile->tileExtraBytes + plane->planeDataOffset;
  int64_t bandOffset = 0;
  for (int32_t b = 0; b < img->bandCount; ++b) {
    // Each header needs its 4-byte signature and length before either can be read.
    if (left < 4) return -1;
    const uint32_t signature = twindle::loadBe16(cursor);
    const uint32_t length = twindle::loadBe16(cursor + 2);
    CrxSubband& band = plane->bands[b];
    int64_t size, coded;
    // Short form with an 8-byte body. The high nibble of byte 8 is the band index and bit 3 is
    // partial coding. The qp value joins the low 3 bits of byte 8 with the top 5 bits of byte 9.
    // The remaining 19 bits, from byte 9 through byte 11, are subtracted from size.
    if (signature == 0xFF03) {
      if (length != 8 || left < 12) return -1;
      if ((cursor[8] >> 4) != uint32_t(b)) return -1;
      size = twindle::loadBe32(cursor + 4);
      band.partialCoding = cursor[8] & 0x08;
      band.qpValue = int32_t(((cursor[8] & 7u) << 5) | (cursor[9] >> 3));
      coded = size - int64_t(((cursor[9] & 7u) << 16) | (uint32_t(cursor[10]) << 8) | cursor[11]);
      // Each form clears the other form's fields, because the tile table and its bands are reused
      // from an earlier call.
      band.stepBase = 0;
      band.stepScale = 0;
    } else if (signature == 0xFF13) {
      if (length != 16 || left < 20) return -1;
      if (cursor[8] != uint32_t(b) << 4 || cursor[9] != 0 || twindle::loadBe16(cursor + 18) != 0) return -1;
      size = twindle::loadBe32(cursor + 4);
      band.stepScale = twindle::loadBe16(cursor + 10);
      band.stepBase = int32_t(twindle::loadBe32(cursor + 12));
      coded = size - int64_t(twindle::loadBe16(cursor + 16));
      band.partialCoding = false;
      band.qpValue = 0;
    } else {
      return -1;
    }
    // The subtracted count may not exceed size, so 0 <= coded <= size.
    if (coded < 0 || coded > size) return -1;
    band.qpK = 0;
    band.codedBytes = coded;
    band.bandSize = size;
    band.bandDataOffset = bandOffset;
    const int64_t bandStart = planeStart + bandOffset;
    // Only the coded bytes must lie in the sample; the band's padding up to bandSize is not
    // checked here.
    if (!insideSample(img, bandStart, coded)) return -1;
    band.bandFileOffset = img->frameDataOffset + bandStart;
    bandOffset += size;
    // Skips the header by its own length, 8 or 16, which has already been matched to the form.
    cursor += 4 + length;
    left -= 4 + length;
  }
  return 0;
}

}  // namespace

// Copies the header fields into img first and validates them afterwards, so img holds the header
// values even when -1 is returned.
int crxSetupImageData(const crx_data_header_t& header, CrxImage* img, uint16_t* rawImage, size_t rawRowSamples,
                      size_t rawRows, int64_t dataOffset, int64_t dataSize, uint64_t maxMemoryBytes) {
  img->planeCount = header.planeCount;
  img->planeCols = header.frameWidth;
  img->planeRows = header.frameHeight;
  img->tileWidth = header.tileWidthPixels;
  img->tileHeight = header.tileHeightPixels;
  img->sampleBits = header.bitsPerSample;
  img->codingType = header.codingType;
  img->cfaCode = header.cfaCode;
  img->waveletLevels = header.waveletLevels;
  img->headerVersion = header.headerVersion;
  img->medianDepth = header.medianBitDepth;
  // For example, 14 bits gives 15 output bits, or 16 with the YCbCr coding.
  img->outputBits = header.bitsPerSample + 1 + (header.codingType == 3 ? 1 : 0);
  // Three bands per level plus the lowest band: 3 levels give 10, which is kCrxMaxBands.
  img->bandCount = 3 * header.waveletLevels + 1;
  img->frameDataOffset = dataOffset + header.frameHeaderSize;
  // A frame header larger than the sample makes this negative, and insideSample then rejects every
  // later range.
  img->frameDataSize = dataSize - header.frameHeaderSize;
  img->rawImage = rawImage;
  img->rawRowSamples = rawRowSamples;

  if (img->planeCount != 1 && img->planeCount != 4) return -1;
  if (img->waveletLevels < 0 || img->waveletLevels > kCrxMaxLevels) return -1;
  if (img->sampleBits < 1 || img->sampleBits > 16) return -1;
  if (img->codingType != 0 && img->codingType != 1 && img->codingType != 3) return -1;
  // A single plane allows only the plain coding.
  if (img->planeCount == 1 && img->codingType != 0) return -1;
  if (img->planeCount == 4 && (img->cfaCode < 0 || img->cfaCode > 3)) return -1;
  // The YCbCr coding needs its intermediate buffer, which exists only from 9 bits.
  if (img->codingType == 3 && (img->sampleBits < 9 || img->medianDepth < 1 || img->medianDepth > 16)) return -1;
  if (img->headerVersion != 0x100 && img->headerVersion != 0x200) return -1;

  // Tiny tiles first: the tile counts below divide by the tile size.
  if (img->tileWidth < kCrxMinTileSize || img->tileHeight < kCrxMinTileSize) return -1;
  if (img->planeCols <= 0 || img->planeRows <= 0 || img->planeCols >= 32768 || img->planeRows >= 32768) return -1;
  // Ceiling division: 6000 columns with 2048-wide tiles give 3 tiles.
  img->tilesAcross = (img->planeCols + img->tileWidth - 1) / img->tileWidth;
  img->tilesDown = (img->planeRows + img->tileHeight - 1) / img->tileHeight;
  if (img->tilesAcross > 255 || img->tilesDown > 255) return -1;
  // The last tile takes the remainder and must still be at least the minimum size. For example,
  // 4100 columns with 2048-wide tiles leave a last tile 4 wide, and the frame is rejected.
  if (img->planeCols - (img->tilesAcross - 1) * img->tileWidth < kCrxMinTileSize ||
      img->planeRows - (img->tilesDown - 1) * img->tileHeight < kCrxMinTileSize)
    return -1;

  // Every plane sample must land inside the raw buffer.
  if (!rawImage) return -1;
  // Four planes interleave as a 2x2 mosaic, so 3000 plane columns need at least 6000 raw samples
  // per row.
  const size_t sites = img->planeCount == 4 ? 2 : 1;
  if (sites * size_t(img->planeCols) > rawRowSamples || sites * size_t(img->planeRows) > rawRows) return -1;

  if (img->codingType == 3) {
    // For coding type 3, sampleBits of at least 9 makes outputBits at least 11, so each sample
    // takes 2 bytes, matching the int16 buffer. Four planes of 3000 x 2000 need 48,000,000 bytes.
    const uint64_t bytes = uint64_t(img->planeCount) * uint64_t(img->planeCols) * uint64_t(img->planeRows) *
                           uint64_t((img->outputBits + 7) / 8);
    if (bytes > maxMemoryBytes) throw SENSA_EXCEPTION_TOOBIG;
    // The block comes zero-filled from the frame's block table and is released with it.
    img->ycbcrBuffer = static_cast<int16_t*>(img->blocks.allocate(size_t(bytes)));
  }
  if (img->planeCount == 1) {
    img->planeOutput[0] = 0;
  } else {
    // A site (row, column) becomes a sample offset. With cfaCode 1, plane 0 sits at (0, 1), so its
    // offset is 1.
    for (int p = 0; p < 4; ++p)
      img->planeOutput[p] =
          size_t(kPlaneSite[img->cfaCode][p][0]) * rawRowSamples + size_t(kPlaneSite[img->cfaCode][p][1]);
  }
  return 0;
}

int crxReadImageHeaders(const crx_data_header_t& header, CrxImage* img, const uint8_t* bytes, int64_t length) {
  const int32_t tileCount = img->tileCount();
  // The table is built once per image in a pool block; later calls keep it and overwrite the
  // fields below.
  if (!img->tileTable) {
    void* block = img->blocks.allocate(sizeof(CrxTile) * size_t(tileCount));
    img->tileTable = static_cast<CrxTile*>(block);
    for (int32_t i = 0; i < tileCount; ++i) new (&img->tileTable[i]) CrxTile();
  }
  for (int32_t i = 0; i < tileCount; ++i) {
    CrxTile& tile = img->tileTable[i];
    // Tiles are numbered row by row. The last column and the last row take the remainder, and
    // neighbour bits are set only where another tile exists in that direction.
    const int32_t col = i % img->tilesAcross, row = i / img->tilesAcross;
    tile.pixelsAcross = col == img->tilesAcross - 1 ? img->planeCols - col * img->tileWidth : img->tileWidth;
    tile.pixelsDown = row == img->tilesDown - 1 ? img->planeRows - row * img->tileHeight : img->tileHeight;
    uint8_t flags = 0;
    if (img->tilesAcross > 1) {
      if (col < img->tilesAcross - 1) flags |= kCrxRight;
      if (col > 0) flags |= kCrxLeft;
    }
    if (img->tilesDown > 1) {
      if (row < img->tilesDown - 1) flags |= kCrxBelow;
      if (row > 0) flags |= kCrxAbove;
    }
    tile.neighbourFlags = flags;
  }

  const uint8_t* cursor = bytes;
  int64_t left = length;
  // Running offset of each tile within the frame data; tiles follow one another in header order.
  int64_t tileOffset = 0;
  // Exactly one header per tile: the walk stops at the tile count, and a
  // header that ends before it leaves tiles without data.
  for (int32_t i = 0; i < tileCount; ++i) {
    CrxTile& tile = img->tileTable[i];
    if (left < 4) return -1;
    const uint32_t signature = twindle::loadBe16(cursor);
    const uint32_t tileLength = twindle::loadBe16(cursor + 2);
    // 0xFF01 allows only the 8-byte body; 0xFF11 also allows the 16-byte body with a step map.
    if (signature == 0xFF01) {
      if (tileLength != 8) return -1;
    } else if (signature == 0xFF11) {
      if (tileLength != 8 && tileLength != 16) return -1;
    } else {
      return -1;
    }
    // Checks the whole body, not just the prefix, before any field is read from it.
    if (left < 4 + int64_t(tileLength)) return -1;
    tile.tileBytes = twindle::loadBe32(cursor + 4);
    tile.tileIndex = int32_t(twindle::loadBe16(cursor + 8));
    if (tile.tileIndex != i) return -1;
    // This word must be 0x4000 exactly when the 16-byte form is used, and zero otherwise.
    if (twindle::loadBe16(cursor + 10) != (tileLength == 16 ? 0x4000u : 0u)) return -1;
    if (tileLength == 16) {
      tile.hasQpMap = true;
      tile.qpMapBytes = twindle::loadBe32(cursor + 12);
      tile.tileExtraBytes = int32_t(twindle::loadBe16(cursor + 16));
      if (twindle::loadBe16(cursor + 18) != 0) return -1;
    }
    tile.tileDataOffset = tileOffset;
    // The tile's full size must fit in the sample.
    if (!insideSample(img, tileOffset, tile.tileBytes)) return -1;
    tileOffset += tile.tileBytes;
    cursor += 4 + tileLength;
    left -= 4 + tileLength;

    // Offsets of planes within the tile's data, which starts after the step map and the extra
    // bytes.
    int64_t planeOffset = 0;
    for (int32_t p = 0; p < img->planeCount; ++p) {
      CrxPlaneComp& plane = tile.planeComps[p];
      if (left < 12) return -1;
      const uint32_t planeSignature = twindle::loadBe16(cursor);
      // Plane headers have a fixed 12-byte layout: a signature, a length of 8, the plane size and
      // 4 flag bytes.
      if ((planeSignature != 0xFF02 && planeSignature != 0xFF12) || twindle::loadBe16(cursor + 2) != 8) return -1;
      if ((cursor[8] >> 4) != uint32_t(p) || cursor[9] != 0 || cursor[10] != 0 || cursor[11] != 0) return -1;
      plane.planeIndex = p;
      plane.planeBytes = twindle::loadBe32(cursor + 4);
      plane.partialCoding = cursor[8] & 0x08;
      // Bits 1-2 of byte 8 select near-lossless rounding, which is allowed only with partial
      // coding and no wavelet levels. Values 1, 2 and 3 give masks 1, 2 and 4.
      const int32_t rounding = (cursor[8] >> 1) & 3;
      if (rounding != 0) {
        if (!plane.partialCoding || img->waveletLevels != 0) return -1;
        plane.roundingMask = 1 << (rounding - 1);
      }
      plane.neighbourFlags = tile.neighbourFlags;
      plane.planeDataOffset = planeOffset;
      const int64_t planeStart = tile.tileDataOffset + tile.qpMapBytes + tile.tileExtraBytes + planeOffset;
      if (!insideSample(img, planeStart, plane.planeBytes)) return -1;
      planeOffset += plane.planeBytes;
      cursor += 12;
      left -= 12;
      // The plane's subband headers follow directly. Their sizes feed crxProcessSubbands, which
      // needs the tile and plane geometry set above.
      if (crxReadSubbandHeaders(img, &tile, &plane, cursor, left) != 0) return -1;
      crxProcessSubbands(img, &tile, &plane);
    }
  }

  // Step maps are built only after every header is read, once each tile's offsets and map sizes
  // are known. Each map lies at the start of its tile's data.
  if (header.headerVersion == 0x200) {
    for (int32_t i = 0; i < tileCount; ++i) {
      CrxTile& tile = img->tileTable[i];
      if (!tile.hasQpMap) continue;
      if (!insideSample(img, tile.tileDataOffset, tile.qpMapBytes)) return -1;
      if (crxMakeQStep(img, &tile) != 0) return -1;
    }
  }
  return 0;
}
