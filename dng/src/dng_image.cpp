/*
 * Holds an image's shape (bounds, plane count and pixel type) and moves samples between the image
 * and caller buffers. Put and Get both go through copyOverlap, which copies only the rows, columns
 * and planes that both pixel buffers cover. Put writes into the image's own buffer and Get reads
 * from it.
 */
#include "dng/dng_image.h"

#include <algorithm>
#include <cstring>

#include "dng/dng_exception.h"

dng_image::dng_image(const dng_rect& bounds, uint32 planes, uint32 pixelType)
    : fBounds(bounds), fPlanes(planes), fPixelType(pixelType) {
  // At least one plane is required, and samples must be bytes or 16-bit values; any other layout
  // is rejected here.
  if (planes == 0 || (pixelType != ttByte && pixelType != ttShort)) ThrowBadFormat("Unsupported image layout");
  bounds.W();  // throws for impossible bounds
  bounds.H();
}

namespace {

// Copies the overlap of `from` and `to` (areas and planes), sample by sample.
void copyOverlap(const dng_pixel_buffer& from, dng_pixel_buffer& to) {
  if (from.fPixelType != to.fPixelType) ThrowBadFormat("Pixel types differ");
  // The copied area is the intersection of the two areas: rows 0..10 and 4..20 give rows 4..10,
  // and columns and planes are cut the same way.
  const int32 top = std::max(from.fArea.t, to.fArea.t), bottom = std::min(from.fArea.b, to.fArea.b);
  const int32 left = std::max(from.fArea.l, to.fArea.l), right = std::min(from.fArea.r, to.fArea.r);
  const uint32 firstPlane = std::max(from.fPlane, to.fPlane);
  const uint32 endPlane = std::min(from.fPlane + from.fPlanes, to.fPlane + to.fPlanes);
  // An empty overlap in any dimension copies nothing.
  if (top >= bottom || left >= right || firstPlane >= endPlane) return;
  for (int32 row = top; row < bottom; ++row) {
    for (uint32 plane = firstPlane; plane < endPlane; ++plane) {
      // A pixel size of 2 selects 16-bit samples and anything else is copied as bytes; the pixel
      // types were checked equal, so both sides agree.
      if (from.fPixelSize == 2) {
        const uint16* s = from.ConstPixel_uint16(row, left, plane);
        uint16* d = to.DirtyPixel_uint16(row, left, plane);
        // With both column steps at 1, a row of one plane is contiguous and goes in one memcpy of
        // 2 bytes per sample.
        if (from.fColStep == 1 && to.fColStep == 1) {
          std::memcpy(d, s, static_cast<size_t>(right - left) * 2);
          continue;
        }
        for (int32 col = left; col < right; ++col, s += from.fColStep, d += to.fColStep) *d = *s;
      } else {
        const uint8* s = from.ConstPixel_uint8(row, left, plane);
        uint8* d = to.DirtyPixel_uint8(row, left, plane);
        for (int32 col = left; col < right; ++col, s += from.fColStep, d += to.fColStep) *d = *s;
      }
    }
  }
}

}  // namespace

void dng_image::Put(const dng_pixel_buffer& buffer) {
  // copyOverlap needs a writable buffer, so the image's buffer description is held in a local
  // before the samples are written through it.
  dng_pixel_buffer mine = PixelBuffer();
  copyOverlap(buffer, mine);
}

void dng_image::Get(dng_pixel_buffer& buffer) const {
  copyOverlap(PixelBuffer(), buffer);
}
