#pragma once
// Writes a negative as a DNG file (DNGVersion 1.4). Layout: IFD0 holds the
// file-level tags and the RGB image preview when there is one (otherwise the raw
// image itself); SubIFDs hold the raw image and the JPEG preview; then the EXIF
// and GPS IFDs. The raw image is written uncompressed (strips) or as tiles of
// lossless JPEG compressed in parallel on the host's threads.

#include "dng/dng_host.h"
#include "dng/dng_metadata.h"
#include "dng/dng_negative.h"
#include "dng/dng_preview.h"
#include "dng/dng_stream.h"
#include "dng/dng_types.h"

// DNG versions as 0xAABBCCDD for A.B.C.D.
constexpr uint32 dngVersion_1_1_0_0 = 0x01010000;
constexpr uint32 dngVersion_1_2_0_0 = 0x01020000;
constexpr uint32 dngVersion_1_3_0_0 = 0x01030000;
constexpr uint32 dngVersion_1_4_0_0 = 0x01040000;
constexpr uint32 dngVersion_Current = dngVersion_1_4_0_0;

class dng_image_writer {
 public:
  dng_image_writer() = default;
  virtual ~dng_image_writer() = default;

  // Writes `negative` (which must hold a 1-plane ttShort stage-1 image, colour
  // channels and a CFA pattern) with `metadata`'s EXIF and orientation and the
  // previews of `previews` (may be null) to `stream`, then commits the stream.
  // DNGBackwardVersion is the oldest version able to read what is written, never
  // above `maxBackwardVersion`. Throws dng_exception on inconsistent input or a
  // failed write; a file stream then leaves no file behind.
  void WriteDNG(dng_host& host, dng_stream& stream, const dng_negative& negative, const dng_metadata& metadata,
                const dng_preview_list* previews = nullptr, uint32 maxBackwardVersion = dngVersion_1_4_0_0,
                bool uncompressed = false);

  // Size of the square raw tiles of compressed output.
  static constexpr uint32 kRawTileSize = 256;
};
