/*
 * Walks the records of one timed-metadata sample and handles every TIFF block found in records of
 * types 7 to 9. Each TIFF block goes to the EXIF callback, and blocks in types 7 and 8 also go to
 * parse_makernote. The sample is the one at frameFileOffset and frameBytes, which selectCRXTrack
 * sets before calling here. Every header read is first checked against both the stream size and
 * the sample size. byteOrder is forced to little-endian for the record headers and is restored on
 * every return.
 */
#include "scoped_assignment.h"
#include "sensa/sensa.h"
#include "twindle/byte_order.h"

// A timed-metadata (CTMD) sample is a list of little-endian records
// {size 32-bit, type 16-bit, 6 bytes, payload}. Records of types 7, 8 and 9
// carry sub-blocks {size 32-bit, tag 32-bit, data}; a sub-block tagged 0x927C
// holds a TIFF block (EXIF data or the Canon maker note of this frame).

namespace {

// A sample shorter than this holds no record, so it counts as OK with nothing parsed.
constexpr uint32_t kMinSampleBytes = 7;
constexpr uint64_t kRecordHeaderBytes = 6;
constexpr uint64_t kFirstSubBlock = 12;
constexpr uint64_t kSubBlockHeaderBytes = 8;
// 12-byte record header, plus an 8-byte sub-block header, plus at least one byte.
constexpr uint32_t kMinBlockRecordSize = 21;
constexpr uint32_t kTiffBlockTag = 0x927C;
constexpr int kUndefinedType = 7;

bool recordHoldsBlocks(uint16_t type) {
  return type == 7 || type == 8 || type == 9;
}

// Type 9 blocks reach only the EXIF callback.
bool recordHoldsMakernote(uint16_t type) {
  return type == 7 || type == 8;
}

}  // namespace

int Sensa::parseCR3_CTMD(int trackIndex) {
  if (trackIndex < 0 || trackIndex >= SENSA_MAX_CRX_TRACKS) return SENSA_CTMD_NOT_A_CTMD_TRACK;
  const crx_data_header_t& track = crxTracks[trackIndex];
  if (track.trackKind != 3) return SENSA_CTMD_NOT_A_CTMD_TRACK;
  if (track.frameBytes < kMinSampleBytes) return SENSA_CTMD_OK;
  // A negative offset means no sample was located for this track.
  if (track.frameFileOffset < 0) return SENSA_CTMD_RECORD_OUTSIDE_SAMPLE;

  ScopedAssignment<short> order(byteOrder, twindle::kLittleEndianMark);
  const int64_t streamSize = inputStream->size();
  const uint64_t sampleStart = uint64_t(track.frameFileOffset);
  uint64_t rel = 0;
  for (;;) {
    // The check is written as a subtraction so that the sum cannot overflow. Testing streamSize
    // first keeps the unsigned subtraction from wrapping. Example: size 100 and position 95 is
    // over 94, so it fails.
    if (streamSize < int64_t(kRecordHeaderBytes) || sampleStart + rel > uint64_t(streamSize) - kRecordHeaderBytes)
      return SENSA_CTMD_RECORD_OUTSIDE_SAMPLE;
    inputStream->seek(int64_t(sampleStart + rel), 0);
    const uint32_t recordSize = get4();
    const uint16_t recordType = get2();
    // A zero size would never advance rel, and a record must end inside the sample.
    if (recordSize == 0 || rel + recordSize > track.frameBytes) return SENSA_CTMD_RECORD_OUTSIDE_SAMPLE;

    if (recordHoldsBlocks(recordType) && recordSize >= kMinBlockRecordSize) {
      const uint64_t recordEnd = sampleStart + rel + recordSize;
      uint64_t block = sampleStart + rel + kFirstSubBlock;
      do {
        if (streamSize < int64_t(kSubBlockHeaderBytes) || block > uint64_t(streamSize) - kSubBlockHeaderBytes)
          return SENSA_CTMD_RECORD_OUTSIDE_SAMPLE;
        inputStream->seek(int64_t(block), 0);
        const uint32_t blockSize = get4();
        const uint32_t tag = get4();
        // A size under 8 would not get past its own header.
        if (blockSize < kSubBlockHeaderBytes) return SENSA_CTMD_SHORT_SUB_BLOCK;
        if (block + blockSize > recordEnd) return SENSA_CTMD_RECORD_OUTSIDE_SAMPLE;
        if (tag == kTiffBlockTag) {
          const int64_t tiffStart = int64_t(block + kSubBlockHeaderBytes);
          // Saves little-endian so the next sub-block header is read that way after this block
          // sets its own order.
          ScopedAssignment<short> tiffOrder(byteOrder, byteOrder);
          byteOrder = short(get2());
          if (byteOrder != twindle::kLittleEndianMark && byteOrder != twindle::kBigEndianMark)
            return SENSA_CTMD_BAD_TIFF_HEADER;
          // The rest of the TIFF header must be 42 with the first IFD at offset 8, right after the
          // header.
          if (get2() != 42 || get4() != 8) return SENSA_CTMD_BAD_TIFF_HEADER;
          if (exifCallback) {
            // The record type goes to bit 20 and up, so each type gets its own tag. Example: type
            // 7 gives 0x78927C.
            const int callbackTag = int(uint32_t(recordType) << 20 | 0x8927C);
            exifCallback(exifCallbackData, callbackTag, kUndefinedType, int(blockSize - kSubBlockHeaderBytes),
                         unsigned(byteOrder), inputStream, tiffStart);
          }
          if (recordHoldsMakernote(recordType)) {
            // The header reads moved the stream 8 bytes past tiffStart.
            inputStream->seek(tiffStart, 0);
            ScopedAssignment<int> ctmd(parsingCtmd, 1);
            parse_makernote(tiffStart, 0);
          }
        }
        // The loop goes on only while another 8-byte header starts strictly before recordEnd.
        block += blockSize;
      } while (block + kSubBlockHeaderBytes < recordEnd);
    }

    rel += recordSize;
    // Stops once 6 bytes or fewer remain. Example: frameBytes 100 and rel 94 gives OK.
    if (rel + kRecordHeaderBytes >= track.frameBytes) return SENSA_CTMD_OK;
  }
}
