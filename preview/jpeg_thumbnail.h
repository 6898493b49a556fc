#pragma once
// Decoding of a camera's JPEG preview, whole or at a thumbnail's size, to 8-bit
// RGB. The steps are those Qt 5's JPEG reader takes for a scaled read, so the
// thumbnails of DNGs stay identical to the ones it made: libjpeg scales down by
// eighths while decoding to the smallest size that is not below the one asked
// for (accurate integer DCT, smooth chroma upsampling), and smoothScale takes
// that to the exact size.

#include <cstddef>
#include <cstdint>

#include "smooth_scale.h"

struct JpegPictureSize {
  int width = 0;
  int height = 0;
};

// The picture size the JPEG's frame header states; 0 x 0 when the header
// cannot be read.
JpegPictureSize jpegPictureSize(const uint8_t* data, size_t size);

// The picture decoded and resampled to width x height, or at its own size when
// either of them is 0 or below. Greyscale pictures come out as equal R, G and
// B; CMYK ones as each of C, M, Y times K / 255. An empty picture when the data
// is no JPEG, libjpeg gives up on it or it has another number of components;
// damaged entropy-coded data is no failure (libjpeg fills in what is missing).
RgbPicture decodeJpegPicture(const uint8_t* data, size_t size, int width, int height);
