#include "assembly/dng_previews.h"
#include "assembly/dng_assembly.h"

#include "jpeg_thumbnail.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kMinPreviewBytes = 16;
constexpr int kMinPreviewSide = 128;
constexpr int kThumbnailWidth = 256;

// The chroma subsampling the JPEG's frame header states (horizontal, vertical),
// so that YCbCrSubSampling matches the data; 2 x 2 when it cannot be told.
dng_point jpegSubsampling(const std::vector<uint8_t>& jpeg) {
  const uint8_t* p = jpeg.data();
  const int size = int(std::min<size_t>(jpeg.size(), INT32_MAX));
  const dng_point fallback(2, 2);
  if (size < 4 || p[0] != 0xFF || p[1] != 0xD8) return fallback;
  int pos = 2;
  while (pos + 4 <= size) {
    if (p[pos] != 0xFF) return fallback;
    const uint8 marker = p[pos + 1];
    const int length = (p[pos + 2] << 8) | p[pos + 3];
    if (length < 2) return fallback;
    const bool frameHeader = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frameHeader) {
      // P, Y, X, Nf, then Nf x {C, H<<4|V, Tq}.
      if (length < 17 || pos + 2 + length > size || p[pos + 9] != 3) return fallback;
      const uint8 luma = p[pos + 11], chroma = p[pos + 14];
      const int lh = luma >> 4, lv = luma & 15, ch = chroma >> 4, cv = chroma & 15;
      if (!ch || !cv || lh % ch || lv % cv) return fallback;
      return dng_point(lv / cv, lh / ch);
    }
    if (marker == 0xDA) return fallback;
    pos += 2 + length;
  }
  return fallback;
}

}  // namespace

void appendPreviews(dng_preview_list& list, const std::vector<uint8_t>& jpeg, dng_host* host) {
  if (jpeg.size() < kMinPreviewBytes) return;
  // The size comes from the JPEG header; a full-size camera JPEG is only ever
  // decoded at the thumbnail's size (libjpeg scales while decoding), which
  // saves most of a second and a hundred megabytes per large preview.
  const JpegPictureSize size = jpegPictureSize(jpeg.data(), jpeg.size());
  if (size.width < kMinPreviewSide || size.height < kMinPreviewSide) return;
  const bool wantsThumbnail = size.width > kThumbnailWidth || size.height > kThumbnailWidth;
  // Rounded half up, as the thumbnails' heights always were.
  const int thumbHeight =
      wantsThumbnail ? std::max(1, int(double(size.height) * kThumbnailWidth / size.width + 0.5)) : 0;
  // An undecodable JPEG gives no preview at all.
  const RgbPicture thumb =
      decodeJpegPicture(jpeg.data(), jpeg.size(), wantsThumbnail ? kThumbnailWidth : 0, thumbHeight);
  if (thumb.samples.empty()) return;

  AutoPtr<dng_jpeg_preview> jpegPreview(new dng_jpeg_preview);
  jpegPreview->fPhotometricInterpretation = 6;
  jpegPreview->fPreviewSize = dng_point(size.height, size.width);
  jpegPreview->fYCbCrSubSampling = jpegSubsampling(jpeg);
  jpegPreview->fCompressedData.Reset(host->Allocate(uint32(jpeg.size())));
  std::memcpy(jpegPreview->fCompressedData->Buffer(), jpeg.data(), jpeg.size());
  AutoPtr<dng_preview> first(jpegPreview.Release());
  list.Append(first);

  if (!wantsThumbnail) return;
  const dng_rect bounds(uint32(thumb.height), uint32(thumb.width));
  AutoPtr<dng_simple_image> rgb(new dng_simple_image(bounds, 3, ttByte, host->Allocator()));
  // Packed rows of 8-bit samples.
  const dng_pixel_buffer pixels(bounds, 0, 3, ttByte, int32(thumb.width) * 3,
                                const_cast<uint8_t*>(thumb.samples.data()));
  rgb->Put(pixels);
  AutoPtr<dng_image_preview> imagePreview(new dng_image_preview);
  imagePreview->fImage.Reset(rgb.Release());
  AutoPtr<dng_preview> second(imagePreview.Release());
  list.Append(second);
}
