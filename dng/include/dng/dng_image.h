#pragma once
// An image: bounds, planes and a pixel type (ttByte or ttShort), with copying of
// pixels in and out through pixel buffers.

#include "dng/dng_pixel_buffer.h"
#include "dng/dng_rect.h"
#include "dng/dng_types.h"

class dng_image {
 public:
  virtual ~dng_image() = default;
  dng_image(const dng_image&) = delete;
  dng_image& operator=(const dng_image&) = delete;

  const dng_rect& Bounds() const { return fBounds; }
  uint32 Width() const { return fBounds.W(); }
  uint32 Height() const { return fBounds.H(); }
  uint32 Planes() const { return fPlanes; }
  uint32 PixelType() const { return fPixelType; }
  uint32 PixelSize() const { return fPixelType == ttByte ? 1 : 2; }

  // Copies the overlap of `buffer`'s area and planes with this image into the image.
  void Put(const dng_pixel_buffer& buffer);
  // Copies the overlap of this image with `buffer`'s area and planes into the buffer.
  void Get(dng_pixel_buffer& buffer) const;

 protected:
  // Throws dng_error_bad_format for a pixel type other than ttByte/ttShort or no planes.
  dng_image(const dng_rect& bounds, uint32 planes, uint32 pixelType);
  virtual const dng_pixel_buffer& PixelBuffer() const = 0;

 private:
  dng_rect fBounds;
  uint32 fPlanes;
  uint32 fPixelType;
};
