/*
 * Encodes 16-bit RGB renderings as baseline JPEG through libjpeg's in-memory destination, and
 * turns the library's fatal errors into C++ exceptions. The error manager replaces libjpeg's exit
 * with a longjmp back into encodeJpeg, which then releases the compressor and the output buffer
 * before throwing. makeJpegPreview chains previewLevelsFor, renderPreview and encodeJpeg.
 */
#include "jpeg_preview.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <jpeglib.h>

namespace forge {

namespace {

// The libjpeg error manager must stay the first member, so that the pointer libjpeg keeps in
// info->err can be cast back to the whole struct in onError.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default error_exit, which would end the process. It formats the message into
// the struct and jumps back to encodeJpeg's setjmp, so it never returns.
void onError(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  info->err->format_message(info, errors->message);
  std::longjmp(errors->jump, 1);
}

}  // namespace

std::vector<uint8_t> encodeJpeg(const RgbImage& image, int quality) {
  if (image.width < 1 || image.height < 1 ||
      image.samples.size() != static_cast<size_t>(image.width) * image.height * 3)
    throw std::invalid_argument("RGB image has no pixels or a wrong sample count");

  std::vector<uint8_t> line(static_cast<size_t>(image.width) * 3);
  jpeg_compress_struct info{};
  ErrorManager errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = onError;
  // jpeg_mem_dest allocates and grows this buffer, and it is freed with std::free on both the
  // success and the failure path.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Nothing with a destructor lives between setjmp and the calls that may jump.
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    throw std::runtime_error(std::string("JPEG encoding failed: ") + errors.message);
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(image.width);
  info.image_height = static_cast<JDIMENSION>(image.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const uint16_t* in = &image.samples[static_cast<size_t>(info.next_scanline) * image.width * 3];
    // Keeps the high byte of each 16-bit sample: 65535 becomes 255 and 32768 becomes 128.
    for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<uint8_t>(in[i] >> 8);
    JSAMPROW row = line.data();
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  // Copies the bytes out so the malloc'd buffer can be freed before returning.
  std::vector<uint8_t> bytes(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return bytes;
}

std::vector<uint8_t> makeJpegPreview(const ForgeFrame& frame, const ForgeShot& shot, int width, int height,
                                     int quality) {
  return encodeJpeg(renderPreview(frame, shot.sensorArea, previewLevelsFor(shot), width, height), quality);
}

}  // namespace forge
