// The boxes of a CR3 file: the brand box, Canon's metadata boxes inside the
// "uuid" box of moov (CNCV, CCTP with its CCDT lines, CTBO, CMT1..CMT4,
// THMB), the tracks with their CRAW sample entries (JPEG, or CMP1 and
// CDI1/IAD1 for raw frames) or CTMD entry and sample tables, the XMP and
// preview uuid boxes, and the timed-metadata records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bmff_writer.h"
#include "forge_shot.h"

namespace forge {

extern const BmffUuid kCanonMetadataUuid;  // 85c0b687-820f-11e0-8111-f4ce462b6a48
extern const BmffUuid kXmpUuid;            // be7acfcb-97a9-42e8-9c71-999491e3afac
extern const BmffUuid kPreviewUuid;        // eaf42b5e-1c98-4b88-b9fb-b7dc406e4d16

// CCDT image types.
enum class Cr3ImageType : uint64_t { MainRaw = 0, SmallRaw = 1, Jpeg = 2, SecondFrame = 4 };

struct Cr3CcdtLine {
  Cr3ImageType imageType;
  uint32_t dualPixel;   // 1 on the lines of a Dual Pixel file's raw frames
  uint32_t trakNumber;  // 1-based
};

struct Cr3CtboRecord {
  uint32_t index;
  uint64_t offset;
  uint64_t size;
};

BmffBytes makeCr3Ftyp();

struct Cr3CanonMetadata {
  std::string compressorVersion;  // CNCV text
  std::vector<Cr3CcdtLine> ccdt;
  std::vector<Cr3CtboRecord> ctbo;
  std::vector<uint8_t> cmt1, cmt2, cmt3, cmt4;  // TIFF blocks
  std::vector<uint8_t> thumbnailJpeg;           // 160 x 120
  int thumbnailWidth = 160;
  int thumbnailHeight = 120;
};
BmffBytes makeCr3CanonUuidBox(const Cr3CanonMetadata& metadata);

BmffBytes makeCr3Mvhd(uint32_t nextTrackId);

// Areas of a raw frame (inclusive borders) as IAD1 records them.
struct Cr3ImageAreas {
  ForgeRect image, leftMask, topMask, active;
};

struct Cr3Track {
  enum class Kind { Jpeg, Hevc, Raw, TimedMetadata } kind = Kind::Raw;
  uint32_t trackId = 1;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> cmp1;  // raw tracks
  std::vector<uint8_t> hvcC;  // HEVC picture tracks: the decoder configuration
  Cr3ImageAreas areas;        // raw tracks
  // One sample per chunk, as the sample-to-chunk table {1, 1, 1} says.
  std::vector<uint32_t> sampleSizes;
  std::vector<uint64_t> sampleOffsets;
};
BmffBytes makeCr3Trak(const Cr3Track& track);

BmffBytes makeCr3XmpBox(const std::string& packet);
BmffBytes makeCr3PreviewBox(const std::vector<uint8_t>& jpeg, int width, int height);
constexpr size_t kCr3PreviewJpegOffset = 56;  // from the start of the preview box

// One timed-metadata sample: a time stamp record and records 7, 8 and 9 with
// the EXIF block, the maker-note block and a small maker-note block.
std::vector<uint8_t> makeCr3CtmdSample(const ForgeShot& shot, const std::vector<uint8_t>& exifBlock,
                                       const std::vector<uint8_t>& makerNoteBlock,
                                       const std::vector<uint8_t>& smallMakerNoteBlock);

}  // namespace forge
