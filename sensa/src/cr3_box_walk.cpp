#include <algorithm>
#include <cstring>

#include "cr3_box_types.h"
#include "cr3_thumbnail_list.h"
#include "decoders/ljpeg.h"
#include "scoped_assignment.h"
#include "sensa/sensa.h"
#include "twindle/byte_order.h"

// A CR3 file is an ISO base media file: a tree of boxes, each {32-bit size,
// four-character type, payload}, big-endian. Canon keeps its TIFF metadata
// blocks and a small thumbnail in a uuid box inside moov, one trak per raw
// frame, JPEG or timed-metadata stream, the XMP packet and the large preview
// in top-level uuid boxes.

namespace {

constexpr short kMaxBoxDepth = 31;
constexpr int kTypeChars = 4;
constexpr uint32_t kMaxSampleTableEntries = 1000000;
constexpr uint64_t kMaxXmpBoxSize = 1023999;
constexpr uint64_t kMaxPreviewBoxSize = 102399999;
constexpr uint64_t kUuidBytes = 16;
// The preview uuid holds a 32-byte block ({size, "PRVW", ..., width, height,
// ...}) and then the JPEG.
constexpr uint64_t kPreviewBlockBytes = 32;
constexpr int kMaxPreviewSide = 16383;
constexpr uint64_t kThumbHeaderBytes = 16;
constexpr int kImageHeaderReadBytes = 85;
constexpr uint64_t kMinImageHeaderPayload = 40;
constexpr uint64_t kImageAreaBytes = 60;
constexpr int kCanonMakernoteTag = 0x7927C;
constexpr int kUndefinedType = 7;

// Child lists of these boxes start after a fixed header.
constexpr uint64_t kUuidChildOffset = 16;
constexpr uint64_t kCanonTableChildOffset = 12;  // CCTP
constexpr uint64_t kSampleEntryChildOffset = 8;  // stsd
constexpr uint64_t kRawEntryChildOffset = 82;    // CRAW

uint64_t saturatingAdd(uint64_t a, uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Path of the box being handled: the types from the top level down, four
// characters each. Compared by length so that a type holding NUL bytes
// cannot pass for its parent.
bool pathIs(const char* path, short depth, const char* wanted) {
  const size_t length = size_t(depth + 1) * kTypeChars;
  return std::strlen(wanted) == length && std::memcmp(path, wanted, length) == 0;
}

bool pathStartsWith(const char* path, short depth, const char* prefix) {
  const size_t length = std::strlen(prefix);
  return size_t(depth + 1) * kTypeChars >= length && std::memcmp(path, prefix, length) == 0;
}

// Keeps depth, path and byte order of the walk consistent on every exit of
// one level of the box tree.
class BoxLevel {
 public:
  BoxLevel(short& depth, char* path, short& byteOrder) : depth_(depth), path_(path), order_(byteOrder, byteOrder) {
    ++depth_;
  }
  BoxLevel(const BoxLevel&) = delete;
  BoxLevel& operator=(const BoxLevel&) = delete;
  ~BoxLevel() {
    --depth_;
    if (depth_ >= 0 && depth_ <= kMaxBoxDepth) path_[(depth_ + 1) * kTypeChars] = '\0';
  }

 private:
  short& depth_;
  char* path_;
  ScopedAssignment<short> order_;
};

// Sample-table counts: 1..1,000,000, or with the large-file option any
// non-zero count cut to the configured limit.
bool acceptSampleTableCount(const Sensa& lib, uint32_t& count) {
  if ((lib.rawOptions & SENSA_RAWOPTION_CR3_LARGE_FILES) && lib.cr3SampleLimit > 0) {
    if (count < 1) return false;
    count = std::min(count, uint32_t(lib.cr3SampleLimit));
    return true;
  }
  return count >= 1 && count <= kMaxSampleTableEntries;
}

void readBytes(Sensa_abstract_datastream* stream, void* dst, size_t bytes) {
  std::memset(dst, 0, bytes);
  stream->read(dst, 1, bytes);
}

// Reads count big-endian 32-bit values into a new pool block; a short read
// leaves zeroes.
uint32_t* readBe32Table(Sensa& lib, size_t count) {
  auto* table = static_cast<uint32_t*>(lib.calloc(count, sizeof(uint32_t)));
  lib.inputStream->read(table, sizeof(uint32_t), count);
  for (size_t i = 0; i < count; ++i) {
    unsigned char bytes[4];
    std::memcpy(bytes, &table[i], sizeof(bytes));
    table[i] = twindle::loadBe32(bytes);
  }
  return table;
}

int64_t* readBe64Table(Sensa& lib, uint32_t count) {
  auto* table = static_cast<int64_t*>(lib.calloc(count, sizeof(int64_t)));
  lib.inputStream->read(table, sizeof(int64_t), count);
  for (uint32_t i = 0; i < count; ++i) {
    unsigned char bytes[8];
    std::memcpy(bytes, &table[i], sizeof(bytes));
    table[i] = int64_t(uint64_t(twindle::loadBe32(bytes)) << 32 | twindle::loadBe32(bytes + 4));
  }
  return table;
}

// CMT1..CMT4 hold TIFF blocks: IFD0, the EXIF IFD, the Canon maker note and
// the GPS IFD, each with its own byte order and offsets counted from the
// block's start.
int parseCanonTiffBox(Sensa& lib, int number, uint64_t payloadStart, uint64_t payloadLength, bool shortHeader,
                      uint64_t fileSize) {
  const int error = number == 1   ? SENSA_CR3_WALK_BAD_CMT1
                    : number == 2 ? SENSA_CR3_WALK_BAD_CMT2
                                  : SENSA_CR3_WALK_BAD_CMT3_OR_CMT4;
  if (!shortHeader) return error;
  ScopedAssignment<short> order(lib.byteOrder, lib.byteOrder);
  Sensa_abstract_datastream* stream = lib.inputStream;
  stream->seek(int64_t(payloadStart), 0);
  lib.byteOrder = short(lib.get2());
  if (lib.byteOrder != twindle::kLittleEndianMark && lib.byteOrder != twindle::kBigEndianMark) return error;
  if (lib.get2() != 42 || lib.get4() != 8) return error;

  const int64_t base = int64_t(payloadStart);
  const int64_t firstIfd = base + 8;
  // Clients read the block back by this length: keep it inside the file.
  const uint64_t blockLength = std::min(payloadLength, fileSize > payloadStart ? fileSize - payloadStart : 0);
  switch (number) {
    case 1:
      if (!lib.cr3TiffLength) lib.cr3TiffLength = int64_t(blockLength);
      stream->seek(firstIfd, 0);
      static_cast<void>(lib.parse_tiff_ifd(base));  // IFD0 is the only directory of the block
      break;
    case 2:
      if (!lib.cr3ExifLength) lib.cr3ExifLength = int64_t(blockLength);
      stream->seek(firstIfd, 0);
      lib.parse_exif(base);
      break;
    case 3:
      if (lib.exifCallback) {
        lib.exifCallback(lib.exifCallbackData, kCanonMakernoteTag, kUndefinedType,
                         int(std::min<uint64_t>(blockLength, INT32_MAX)), unsigned(lib.byteOrder), stream, base);
        stream->seek(firstIfd, 0);
      }
      // The maker-note reader starts at the box type: "CMT3", then the TIFF header.
      stream->seek(base - kTypeChars, 0);
      lib.parse_makernote(base, 0);
      break;
    default:
      stream->seek(firstIfd, 0);
      lib.parse_gps(base);
      stream->seek(firstIfd, 0);
      lib.parse_gps_sensa(base);
      break;
  }
  return SENSA_CR3_WALK_OK;
}

// CDI1 carries an IAD1 box with four sensor areas, each as four big-endian
// 16-bit values left, top, right, bottom.
void parseImageAreas(Sensa& lib, uint64_t payloadStart) {
  unsigned char block[kImageAreaBytes];
  lib.inputStream->seek(int64_t(payloadStart), 0);
  readBytes(lib.inputStream, block, sizeof(block));
  if (std::memcmp(block + 8, "IAD1", 4) != 0 || twindle::loadBe32(block + 4) != 56) return;
  sensa_canon_area_t* areas[] = {&lib.canonImageArea, &lib.canonLeftMaskArea, &lib.canonTopMaskArea,
                                 &lib.canonActiveArea};
  for (int i = 0; i < 4; ++i) {
    const unsigned char* group = block + 28 + 8 * i;
    *areas[i] = {int16_t(twindle::loadBe16(group + 2)), int16_t(twindle::loadBe16(group)),
                 int16_t(twindle::loadBe16(group + 6)), int16_t(twindle::loadBe16(group + 4))};
  }
}

}  // namespace

int Sensa::parseCR3(uint64_t start, uint64_t length, short& depth, char* path, short& trackIndex, short& handlerType,
                    uint64_t fileSize) {
  BoxLevel level(depth, path, byteOrder);
  if (depth < 0 || depth > kMaxBoxDepth) return SENSA_CR3_WALK_TOO_DEEP;
  const uint64_t end = saturatingAdd(start, length);
  if (saturatingAdd(start, 8) >= fileSize || start + 8 > end) return SENSA_CR3_WALK_OK;

  auto currentTrack = [&]() -> crx_data_header_t* {
    return trackIndex >= 0 && trackIndex < SENSA_MAX_CRX_TRACKS ? &crxTracks[trackIndex] : nullptr;
  };
  // Sample-entry type read from the stsd of this list, for the timed-metadata rule.
  char sampleEntryType[kTypeChars] = {};

  uint64_t pos = start;
  for (;;) {
    byteOrder = twindle::kBigEndianMark;
    inputStream->seek(int64_t(pos), 0);
    unsigned char leadingBytes[4] = {};
    if (depth == 0) {
      readBytes(inputStream, leadingBytes, sizeof(leadingBytes));
      inputStream->seek(int64_t(pos), 0);
    }
    uint64_t size = get4();
    char* type = path + depth * kTypeChars;
    readBytes(inputStream, type, kTypeChars);
    type[kTypeChars] = '\0';

    Cr3BoxClass boxClass = cr3BoxClass(type);
    int unlisted = SENSA_CR3_WALK_OK;
    if (boxClass == Cr3BoxClass::Unlisted) {
      if (depth == 0) {
        // A TIFF header where a box should start, or unknown top-level data
        // once the tracks have been read, ends the walk.
        const bool tiffHeader =
            std::memcmp(leadingBytes, "II*\0", 4) == 0 || std::memcmp(leadingBytes, "MM\0*", 4) == 0;
        if (tiffHeader || trackIndex >= 0) return SENSA_CR3_WALK_OK;
      }
      unlisted = SENSA_CR3_WALK_UNLISTED_LAST_BOX;
    }

    uint64_t headerLength = 8;
    bool shortHeader = true;
    if (size == 1) {
      if (saturatingAdd(pos, 16) > end) return SENSA_CR3_WALK_BAD_BOX_SIZE;
      const uint64_t high = get4() & 0x7FFFFFFF;
      const uint64_t low = get4();
      size = high << 32 | low;
      headerLength = 16;
      shortHeader = false;
      if (size < 16) return SENSA_CR3_WALK_BAD_BOX_SIZE;
    } else if (size == 0) {
      if (depth > 0) return SENSA_CR3_WALK_ZERO_SIZE_CHILD;
      size = end - pos;
    } else if (size < 8) {
      return SENSA_CR3_WALK_BAD_BOX_SIZE;
    }
    if (saturatingAdd(pos, size) > fileSize) openFaults.truncated = true;
    const uint64_t payloadStart = pos + headerLength;
    const uint64_t payloadLength = size - headerLength;
    uint64_t childOffset = 0;

    if (std::memcmp(type, "uuid", kTypeChars) == 0) {
      unsigned char uuid[kUuidBytes];
      readBytes(inputStream, uuid, sizeof(uuid));
      const uint64_t dataStart = payloadStart + kUuidBytes;
      if (std::memcmp(uuid, kCr3XmpUuid, kUuidBytes) == 0 && payloadLength > kUuidBytes && size <= kMaxXmpBoxSize) {
        const uint64_t packetBytes = payloadLength - kUuidBytes;
        free(xmpData);
        xmpData = nullptr;
        xmpLength = unsigned(packetBytes + 1);
        // Zeroed, so the packet ends in a NUL even after a short read.
        xmpData = static_cast<char*>(calloc(xmpLength, 1));
        inputStream->read(xmpData, 1, size_t(packetBytes));
      } else if (std::memcmp(uuid, kCr3PreviewUuid, kUuidBytes) == 0 &&
                 payloadLength >= kUuidBytes + kPreviewBlockBytes && size <= kMaxPreviewBoxSize) {
        unsigned char block[kPreviewBlockBytes];
        readBytes(inputStream, block, sizeof(block));
        if (std::memcmp(block + 12, "PRVW", 4) == 0) {
          thumbLength = unsigned(payloadLength - kUuidBytes - kPreviewBlockBytes);
          thumbOffset = int64_t(dataStart + kPreviewBlockBytes);
          thumbColors = 3;
          int width = twindle::loadBe16(block + 22);
          int height = twindle::loadBe16(block + 24);
          if (width < 1 || width > kMaxPreviewSide || height < 1 || height > kMaxPreviewSide) {
            // The block's sizes are unusable: ask the JPEG itself.
            inputStream->seek(thumbOffset, 0);
            jhead jpeg{};
            // Its sizes count even when the header is refused further on.
            static_cast<void>(ljpeg_start(&jpeg, 1));
            if (jpeg.jpegWide && jpeg.jpegHigh) {
              width = jpeg.jpegWide;
              height = jpeg.jpegHigh;
            }
          }
          addCr3ThumbnailEntry(*this, thumbOffset, thumbLength, uint16_t(width), uint16_t(height));
        }
      }
      inputStream->seek(int64_t(payloadStart), 0);
      childOffset = kUuidChildOffset;
    }

    if (std::memcmp(type, "trak", kTypeChars) == 0) {
      // Sixteen track records: a further trak ends the walk.
      if (trackIndex >= SENSA_MAX_CRX_TRACKS - 1) return SENSA_CR3_WALK_OK;
      ++trackIndex;
      handlerType = 0;
    }
    crx_data_header_t* track = currentTrack();

    if (pathIs(path, depth, "moovuuid")) {
      unsigned char uuid[kUuidBytes];
      readBytes(inputStream, uuid, sizeof(uuid));
      if (std::memcmp(uuid, kCr3CanonMetadataUuid, kUuidBytes) == 0) {
        boxClass = Cr3BoxClass::Container;
        childOffset = kUuidChildOffset;
      } else {
        inputStream->seek(int64_t(payloadStart), 0);
      }
    } else if (pathIs(path, depth, "moovuuidCCTP")) {
      childOffset = kCanonTableChildOffset;
    } else if (pathIs(path, depth, "moovuuidCMT1") || pathIs(path, depth, "moovuuidCMT2") ||
               pathIs(path, depth, "moovuuidCMT3") || pathIs(path, depth, "moovuuidCMT4")) {
      const int result = parseCanonTiffBox(*this, type[3] - '0', payloadStart, payloadLength, shortHeader, fileSize);
      if (result) return result;
    } else if (pathIs(path, depth, "moovuuidTHMB")) {
      if (payloadLength > kThumbHeaderBytes) {
        unsigned char header[kThumbHeaderBytes];
        inputStream->seek(int64_t(payloadStart), 0);
        readBytes(inputStream, header, sizeof(header));
        addCr3ThumbnailEntry(*this, int64_t(payloadStart + kThumbHeaderBytes),
                             unsigned(payloadLength - kThumbHeaderBytes), twindle::loadBe16(header + 4),
                             twindle::loadBe16(header + 6));
      }
    } else if (pathIs(path, depth, "moovtrakmdiahdlr")) {
      inputStream->seek(int64_t(payloadStart + 8), 0);
      char handler[kTypeChars];
      readBytes(inputStream, handler, sizeof(handler));
      if (std::memcmp(handler, "soun", kTypeChars) == 0)
        handlerType = 1;
      else if (std::memcmp(handler, "vide", kTypeChars) == 0)
        handlerType = 2;
      else if (std::memcmp(handler, "hint", kTypeChars) == 0)
        handlerType = 3;
      else if (std::memcmp(handler, "meta", kTypeChars) == 0)
        handlerType = 4;
    } else if (pathIs(path, depth, "moovtrakmdiaminfstblstsd")) {
      if (payloadLength < 16) return SENSA_CR3_WALK_SHORT_IMAGE_ENTRY;
      inputStream->seek(int64_t(payloadStart + 12), 0);
      readBytes(inputStream, sampleEntryType, sizeof(sampleEntryType));
      if (handlerType == 2 && std::memcmp(sampleEntryType, "CRAW", kTypeChars) == 0) {
        if (payloadLength < 44) return SENSA_CR3_WALK_SHORT_CRAW_ENTRY;
        childOffset = kSampleEntryChildOffset;
      } else {
        boxClass = Cr3BoxClass::Leaf;
      }
    } else if (pathIs(path, depth, "moovtrakmdiaminfstblstsdCRAW")) {
      childOffset = kRawEntryChildOffset;
    } else if (pathIs(path, depth, "moovtrakmdiaminfstblstsdCRAWCMP1")) {
      if (payloadLength < kMinImageHeaderPayload) return SENSA_CR3_WALK_SHORT_IMAGE_ENTRY;
      unsigned char header[kImageHeaderReadBytes];
      const int headerBytes = int(std::min<uint64_t>(payloadLength, kImageHeaderReadBytes));
      inputStream->seek(int64_t(payloadStart), 0);
      readBytes(inputStream, header, sizeof(header));
      std::memset(header + headerBytes, 0, sizeof(header) - size_t(headerBytes));
      const bool accepted = crxParseImageHeader(header, trackIndex, headerBytes) == 0;
      // A rejected header has overwritten the fields: the track is no
      // longer a usable raw track even if an earlier CMP1 was accepted.
      if (track && accepted)
        track->trackKind = 1;
      else if (track && track->trackKind == 1)
        track->trackKind = 0;
    } else if (pathIs(path, depth, "moovtrakmdiaminfstblstsdCRAWCDI1")) {
      if (payloadLength >= kImageAreaBytes) parseImageAreas(*this, payloadStart);
    } else if (pathIs(path, depth, "moovtrakmdiaminfstblstsdCRAWJPEG")) {
      if (track) track->trackKind = 2;
    } else if (pathIs(path, depth, "moovtrakmdiaminfstblstsc")) {
      if (payloadLength >= 12 && track) {
        inputStream->seek(int64_t(payloadStart + 4), 0);
        uint32_t count = get4();
        if (!acceptSampleTableCount(*this, count)) return SENSA_CR3_WALK_BAD_STSC;
        free(track->chunkMapTable);
        track->chunkMapTable = nullptr;
        track->chunkMapCount = 0;
        try {
          track->chunkMapTable = readBe32Table(*this, size_t(count) * 3);
        } catch (Sensa_exceptions kind) {
          if (kind != SENSA_EXCEPTION_ALLOC) throw;
          return SENSA_CR3_WALK_BAD_STSC;
        }
        track->chunkMapCount = int32_t(count);
      }
    } else if (pathIs(path, depth, "moovtrakmdiaminfstblstsz")) {
      if (payloadLength >= 12 && track) {
        inputStream->seek(int64_t(payloadStart + 4), 0);
        const uint32_t uniform = get4();
        uint32_t count = get4();
        if ((rawOptions & SENSA_RAWOPTION_CR3_LARGE_FILES) && cr3SampleLimit > 0)
          count = std::min(count, uint32_t(cr3SampleLimit));
        track->samplesInTrack = int32_t(std::min<uint32_t>(count, INT32_MAX));
        free(track->sampleSizeTable);
        track->sampleSizeTable = nullptr;
        if (uniform) {
          track->uniformSampleSize = int32_t(uniform);
          track->frameBytes = uniform;
        } else {
          track->uniformSampleSize = 0;
          if (!acceptSampleTableCount(*this, count)) return SENSA_CR3_WALK_BAD_STSZ;
          try {
            track->sampleSizeTable = readBe32Table(*this, count);
          } catch (Sensa_exceptions kind) {
            if (kind != SENSA_EXCEPTION_ALLOC) throw;
            return SENSA_CR3_WALK_BAD_STSZ;
          }
          track->frameBytes = track->sampleSizeTable[0];
        }
      }
    } else if (pathIs(path, depth, "moovtrakmdiaminfstblco64")) {
      if (payloadLength >= 16 && track) {
        inputStream->seek(int64_t(payloadStart + 4), 0);
        const uint32_t count = get4();
        if (count < 1 || count > kMaxSampleTableEntries) return SENSA_CR3_WALK_BAD_CO64;
        free(track->chunkOffsetTable);
        track->chunkOffsetTable = nullptr;
        track->chunkTotal = 0;
        try {
          track->chunkOffsetTable = readBe64Table(*this, count);
        } catch (Sensa_exceptions kind) {
          if (kind != SENSA_EXCEPTION_ALLOC) throw;
          return SENSA_CR3_WALK_BAD_CO64;
        }
        track->chunkTotal = int32_t(count);
        track->frameFileOffset = track->chunkOffsetTable[0];
      }
    }

    // A timed-metadata track is recognised once its sample table is complete.
    if (track && track->frameBytes && track->frameFileOffset && pos + size >= end &&
        pathStartsWith(path, depth, "moovtrakmdiaminfstbl") && handlerType == 4 &&
        std::memcmp(sampleEntryType, "CTMD", kTypeChars) == 0)
      track->trackKind = 3;

    // A child list that would start past the payload is not walked.
    if (boxClass == Cr3BoxClass::Container && childOffset <= payloadLength) {
      const int result = parseCR3(payloadStart + childOffset, payloadLength - childOffset, depth, path, trackIndex,
                                  handlerType, fileSize);
      if (result) return result;
    }

    const uint64_t next = saturatingAdd(pos, size);
    if (saturatingAdd(next, 8) >= fileSize || saturatingAdd(next, 8) > end) return unlisted;
    pos = next;
  }
}
