/*
 * Builds the forged inputs the preview tests share and decodes JPEG output with libjpeg for
 * checking. decodeJpeg replaces libjpeg's error exit with a longjmp back to its setjmp point, so a
 * JPEG the library rejects ends with ok false instead of ending the process. Errors keeps the jump
 * buffer next to the libjpeg error manager so the handler can reach it from the decompressor
 * alone.
 */
#include "preview_fixtures.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace preview_test {

forge::HevcPlanes flatPlanes(int width, int height, int bitDepth, forge::HevcChroma chroma,
                             std::array<uint16_t, 3> ycbcr) {
  forge::HevcPlanes planes;
  planes.width = width;
  planes.height = height;
  planes.bitDepth = bitDepth;
  planes.chroma = chroma;
  planes.allocate(ycbcr);
  return planes;
}

std::vector<uint8_t> losslessBlock(const forge::HevcPlanes& planes, const forge::HevcColour* colour,
                                   forge::HevcParameterSetPlacement placement) {
  // Without a colour the stream gets default VUI, but the null pointer still goes to
  // makeHeifPreviewBlock.
  const forge::HevcColour vui = colour ? *colour : forge::HevcColour();
  return forge::makeHeifPreviewBlock(forge::encodeHevc(planes, vui, true), planes, colour, placement);
}

forge::RgbImage flatRgb(int width, int height, std::array<int, 3> rgb) {
  forge::RgbImage image;
  image.width = width;
  image.height = height;
  image.samples.resize(size_t(width) * height * 3);
  // Each 8-bit value is stretched to 16 bits by 257, so 255 becomes 65535.
  for (size_t i = 0; i < image.samples.size(); ++i) image.samples[i] = uint16_t(rgb[i % 3] * 257);
  return image;
}

namespace {

struct Errors {
  // base must stay the first member: libjpeg hands the handler only info->err, and jumpOut casts
  // that pointer to the whole Errors.
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void jumpOut(j_common_ptr info) {
  std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1);
}

}  // namespace

namespace {

bool contains(const std::vector<uint8_t>& bytes, uint8_t first, uint8_t second) {
  const uint8_t pair[] = {first, second};
  return std::search(bytes.begin(), bytes.end(), pair, pair + 2) != bytes.end();
}

}  // namespace

DecodedJpeg decodeJpeg(const std::vector<uint8_t>& jpeg) {
  DecodedJpeg out;
  // Empty input returns ok false without creating a libjpeg object.
  if (jpeg.empty()) return out;
  jpeg_decompress_struct info;
  Errors errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = jumpOut;
  // setjmp returns nonzero when jumpOut fires from any later libjpeg call, and the decompressor is
  // destroyed there before returning.
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    out.ok = false;
    return out;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  out.components = info.num_components;
  // SOF0 (baseline) and no other frame type; 0xFF is never followed by 0xC0..0xC2 inside scan data.
  out.baseline = contains(jpeg, 0xFF, 0xC0) && !contains(jpeg, 0xFF, 0xC1) && !contains(jpeg, 0xFF, 0xC2);
  // Table 0 may be absent, and firstLumaQuant then stays 0.
  if (info.quant_tbl_ptrs[0]) out.firstLumaQuant = info.quant_tbl_ptrs[0]->quantval[0];
  jpeg_start_decompress(&info);
  out.width = int(info.output_width);
  out.height = int(info.output_height);
  out.samples.resize(size_t(out.width) * out.height * info.output_components);
  while (info.output_scanline < info.output_height) {
    // Each row is decoded straight into its place in samples, output_scanline rows down.
    JSAMPROW row = out.samples.data() + size_t(info.output_scanline) * out.width * info.output_components;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  out.ok = true;
  return out;
}

}  // namespace preview_test
