/*
 * Loads one raw frame into a newly sized buffer of 16-bit samples. unpack checks the call order
 * and the inputs, frees the previous frame, sizes the block from the raw and visible dimensions,
 * and then runs the chosen rawDecoder member on the stream positioned at dataOffset. keptRawFrame
 * reuses one block that only grows when keepRawBuffer is set; otherwise freshRawFrame allocates a
 * new block and passes it to registerBlock. clearAroundRawFrame zeroes each row's pitch padding
 * and every byte after the frame. After decoding, the black levels are split into a shared part
 * and per-channel remainders, and SENSA_PROGRESS_LOAD_RAW is added to progressFlags.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "decoders/decoder_table.h"
#include "failure_boundary.h"
#include "sensa/sensa.h"
#include "twindle/large_block.h"

namespace {
// Keeps the low 28 bits of progressFlags, the part that unpack compares against the accepted stage
// range.
constexpr unsigned kProgressStageMask = 0x0FFFFFFF;
constexpr int kUnpackStage = 8;
constexpr unsigned kSpareRows = 8;  // rows past the frame's end that decoders may touch
}  // namespace

int Sensa::unpack() {
  return atFailureBoundary([&]() -> int {
    const unsigned stage = progressFlags & kProgressStageMask;
    // Only stages from SENSA_PROGRESS_IDENTIFY through 7 pass; anything outside that range is
    // reported as an out-of-order call.
    if (stage < SENSA_PROGRESS_IDENTIFY || stage > 7) return SENSA_OUT_OF_ORDER_CALL;
    if (!inputStream) return SENSA_INPUT_CLOSED;
    // Step 0 of 2 is reported before any buffer is touched, so a cancelling callback leaves the
    // previous frame in place.
    if (progressCallback && progressCallback(progressCallbackData, kUnpackStage, 0, 2))
      throw SENSA_EXCEPTION_CANCELLED_BY_CALLBACK;
    if (frameIndex >= rawCount) return SENSA_REQUEST_FOR_NONEXISTENT_IMAGE;
    if (!rawDecoder) return SENSA_UNSPECIFIED_ERROR;
    const sensa_decoder_entry_t* decoder = findDecoder(rawDecoder);
    // A decoder that is missing from the table still runs; only a listed entry with decodes false
    // is refused.
    if (decoder && !decoder->decodes) return SENSA_NOT_IMPLEMENTED;

    free(imageBuffer[0]);
    imageBuffer[0] = nullptr;
    // The kept buffer is not freed here, because keptRawFrame hands the same block back for the
    // next frame.
    if (rawAlloc != keptRawBuffer) free(rawAlloc);
    rawAlloc = nullptr;
    rawImage = nullptr;

    // The 64-bit cast keeps the shift from overflowing; for example, 2048 MB gives 2048 << 20 =
    // 2147483648 bytes.
    const uint64_t memoryLimit = uint64_t(maxRawMemoryMb) << 20;
    if (metaLength) {
      // Oversized metadata fails before anything is allocated, and its length is counted against
      // the limit a second time together with the samples.
      if (metaLength > memoryLimit) throw SENSA_EXCEPTION_TOOBIG;
      free(metaData);
      metaData = calloc(metaLength, 1);
    }

    // Whatever the decoder leaves in these three fields is undone after decoding.
    const uint16_t savedHalfHeight = halfHeight, savedHalfWidth = halfWidth;
    const unsigned savedShrink = shrink;

    unsigned allocWidth = rawWidth, allocHeight = rawHeight;
    // Without rotatedWidth, the block must also cover the visible area shifted by its margins;
    // rawWidth 6000 with width 5990 and leftMargin 20 gives allocWidth 6010.
    if (!rotatedWidth) {
      allocWidth = std::max<unsigned>(rawWidth, unsigned(width) + leftMargin);
      allocHeight = std::max<unsigned>(rawHeight, unsigned(height) + topMargin);
    }
    if (allocWidth > 65535 || allocHeight > 65535) throw SENSA_EXCEPTION_IO_CORRUPT;
    // Both Canon decoders deliver one sample per pixel; full-colour frames
    // would need a 4-component image that no decoder of this library fills.
    if (filters == 0 && colors != 1) throw SENSA_EXCEPTION_UNSUPPORTED_FORMAT;

    // For example, 6000 x 4000 gives 6000 x 4008 = 24048000 samples, which is 48096000 bytes
    // counted against the limit.
    const uint64_t samples = uint64_t(allocWidth) * (allocHeight + kSpareRows);
    if (metaLength + samples * sizeof(uint16_t) > memoryLimit) throw SENSA_EXCEPTION_TOOBIG;
    // A zero pitch defaults to packed rows of 2 bytes per sample.
    if (!rawPitch) rawPitch = unsigned(rawWidth) * 2;
    // A pitch wider than the block would let rows run past its end.
    if (rawPitch / 2 > allocWidth) throw SENSA_EXCEPTION_IO_CORRUPT;
    const size_t bytes = size_t(samples) * sizeof(uint16_t);
    rawAlloc = keepRawBuffer ? keptRawFrame(bytes) : freshRawFrame(bytes);
    rawImage = static_cast<uint16_t*>(rawAlloc);
    // Both allocators reserve kExtraBytes beyond the frame, so the tail up to that end is cleared
    // too.
    clearAroundRawFrame(bytes + kExtraBytes);

    inputStream->seek(dataOffset, 0);
    (this->*rawDecoder)();

    // Cropping is skipped when the decoder left rawImage null.
    if (rawImage) crop_masked_pixels();
    halfHeight = savedHalfHeight;
    halfWidth = savedHalfWidth;
    shrink = savedShrink;

    // Keep the part common to all channels in `black`.
    const unsigned commonBlack = *std::min_element(cblack, cblack + 4);
    // For example, cblack {512, 514, 512, 516} gives commonBlack 512, so cblack becomes {0, 2, 0,
    // 4} and black rises by 512.
    for (int c = 0; c < 4; ++c) cblack[c] -= commonBlack;
    black += commonBlack;

    // The snapshot is taken before the load flag is set, and the callback then reports step 1 of
    // 2.
    takeRawDataSnapshot(true);
    progressFlags |= SENSA_PROGRESS_LOAD_RAW;
    if (progressCallback && progressCallback(progressCallbackData, kUnpackStage, 1, 2))
      throw SENSA_EXCEPTION_CANCELLED_BY_CALLBACK;
    return 0;
  });
}

// Reallocates only when a larger frame arrives, and smaller frames reuse the block as it is.
// keptRawBytes is zeroed before allocating, so a failed allocation does not leave an old size
// paired with a freed pointer.
void* Sensa::keptRawFrame(size_t bytes) {
  if (bytes > keptRawBytes) {
    std::free(keptRawBuffer);
    keptRawBytes = 0;
    keptRawBuffer = twindle::allocateLargeBlock(bytes + kExtraBytes);
    if (!keptRawBuffer) throw SENSA_EXCEPTION_ALLOC;
    keptRawBytes = bytes;
  }
  return keptRawBuffer;
}

// The block is not kept between frames; it is handed to registerBlock, and a null allocation
// throws SENSA_EXCEPTION_ALLOC.
void* Sensa::freshRawFrame(size_t bytes) {
  void* block = twindle::allocateLargeBlock(bytes + kExtraBytes);
  if (!block) throw SENSA_EXCEPTION_ALLOC;
  registerBlock(block);
  return block;
}

// Works with the pitch counted in samples. With rawPitch 12032 and rawWidth 6000, the pitch is
// 6016, so 16 samples are cleared at the end of each row, followed by every byte from the end of
// the last row up to blockBytes.
void Sensa::clearAroundRawFrame(size_t blockBytes) {
  const size_t pitch = rawPitch / 2;
  auto* bytes = reinterpret_cast<uint8_t*>(rawImage);
  const size_t frameEnd = size_t(rawHeight) * pitch * sizeof(uint16_t);
  if (pitch > rawWidth)
    for (size_t row = 0; row < rawHeight; ++row)
      std::fill(rawImage + row * pitch + rawWidth, rawImage + (row + 1) * pitch, uint16_t(0));
  std::memset(bytes + frameEnd, 0, blockBytes - frameEnd);
}

// Clears only the frame rows and not the spare rows after them; a zero rawPitch is taken to mean
// rows of rawWidth samples.
void Sensa::clearRawFrame() {
  const size_t pitch = rawPitch ? rawPitch / 2 : rawWidth;
  std::memset(rawImage, 0, size_t(rawHeight) * pitch * sizeof(uint16_t));
}
