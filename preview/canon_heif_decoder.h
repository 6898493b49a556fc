#pragma once
// Decoding of the HEVC previews newer CR3 files carry (thumbnail format 6):
// the box list is read, the HEVC units go through libde265, and the decoded
// picture is converted to RGB.
//
// Entry point for a worker: keep one canon_heif_decoder for the worker's
// lifetime and call parse_heif_preview(bytes, length, 8, 8, false, image) from
// the worker's thread for each preview; then see heif_transform.h and
// buf2jpeg.h, or heif_preview_jpeg.h for the whole step. Each preview is
// decoded in a libde265 context of its own, with four decoding threads.

#include <cstdint>

#include "heif_decoder_rgbimage.h"

typedef void de265_decoder_context;

// Pushes a run of 4-byte-length-prefixed NAL units into the decoder. A tail of
// four bytes or less is ignored and empty units are skipped; false when a
// unit runs past the block or the decoder refuses it.
bool push_to_de265(de265_decoder_context* decoder, const uint8_t* bytes, uint32_t length);

class canon_heif_decoder {
 public:
  static constexpr int kDecodingThreads = 4;
  // Largest picture accepted, in luma samples (a little above 64 megapixels);
  // the decoder refuses to allocate larger ones.
  static constexpr uint64_t kDefaultMaxPixels = uint64_t{1} << 26;

  canon_heif_decoder() = default;
  canon_heif_decoder(const canon_heif_decoder&) = delete;
  canon_heif_decoder& operator=(const canon_heif_decoder&) = delete;

  // Decodes a preview block into `out`. `outputBits` above 8 keeps deep
  // pictures at 16 bits per channel; `cropRows` rows are dropped at the bottom
  // when the picture has more; `alpha` adds an opaque fourth channel. True when
  // `out` holds the raster; on false `out` may be partly filled. Never throws.
  bool parse_heif_preview(const uint8_t* data, uint32_t length, int outputBits, int cropRows, bool alpha,
                          heif_decoder_rgbimage& out);

  void setMaxPixels(uint64_t pixels) { maxPixels = pixels; }

 private:
  bool decode(de265_decoder_context* context, const uint8_t* data, uint32_t length, int outputBits, bool alpha,
              heif_decoder_rgbimage& out);

  uint64_t maxPixels = kDefaultMaxPixels;
};
