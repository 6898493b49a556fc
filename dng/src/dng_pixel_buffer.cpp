/*
 * Addresses interleaved pixels: planes sit next to each other (plane step 1), and a column
 * advances by the plane count. Steps are counted in samples, and samples are 1 byte for ttByte and
 * 2 bytes otherwise.
 */
#include "dng/dng_pixel_buffer.h"

dng_pixel_buffer::dng_pixel_buffer(const dng_rect& area, uint32 plane, uint32 planes, uint32 pixelType, int32 rowStep,
                                   void* data)
    : fArea(area),
      fPlane(plane),
      fPlanes(planes),
      fRowStep(rowStep),
      fColStep(static_cast<int32>(planes)),
      fPlaneStep(1),
      fPixelType(pixelType),
      fPixelSize(pixelType == ttByte ? 1 : 2),
      fData(data) {}

const void* dng_pixel_buffer::ConstPixel(int32 row, int32 col, uint32 plane) const {
  // For example, with area top 10, left 20, rowStep 300 and 3 planes, pixel (12, 21, plane 1) is
  // 2*300 + 3 + 1 = 604 samples in, which is 1208 bytes for 2-byte samples.
  const int64 index = static_cast<int64>(row - fArea.t) * fRowStep + static_cast<int64>(col - fArea.l) * fColStep +
                      static_cast<int64>(plane - fPlane) * fPlaneStep;
  return static_cast<const uint8*>(fData) + index * fPixelSize;
}
