// TIFF 6.0 directories of CR2 files (and of the TIFF blocks inside CR3 files).

#include <strings.h>
#include <algorithm>
#include <cstring>

#include "decoders/ljpeg.h"
#include "ifd_walker.h"
#include "sensa/sensa.h"
#include "tiff_entry.h"
#include "twindle/byte_order.h"
#include "twindle/tiff_tags.h"

// Indexed by TIFF field type; tiffTypeBytes sends types above 18 to entry 0.
const unsigned char tagtype_dataunit_bytes[20] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 2, 8, 8, 8, 8, 8};

namespace {

// Caps on entries walked per directory, SubIFD pointers followed and strip-array length.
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
  // Saves position and byte order on entry and restores both on every exit, exceptions included,
  // because a nested parse_tiff overwrites byteOrder.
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

// An entry needs 12 bytes: tag 2, type 2, count 4 and a 4-byte value or offset. With fewer left,
// the file is marked truncated and the call throws.
void Sensa::tiff_get(int64_t base, unsigned* tag, unsigned* type, unsigned* count, int64_t* next) {
  const int64_t fileSize = inputStream->size();
  if (fileSize < 12 || fileSize - inputStream->tell() < 12) {
    openFaults.truncated = true;
    throw SENSA_EXCEPTION_IO_EOF;
  }
  *tag = get2();
  *type = get2();
  *count = get4();
  *next = inputStream->tell() + 4;
  // Values over 4 bytes live out of line at base plus the stored offset: SHORT (type 3) with count
  // 2 is 4 bytes and stays inline, while count 3 is 6 bytes and seeks; next still points at the
  // following entry.
  if (tiffEntryBytes(*type, *count) > 4) inputStream->seek(base + get4(), 0);
}

int Sensa::parse_tiff(int64_t base) {
  inputStream->seek(base, 0);
  unsigned char mark[2] = {0, 0};
  inputStream->read(mark, 1, 2);
  const short order = short(mark[0] << 8 | mark[1]);
  // Anything but the two byte-order marks is not TIFF, so 0 is returned and byteOrder is left
  // unchanged.
  if (order != twindle::kLittleEndianMark && order != twindle::kBigEndianMark) return 0;
  byteOrder = order;
  get2();  // 42
  const int64_t fileSize = inputStream->size();
  // The chain ends at a zero offset, at an offset past the end (noted as truncation), or when
  // parse_tiff_ifd returns 1; a recognised header returns 1 either way.
  for (;;) {
    const int64_t offset = get4();
    if (offset == 0) break;
    if (base + offset >= fileSize) {
      openFaults.truncated = true;
      break;
    }
    inputStream->seek(base + offset, 0);
    if (parse_tiff_ifd(base)) break;
  }
  return 1;
}

int Sensa::parse_tiff_ifd(int64_t base) {
  // Returning 1 when the directory table is full stops both the IFD chain in parse_tiff and the
  // SubIFD loop below.
  if (tiffIfdCount >= SENSA_MAX_TIFF_IFDS) return 1;
  const int ifd = tiffIfdCount++;
  // The base is recorded in firstTiffBase only while it holds -1.
  if (firstTiffBase == -1) firstTiffBase = base;
  const int64_t fileSize = inputStream->size();

  // Entries reach the EXIF callback tagged with the directory's place in the file.
  const ifd_report_t report{exifCallback, exifCallbackData, unsigned(ifd + 1) << 20, false};
  // Entries are tagged (ifd + 1) << 20, so directory 0 reports 0x100000 and directory 1 reports
  // 0x200000.
  const bool read = walkIfd(*this, base, kMaxIfdEntries, report, [&](unsigned tag, unsigned type, unsigned count) {
    tiff_ifd_t& dir = tiffIfds[ifd];
    switch (tag) {
      case twindle::tag::NewSubfileType:
        dir.ifdSubfileType = int(getint(type));
        break;
      case twindle::tag::ImageWidth:
        dir.ifdWidth = int(getint(type));
        break;
      case twindle::tag::ImageLength:
        dir.ifdHeight = int(getint(type));
        break;
      case twindle::tag::BitsPerSample:
        // The entry count's low 3 bits give the sample count only when SamplesPerPixel has not set
        // it yet; tiffBps keeps the largest depth over all directories.
        if (!dir.ifdSamples) dir.ifdSamples = int(count & 7);
        dir.ifdBps = int(getint(type));
        tiffBps = std::max(tiffBps, dir.ifdBps);
        break;
      case twindle::tag::Compression:
        dir.ifdCompression = int(getint(type));
        break;
      case twindle::tag::PhotometricInterpretation:
        dir.ifdPhotometric = int(getint(type));
        break;
      case twindle::tag::Make:
        inputStream->gets(make, 64);
        break;
      case twindle::tag::Model:
        inputStream->gets(model, 64);
        break;
      case twindle::tag::StripOffsets:
      case twindle::tag::JpegInterchangeFormat:
      case twindle::tag::TileOffsets: {
        int64_t firstOffset = 0;
        // Arrays of 2 to 16383 offsets are kept in pool memory and made absolute by adding base,
        // so recycle() frees them; firstOffset stays relative to base.
        if (tag == twindle::tag::StripOffsets && count >= 2 && count < kMaxStripArray) {
          dir.stripOffsets = static_cast<int64_t*>(calloc(count, sizeof(int64_t)));
          dir.stripOffsetsCount = int(count);
          for (unsigned i = 0; i < count; ++i) dir.stripOffsets[i] = int64_t(getint(type)) + base;
          firstOffset = dir.stripOffsets[0] - base;
          dir.ifdOffset = dir.stripOffsets[0];
        } else {
          firstOffset = int64_t(getint(type));
          dir.ifdOffset = firstOffset + base;
        }
        // No geometry tags: the frame's own JPEG header gives it. A strip of
        // JPEG data without them is a raw frame (CR2); the file's frames are
        // counted by these directories, so one whose data cannot be found or
        // whose header cannot be read is a fault, not a file with fewer frames.
        if (tag == twindle::tag::StripOffsets && dir.ifdBps == 0 && dir.ifdCompression == 6) {
          // Frames are numbered 1, 2, 3 in directory order: each gets one more than the highest
          // number any earlier directory holds.
          for (int i = 0; i < ifd; ++i) dir.ifdJpegFrame = std::max(dir.ifdJpegFrame, tiffIfds[i].ifdJpegFrame);
          ++dir.ifdJpegFrame;
          // A zero offset cannot locate the frame, so the frame is recorded as damaged under its
          // number.
          if (firstOffset == 0) openFaults.noteDamagedFrame(unsigned(dir.ifdJpegFrame));
        }
        // Directories with no bit depth yet are probed with ljpeg_start at their data.
        if (tag != twindle::tag::TileOffsets && dir.ifdBps == 0 && dir.ifdOffset > 0 && firstOffset != 0) {
          inputStream->seek(dir.ifdOffset, 0);
          jhead header;
          const bool headerRead = dir.ifdOffset < fileSize && ljpeg_start(&header, 1);
          // A failed header read on a numbered frame counts as truncation when the offset or the
          // read reached the file's end, and only the first frame lying wholly past the end is
          // kept as missingFrame. Otherwise the frame is marked damaged.
          if (!headerRead && dir.ifdJpegFrame > 0) {
            if (dir.ifdOffset >= fileSize || inputStream->tell() >= fileSize) {
              openFaults.truncated = true;
              if (dir.ifdOffset >= fileSize && openFaults.missingFrame == 0)
                openFaults.missingFrame = unsigned(dir.ifdJpegFrame);
            } else
              openFaults.noteDamagedFrame(unsigned(dir.ifdJpegFrame));
          }
          if (headerRead) {
            dir.ifdCompression = 6;
            dir.ifdBps = header.jpegBits;
            dir.ifdWidth = header.jpegWide;
            dir.ifdHeight = header.jpegHigh;
            dir.ifdSamples = header.jpegClrs;
            const bool evenComponents = (header.jpegClrs & 1) == 0;
            // An even component count without sraw is folded into the width. A result wider than 4
            // times the height is then halved with its height doubled: 2000 wide, 4 components and
            // 1000 high gives 8000, then 4000 by 2000.
            if (evenComponents && !header.jpegSraw) dir.ifdWidth *= header.jpegClrs;
            if (dir.ifdWidth > 4 * dir.ifdHeight && evenComponents) {
              dir.ifdWidth /= 2;
              dir.ifdHeight *= 2;
            }
            // An EXIF block inside the JPEG, when there is one.
            PositionGuard keep(*this);
            // The result is ignored; the guard puts position and byte order back either way.
            static_cast<void>(parse_tiff(dir.ifdOffset + 12));
          }
        }
        break;
      }
      case twindle::tag::Orientation:
        dir.ifdFlip = "50132467"[getint(type) & 7] - '0';
        break;
      case twindle::tag::SamplesPerPixel:
        dir.ifdSamples = int(getint(type) & 7);
        break;
      case twindle::tag::RowsPerStrip:
        dir.ifdRowsPerStrip = int(getint(type));
        break;
      case twindle::tag::StripByteCounts:
        if (count >= 2 && count < kMaxStripArray) {
          dir.stripByteCounts = static_cast<int64_t*>(calloc(count, sizeof(int64_t)));
          dir.stripByteCountsCount = int(count);
          for (unsigned i = 0; i < count; ++i) dir.stripByteCounts[i] = getint(type);
          // Only the first strip's count goes to ifdBytes, and arrays follow the same 2 to 16383
          // rule as offsets.
          dir.ifdBytes = dir.stripByteCounts[0];
        } else {
          dir.ifdBytes = getint(type);
        }
        break;
      case twindle::tag::JpegInterchangeFormatLength:
      case twindle::tag::TileByteCounts:
        dir.ifdBytes = getint(type);
        break;
      case twindle::tag::Software:
        readTiffText(inputStream, software, sizeof(software), count);
        // Clearing rawCount matters because open_datastream refuses any open that ends with
        // rawCount zero.
        if (isConverterSoftware(software)) rawCount = 0;
        break;
      case twindle::tag::DateTime:
        get_timestamp(0);
        break;
      case twindle::tag::TileWidth:
        dir.ifdTileWidth = int(getint(type));
        break;
      case twindle::tag::TileLength:
        dir.ifdTileLength = int(getint(type));
        break;
      case twindle::tag::ExtraSamples:
        dir.ifdExtraSamples = int(getint(type));
        break;
      case twindle::tag::SampleFormat:
        dir.ifdSampleFormat = int(getint(type));
        break;
      case twindle::tag::SubIFDs: {
        // A longer list is read as far as its first 999 entries.
        const unsigned subIfds = std::min(count, kMaxSubIfds);
        for (unsigned i = 0; i < subIfds; ++i) {
          const int64_t offset = get4();
          // The guard is made after reading the pointer, so each return lands on the next pointer
          // in the list; pointers past the end are skipped.
          PositionGuard keep(*this);
          if (base + offset >= fileSize) continue;
          inputStream->seek(base + offset, 0);
          if (parse_tiff_ifd(base)) break;
        }
        break;
      }
      case twindle::tag::ExifIfdPointer:
        inputStream->seek(base + get4(), 0);
        parse_exif(base);
        break;
      case twindle::tag::GpsIfdPointer: {
        const int64_t gpsIfd = base + get4();
        inputStream->seek(gpsIfd, 0);
        parse_gps(base);
        // The GPS directory is parsed twice from the same start, so the stream is sent back there
        // between the two passes.
        inputStream->seek(gpsIfd, 0);
        parse_gps_sensa(base);
        break;
      }
      case twindle::tag::Cr2Slices:
        // The three values go both to the directory and to the object-wide cr2Slices, where a
        // later directory overwrites an earlier one.
        for (int i = 0; i < 3; ++i) dir.ifdCr2Slices[i] = cr2Slices[i] = get2();
        break;
      default:
        break;
    }
  });
  // Returns 0 when the walk read the directory and 1 otherwise.
  return read ? 0 : 1;
}
