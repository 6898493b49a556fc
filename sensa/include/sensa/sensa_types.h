#pragma once

#include <cstdint>

// Public record types of the raw library.

struct sensa_inset_crop_t {
  uint16_t left, top, width, height;
};

struct sensa_decoder_info_t {
  const char* decoderName;
  unsigned decoderFlags;
};

// One entry of the list of embedded previews and thumbnails.
struct sensa_thumbnail_item_t {
  int kind;  // 4 = JPEG bytes
  uint16_t width, height;
  int flip;
  unsigned length;
  unsigned misc;  // bits per sample in the low 5 bits, colours in the next 3
  int64_t offset;
};

// One parsed TIFF directory.
struct tiff_ifd_t {
  int ifdWidth, ifdHeight, ifdBps, ifdCompression, ifdPhotometric, ifdFlip, ifdSamples, ifdExtraSamples;
  int64_t ifdOffset, ifdBytes;
  int ifdTileWidth, ifdTileLength, ifdSampleFormat, ifdRowsPerStrip;
  int64_t* stripOffsets;  // owned by the library object's pool
  int stripOffsetsCount;
  int64_t* stripByteCounts;
  int stripByteCountsCount;
  float ifdShutter;
  int ifdSubfileType;
};

// One CR3 track with its CRX image header.
struct crx_data_header_t {
  int32_t headerVersion;
  int32_t frameWidth, frameHeight;
  int32_t tileWidthPixels, tileHeightPixels;
  int32_t bitsPerSample;
  int32_t planeCount;
  int32_t cfaCode;
  int32_t codingType;
  int32_t waveletLevels;
  int32_t tiledHorizontally, tiledVertically;
  int32_t frameHeaderSize;
  int32_t medianBitDepth;
  uint32_t frameBytes;
  int64_t frameFileOffset;
  int32_t trackKind;        // 1 raw, 2 JPEG, 3 timed metadata, 0 other
  uint32_t* chunkMapTable;  // triples {first chunk (1-based), samples per chunk, description index}
  int32_t chunkMapCount;
  int32_t samplesInTrack;
  int32_t uniformSampleSize;
  uint32_t* sampleSizeTable;
  int32_t chunkTotal;
  int64_t* chunkOffsetTable;
};

// Canon sensor/image area {top, left, bottom, right}.
struct sensa_canon_area_t {
  int16_t top, left, bottom, right;
};
