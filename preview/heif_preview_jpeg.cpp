/*
 * Decodes one block, converts it with the caller's kept transform and encodes it; a decode failure
 * returns before the transform is touched.
 */
#include "heif_preview_jpeg.h"

#include "buf2jpeg.h"

namespace {

constexpr int kOutputBits = 8;
constexpr int kCropRows = 8;  // rows left out at the bottom of the picture

}  // namespace

std::vector<uint8_t> heifPreviewToJpeg(canon_heif_decoder& decoder, HeifTransform& transform, const uint8_t* block,
                                       uint32_t length) {
  heif_decoder_rgbimage image;
  if (!decoder.parse_heif_preview(block, length, kOutputBits, kCropRows, false, image)) return {};
  // A failed creation leaves the handle empty, so the next block tries again.
  if (!transform.transform()) transform.createHEIFTransform();
  transform.apply(image);
  return buf2jpeg(image);
}
