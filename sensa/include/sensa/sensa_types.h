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
  int ifdJpegFrame;          // ordinal (1-based) of the lossless-JPEG raw frame it holds; 0 for other directories
  uint16_t ifdCr2Slices[3];  // its own CR2 slice layout (count, width, last width); zeros without one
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

// The records of the library object that the raw-data snapshot copies.

// Frame geometry.
struct sensa_image_sizes_t {
  uint16_t rawHeight, rawWidth, height, width, topMargin, leftMargin;
  uint16_t halfHeight, halfWidth;
  uint32_t rawPitch;
  double pixelAspect;
  int32_t flip;
  int32_t maskAreas[8][4];  // {top, left, bottom, right}, bottom and right exclusive
  uint16_t rawAspect;
  sensa_inset_crop_t insetCrops[2];
};

// Identification.
struct sensa_iparams_t {
  char make[64], model[64], software[64];
  char normalizedMake[64], normalizedModel[64];
  unsigned makerIndex;
  unsigned rawCount;
  unsigned dngVersion;
  int colors;
  unsigned filters;
  signed char xtransPattern[6][6];
  char colorDescription[5];
};

// Levels, white balance and colour matrices.
struct sensa_colordata_t {
  uint16_t curve[0x10000];
  unsigned cblack[4104];
  unsigned black;
  unsigned dataMaximum;
  unsigned maximum;
  unsigned linearMax[4];
  float asShotMultipliers[4];  // R G B G2
  float daylightMultipliers[4];
  float rgbCam[3][4];
  float camXyz[4][3];
  int32_t wbCoeffs[256][4];
  float wbCtCoeffs[64][5];
  int rawColor;  // 1 while no colour matrix is known
};

// Output parameters of the post-processing the library carries.
struct sensa_output_params_t {
  unsigned shrink;
  unsigned rotatedWidth, rotatedLayout;
};

// The raw-data snapshot.
struct sensa_rawdata_t {
  sensa_image_sizes_t sizes;
  sensa_iparams_t iparams;
  sensa_colordata_t color;
  sensa_output_params_t ioparams;
};
