/*
 * Reads the current preview's bytes from the input stream into thumbData and records what they
 * hold. unpack_thumb checks the call order and the offset and length bounds, reads the bytes with
 * zero fill past the end of the file, and then sorts them: a block matching isHevcPreviewBlock
 * when the crxLoadRaw decoder is chosen, otherwise a JPEG whose header is parsed through libjpeg
 * with errors turned into a longjmp. unpack_thumb_ex first copies one thumbList entry into the
 * current thumbnail fields, and clears SENSA_PROGRESS_THUMB_LOAD afterwards so another index can
 * be loaded.
 */
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "failure_boundary.h"
#include "sensa/sensa.h"

namespace {

constexpr int kJpegBytesKind = 4;  // how every Canon preview is stored
constexpr unsigned kMaxThumbLength = 0x20000000;
constexpr unsigned kMinThumbLength = 64;
constexpr int64_t kThumbSlack = 16384;  // a preview may claim a little more than the file holds
constexpr unsigned kMinHevcBlock = 225;

// jumpOnError reaches jump by casting info->err back to this struct, which relies on manager being
// the first member.
struct JpegErrorTrap {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void jumpOnError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegErrorTrap*>(info->err)->jump, 1);
}
void stayQuiet(j_common_ptr) {}

// Component count of a JPEG held in memory, 0 when its headers do not parse.
int jpegComponents(const unsigned char* bytes, unsigned long length) {
  jpeg_decompress_struct info;
  JpegErrorTrap trap;
  info.err = jpeg_std_error(&trap.manager);
  trap.manager.error_exit = jumpOnError;
  trap.manager.output_message = stayQuiet;
  // setjmp returns nonzero when jumpOnError fires inside a libjpeg call; the decompressor is then
  // destroyed and 0 is returned.
  if (setjmp(trap.jump)) {
    jpeg_destroy_decompress(&info);
    return 0;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes, length);
  // Only the header is read, and that is enough to give num_components.
  jpeg_read_header(&info, TRUE);
  const int components = info.num_components;
  jpeg_destroy_decompress(&info);
  return components;
}

// Reads `length` bytes at `offset`; bytes past the end of the file stay zero.
void readThumbBytes(Sensa_abstract_datastream& stream, unsigned char* into, unsigned length, int64_t offset) {
  // Zeroing first fills whatever a short read near the end of the file leaves, which kThumbSlack
  // allows.
  std::memset(into, 0, length);
  stream.seek(offset, 0);
  stream.read(into, 1, length);
}

// Requires three zero bytes, ignores the fourth, and then compares the four-letter tag at offset
// 4.
bool isHevcPreviewBlock(const unsigned char* bytes, unsigned length) {
  return length >= kMinHevcBlock && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 &&
         std::memcmp(bytes + 4, "CISZ", 4) == 0;
}

}  // namespace

int Sensa::unpack_thumb() {
  return atFailureBoundary([&]() -> int {
    // Needs some stage bit other than the lowest one, and refuses a second load while a preview is
    // marked as loaded.
    if (!(progressFlags & 0x0FFFFFFE) || (progressFlags & SENSA_PROGRESS_THUMB_LOAD)) return SENSA_OUT_OF_ORDER_CALL;
    if (!inputStream) return SENSA_INPUT_CLOSED;
    if (thumbOffset <= 0) return SENSA_NO_THUMBNAIL;
    // The first test keeps the sum inside int64. The second lets a preview end up to kThumbSlack
    // bytes past the file; for example, a 10000-byte file accepts offset 9000 with length 17000,
    // since 26000 <= 26384.
    if (thumbOffset > INT64_MAX - int64_t(thumbLength) ||
        thumbOffset + int64_t(thumbLength) > inputStream->size() + kThumbSlack)
      return SENSA_NO_THUMBNAIL;
    if (thumbKind != kJpegBytesKind) return SENSA_UNSUPPORTED_THUMBNAIL;
    if (thumbLength > kMaxThumbLength) return SENSA_UNSUPPORTED_THUMBNAIL;
    if (thumbLength < kMinThumbLength) return SENSA_NO_THUMBNAIL;

    free(thumbData);
    thumbData = nullptr;
    thumbData = static_cast<unsigned char*>(malloc(thumbLength));
    readThumbBytes(*inputStream, thumbData, thumbLength, thumbOffset);

    if (rawDecoder == &Sensa::crxLoadRaw && isHevcPreviewBlock(thumbData, thumbLength)) {
      thumbFormat = 6;
    } else {
      // Some previews start with a damaged marker; a JPEG always starts with SOI.
      thumbData[0] = 0xFF;
      // Header parsing then sees the patched first two bytes.
      thumbData[1] = 0xD8;
      const int components = jpegComponents(thumbData, thumbLength);
      if (components) {
        // Counts above three are recorded as 3.
        thumbColors = components <= 3 ? components : 3;
        thumbFormat = 1;
      } else {
        thumbColors = 3;
        thumbFormat = 0;
        // When the header does not parse, reading the bytes again undoes the marker patch, and
        // thumbColors is set to 3.
        readThumbBytes(*inputStream, thumbData, thumbLength, thumbOffset);
      }
    }
    progressFlags |= SENSA_PROGRESS_THUMB_LOAD;
    return 0;
  });
}

int Sensa::unpack_thumb_ex(int index) {
  // The index must fit both the fixed array and thumbCount.
  if (index < 0 || index >= SENSA_MAX_THUMBNAILS || index >= thumbCount) return SENSA_REQUEST_FOR_NONEXISTENT_THUMBNAIL;
  const sensa_thumbnail_item_t& item = thumbList[index];
  thumbOffset = item.offset;
  thumbLength = item.length;
  thumbKind = item.kind;
  thumbWidth = item.width;
  thumbHeight = item.height;
  thumbMisc = item.misc;
  const int result = unpack_thumb();
  // The flag is cleared even on success, so each index can be loaded in turn; thumbData keeps the
  // last preview loaded.
  progressFlags &= ~SENSA_PROGRESS_THUMB_LOAD;
  return result;
}
