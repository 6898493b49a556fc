// TIFF 6.0 directories of CR2 files (and of the TIFF blocks inside CR3 files).

#include <strings.h>
#include <algorithm>
#include <cstring>

#include "decoders/ljpeg.h"
#include "sensa/sensa.h"
#include "tiff_entry.h"

const unsigned char tagtype_dataunit_bytes[20] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 2, 8, 8, 8, 8, 8};

namespace {

constexpr unsigned kMaxIfdEntries = 512;
constexpr unsigned kMaxSubIfds = 999;
constexpr unsigned kMaxStripArray = 16384;

bool isConverterSoftware(const char* software) {
  return std::strncmp(software, "Adobe", 5) == 0 || std::strncmp(software, "dcraw", 5) == 0 ||
         std::strncmp(software, "UFRaw", 5) == 0 || std::strncmp(software, "Bibble", 6) == 0 ||
         std::strcmp(software, "Digital Photo Professional") == 0;
}

// Restores the stream position (and byte order) when a nested parse returns.
class PositionGuard {
 public:
  explicit PositionGuard(Sensa& lib) : lib_(lib), position_(lib.inputStream->tell()), order_(lib.byteOrder) {}
  ~PositionGuard() {
    lib_.inputStream->seek(position_, 0);
    lib_.byteOrder = order_;
  }
  PositionGuard(const PositionGuard&) = delete;
  PositionGuard& operator=(const PositionGuard&) = delete;

 private:
  Sensa& lib_;
  int64_t position_;
  short order_;
};

}  // namespace

void Sensa::tiff_get(int64_t base, unsigned* tag, unsigned* type, unsigned* count, int64_t* next) {
  const int64_t fileSize = inputStream->size();
  if (fileSize < 12 || fileSize - inputStream->tell() < 12) throw SENSA_EXCEPTION_IO_EOF;
  *tag = get2();
  *type = get2();
  *count = get4();
  *next = inputStream->tell() + 4;
  if (tiffEntryBytes(*type, *count) > 4) inputStream->seek(base + get4(), 0);
}

int Sensa::parse_tiff(int64_t base) {
  inputStream->seek(base, 0);
  unsigned char mark[2] = {0, 0};
  inputStream->read(mark, 1, 2);
  const short order = short(mark[0] << 8 | mark[1]);
  if (order != 0x4949 && order != 0x4D4D) return 0;
  byteOrder = order;
  get2();  // 42
  const int64_t fileSize = inputStream->size();
  for (;;) {
    const int64_t offset = get4();
    if (offset == 0 || base + offset >= fileSize) break;
    inputStream->seek(base + offset, 0);
    if (parse_tiff_ifd(base)) break;
  }
  return 1;
}

int Sensa::parse_tiff_ifd(int64_t base) {
  if (tiffIfdCount >= SENSA_MAX_TIFF_IFDS) return 1;
  const int ifd = tiffIfdCount++;
  if (firstTiffBase == -1) firstTiffBase = base;
  const int64_t fileSize = inputStream->size();

  const unsigned entries = get2();
  if (entries > kMaxIfdEntries) return 1;

  for (unsigned entry = 0; entry < entries; ++entry) {
    unsigned tag, type, count;
    int64_t next;
    tiff_get(base, &tag, &type, &count, &next);
    const int64_t valuePos = inputStream->tell();
    if (!tiffEntryFits(type, count, valuePos, fileSize)) {
      inputStream->seek(next, 0);
      continue;
    }
    if (exifCallback) {
      exifCallback(exifCallbackData, int(tag | unsigned(ifd + 1) << 20), int(type), int(count), unsigned(byteOrder),
                   inputStream, base);
      inputStream->seek(valuePos, 0);
    }

    tiff_ifd_t& dir = tiffIfds[ifd];
    switch (tag) {
      case 0x00FE:
        dir.ifdSubfileType = int(getint(type));
        break;
      case 0x0100:
        dir.ifdWidth = int(getint(type));
        break;
      case 0x0101:
        dir.ifdHeight = int(getint(type));
        break;
      case 0x0102:
        if (!dir.ifdSamples) dir.ifdSamples = int(count & 7);
        dir.ifdBps = int(getint(type));
        tiffBps = std::max(tiffBps, dir.ifdBps);
        break;
      case 0x0103:
        dir.ifdCompression = int(getint(type));
        break;
      case 0x0106:
        dir.ifdPhotometric = int(getint(type));
        break;
      case 0x010F:
        inputStream->gets(make, 64);
        break;
      case 0x0110:
        inputStream->gets(model, 64);
        break;
      case 0x0111:
      case 0x0201:
      case 0x0144: {
        if (tag == 0x0111 && count >= 2 && count < kMaxStripArray) {
          dir.stripOffsets = static_cast<int64_t*>(calloc(count, sizeof(int64_t)));
          dir.stripOffsetsCount = int(count);
          for (unsigned i = 0; i < count; ++i) dir.stripOffsets[i] = int64_t(getint(type)) + base;
          dir.ifdOffset = dir.stripOffsets[0];
        } else {
          dir.ifdOffset = int64_t(getint(type)) + base;
        }
        if (tag != 0x0144 && dir.ifdBps == 0 && dir.ifdOffset > 0) {
          // No geometry tags: the frame's own JPEG header gives it.
          inputStream->seek(dir.ifdOffset, 0);
          jhead header;
          if (ljpeg_start(&header, 1)) {
            dir.ifdCompression = 6;
            dir.ifdBps = header.jpegBits;
            dir.ifdWidth = header.jpegWide;
            dir.ifdHeight = header.jpegHigh;
            dir.ifdSamples = header.jpegClrs;
            const bool evenComponents = (header.jpegClrs & 1) == 0;
            if (evenComponents && !header.jpegSraw) dir.ifdWidth *= header.jpegClrs;
            if (dir.ifdWidth > 4 * dir.ifdHeight && evenComponents) {
              dir.ifdWidth /= 2;
              dir.ifdHeight *= 2;
            }
            // An EXIF block inside the JPEG.
            PositionGuard keep(*this);
            parse_tiff(dir.ifdOffset + 12);
          }
        }
        break;
      }
      case 0x0112:
        dir.ifdFlip = "50132467"[getint(type) & 7] - '0';
        break;
      case 0x0115:
        dir.ifdSamples = int(getint(type) & 7);
        break;
      case 0x0116:
        dir.ifdRowsPerStrip = int(getint(type));
        break;
      case 0x0117:
        if (count >= 2 && count < kMaxStripArray) {
          dir.stripByteCounts = static_cast<int64_t*>(calloc(count, sizeof(int64_t)));
          dir.stripByteCountsCount = int(count);
          for (unsigned i = 0; i < count; ++i) dir.stripByteCounts[i] = getint(type);
          dir.ifdBytes = dir.stripByteCounts[0];
        } else {
          dir.ifdBytes = getint(type);
        }
        break;
      case 0x0202:
      case 0x0145:
        dir.ifdBytes = getint(type);
        break;
      case 0x0131:
        readTiffText(inputStream, software, sizeof(software), count);
        if (isConverterSoftware(software)) rawCount = 0;
        break;
      case 0x0132:
        get_timestamp(0);
        break;
      case 0x0142:
        dir.ifdTileWidth = int(getint(type));
        break;
      case 0x0143:
        dir.ifdTileLength = int(getint(type));
        break;
      case 0x0152:
        dir.ifdExtraSamples = int(getint(type));
        break;
      case 0x0153:
        dir.ifdSampleFormat = int(getint(type));
        break;
      case 0x014A:
        if (count <= kMaxSubIfds) {
          for (unsigned i = 0; i < count; ++i) {
            const int64_t offset = get4();
            PositionGuard keep(*this);
            if (base + offset >= fileSize) continue;
            inputStream->seek(base + offset, 0);
            if (parse_tiff_ifd(base)) break;
          }
        }
        break;
      case 0x8769:
        inputStream->seek(base + get4(), 0);
        parse_exif(base);
        break;
      case 0x8825: {
        const int64_t gpsIfd = base + get4();
        inputStream->seek(gpsIfd, 0);
        parse_gps(base);
        inputStream->seek(gpsIfd, 0);
        parse_gps_sensa(base);
        break;
      }
      case 0xC640:
        for (uint16_t& slice : cr2Slices) slice = get2();
        break;
      default:
        break;
    }
    inputStream->seek(next, 0);
  }
  return 0;
}
