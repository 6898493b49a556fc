// Fuzz target: the HEVC preview block of CR3 files, through box parsing,
// HEVC decoding, conversion to RGB (both output depths, with and without
// alpha), the PQ-to-sRGB transform and JPEG encoding. Seeds: blocks written
// by `twindle-forge heif`.
#include <cstddef>
#include <cstdint>

#include "buf2jpeg.h"
#include "canon_heif_decoder.h"
#include "heif_preview_jpeg.h"
#include "heif_transform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One decoder context and transform for every input, as a worker keeps them.
  static canon_heif_decoder decoder;
  static HeifTransform transform;
  static const bool limited = (decoder.setMaxPixels(uint64_t{1} << 22), true);
  (void)limited;
  if (size > UINT32_MAX) return 0;
  heifPreviewToJpeg(decoder, transform, data, uint32_t(size));
  heif_decoder_rgbimage deep;
  if (decoder.parse_heif_preview(data, uint32_t(size), 16, 8, true, deep)) buf2jpeg(deep);
  return 0;
}
