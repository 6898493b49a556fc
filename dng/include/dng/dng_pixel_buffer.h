#pragma once
// A view of pixel memory: an area, a number of planes, and the steps (in
// samples) between columns, rows and planes. Used to copy pixels in and out of
// images without caring how either side lays them out.

#include "dng/dng_rect.h"
#include "dng/dng_types.h"

class dng_pixel_buffer {
 public:
  dng_rect fArea;
  uint32 fPlane = 0;
  uint32 fPlanes = 1;
  int32 fRowStep = 0;
  int32 fColStep = 0;
  int32 fPlaneStep = 0;
  uint32 fPixelType = ttShort;
  uint32 fPixelSize = 2;
  void* fData = nullptr;

  dng_pixel_buffer() = default;
  // Interleaved pixels at `data`: `rowStep` samples per row, `planes` samples per column.
  dng_pixel_buffer(const dng_rect& area, uint32 plane, uint32 planes, uint32 pixelType, int32 rowStep, void* data);

  // The sample of `plane` at image coordinates (row, col).
  const void* ConstPixel(int32 row, int32 col, uint32 plane = 0) const;
  void* DirtyPixel(int32 row, int32 col, uint32 plane = 0) { return const_cast<void*>(ConstPixel(row, col, plane)); }
  const uint8* ConstPixel_uint8(int32 row, int32 col, uint32 plane = 0) const {
    return static_cast<const uint8*>(ConstPixel(row, col, plane));
  }
  uint8* DirtyPixel_uint8(int32 row, int32 col, uint32 plane = 0) {
    return static_cast<uint8*>(DirtyPixel(row, col, plane));
  }
  const uint16* ConstPixel_uint16(int32 row, int32 col, uint32 plane = 0) const {
    return static_cast<const uint16*>(ConstPixel(row, col, plane));
  }
  uint16* DirtyPixel_uint16(int32 row, int32 col, uint32 plane = 0) {
    return static_cast<uint16*>(DirtyPixel(row, col, plane));
  }
};
