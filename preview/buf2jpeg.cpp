/*
 * Encodes an 8-bit RGB or RGBA raster as JPEG in memory with libjpeg. Format, sides and pixel
 * count are checked first. Rows then go one scanline at a time into a buffer that libjpeg grows,
 * and the bytes are copied into a vector. Any libjpeg error longjmps to the setjmp branch, which
 * destroys the compressor and frees the partial buffer.
 */
#include "buf2jpeg.h"

#include "jpeg_errors.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace {

constexpr int kQuality = 90;
constexpr int kMaxJpegSide = 65500;

}  // namespace

std::vector<uint8_t> buf2jpeg(heif_decoder_rgbimage& image) {
  if (image.pixelFormat != 67 && image.pixelFormat != 68) return {};
  if (image.width < 1 || image.height < 1 || image.width > kMaxJpegSide || image.height > kMaxJpegSide) return {};
  const int components = image.channels();
  // Row r starts r x width x components x bytes-per-channel into the pixels.
  const size_t rowBytes = size_t(image.width) * components * image.bytesPerChannel();
  // Only the first height rows are read, so a raster that keeps extra cropped rows still passes;
  // for example, 100 x 50 RGB needs at least 15000 bytes.
  if (image.pixels.size() < rowBytes * size_t(image.height)) return {};

  jpeg_compress_struct info;
  JumpingErrors errors;
  info.err = jumpingErrors(errors);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Nothing with a destructor lives between setjmp and the calls that may jump.
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return {};
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = JDIMENSION(image.width);
  info.image_height = JDIMENSION(image.height);
  info.input_components = components;
  info.in_color_space = components == 3 ? JCS_RGB : JCS_EXT_RGBA;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kQuality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = image.pixels.data() + size_t(info.next_scanline) * rowBytes;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<uint8_t> jpeg;
  if (buffer && size > 0) jpeg.assign(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return jpeg;
}
