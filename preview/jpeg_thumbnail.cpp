#include "jpeg_thumbnail.h"

#include "jpeg_errors.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace {

// The libjpeg scale (eighths, up to 8/8) whose output is at least width x
// height, decided as Qt's reader decides it.
int scaleEighths(const jpeg_decompress_struct& info, int width, int height) {
  const double factor = std::min(double(info.image_width) / width, double(info.image_height) / height);
  return std::clamp(int(std::ceil(8 / factor)), 1, 8);
}

// One decoded row to RGB.
void toRgb(const uint8_t* in, int components, JDIMENSION width, uint8_t* out) {
  for (JDIMENSION x = 0; x < width; ++x, out += 3) {
    if (components == 1) {
      out[0] = out[1] = out[2] = in[x];
    } else if (components == 3) {
      std::copy(in + x * 3, in + x * 3 + 3, out);
    } else {
      const uint8_t* cmyk = in + x * 4;
      for (int c = 0; c < 3; ++c) out[c] = uint8_t(cmyk[3] * cmyk[c] / 255);
    }
  }
}

// Decodes into `picture` at width x height, or in full for 0 x 0, before any
// resampling. False when libjpeg gives up; the picture is empty when the
// components are of no known kind. The picture lives in the caller's frame so
// that an error's jump skips no destructor.
bool decodeInto(const uint8_t* data, size_t size, int width, int height, RgbPicture& picture) {
  jpeg_decompress_struct info;
  JumpingErrors errors;
  info.err = jumpingErrors(errors);
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  if (width > 0 && height > 0) {
    info.scale_num = JDIMENSION(scaleEighths(info, width, height));
    info.scale_denom = 8;
  }
  jpeg_calc_output_dimensions(&info);
  const int components = info.output_components;
  const bool known = components == 3 || (components == 1 && info.out_color_space == JCS_GRAYSCALE) ||
                     (components == 4 && info.out_color_space == JCS_CMYK);
  if (known) {
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * JDIMENSION(components), 1);
    jpeg_start_decompress(&info);
    picture.width = int(info.output_width);
    picture.height = int(info.output_height);
    picture.samples.resize(size_t(info.output_width) * info.output_height * 3);
    while (info.output_scanline < info.output_height) {
      const size_t y = info.output_scanline;
      jpeg_read_scanlines(&info, row, 1);
      toRgb(row[0], components, info.output_width, picture.samples.data() + y * info.output_width * 3);
    }
    jpeg_finish_decompress(&info);
  }
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

JpegPictureSize jpegPictureSize(const uint8_t* data, size_t size) {
  JpegPictureSize result;
  if (!data || size == 0) return result;
  jpeg_decompress_struct info;
  JumpingErrors errors;
  info.err = jumpingErrors(errors);
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return JpegPictureSize();
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  result.width = int(info.image_width);
  result.height = int(info.image_height);
  jpeg_destroy_decompress(&info);
  return result;
}

RgbPicture decodeJpegPicture(const uint8_t* data, size_t size, int width, int height) {
  RgbPicture decoded;
  if (!data || size == 0) return decoded;
  const bool scaled = width > 0 && height > 0;
  if (!decodeInto(data, size, scaled ? width : 0, scaled ? height : 0, decoded) || decoded.samples.empty())
    return RgbPicture();
  if (!scaled || (decoded.width == width && decoded.height == height)) return decoded;
  return smoothScale(decoded, width, height);
}
