/*
 * Tests buf2jpeg, which turns a decoded raster into a JPEG, using striped rasters and the shared
 * JPEG decoding fixture. One test checks the size, component count, baseline coding and per-row
 * colours for 3- and 4-byte pixels. The other checks that rasters buf2jpeg cannot encode give an
 * empty vector.
 */
#include "buf2jpeg.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "preview_fixtures.h"

namespace {

// Each stored row has its own colour; `stored` rows are kept, `height` encoded.
heif_decoder_rgbimage stripes(int pixelFormat, int width, int height, int stored) {
  heif_decoder_rgbimage image;
  image.pixelFormat = pixelFormat;
  image.width = width;
  image.height = height;
  // The low three bits of the format give the bytes per pixel: 67 gives 3 and 68 gives 4.
  const int channels = pixelFormat & 7;
  image.pixels.resize(size_t(width) * stored * channels);
  for (int y = 0; y < stored; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &image.pixels[(size_t(y) * width + x) * channels];
      // Row y gets (9y, 255 − 9y, 128), so row 10 is (90, 165, 128).
      p[0] = uint8_t(y * 9);
      p[1] = uint8_t(255 - y * 9);
      p[2] = 128;
      if (channels == 4) p[3] = 7;  // alpha is not encoded
    }
  }
  return image;
}

TEST(Buf2Jpeg, EncodesTheRasterRowByRow) {
  for (int pixelFormat : {67, 68}) {
    // 28 rows are stored but the height is 20, so only the first 20 rows are encoded.
    heif_decoder_rgbimage image = stripes(pixelFormat, 37, 20, 28);
    const std::vector<uint8_t> jpeg = buf2jpeg(image);
    const preview_test::DecodedJpeg decoded = preview_test::decodeJpeg(jpeg);
    ASSERT_TRUE(decoded.ok) << pixelFormat;
    EXPECT_EQ(decoded.width, 37);
    EXPECT_EQ(decoded.height, 20);  // the cropped height
    EXPECT_EQ(decoded.components, 3);
    EXPECT_TRUE(decoded.baseline);
    EXPECT_EQ(decoded.firstLumaQuant, 3);  // the standard table at quality 90
    for (int y = 1; y < 19; ++y) {
      const uint8_t* p = decoded.pixel(18, y);
      // A tolerance of 8 is below the step of 9 between rows, so a row shifted onto its neighbour
      // fails.
      EXPECT_NEAR(p[0], y * 9, 8) << "row " << y;
      EXPECT_NEAR(p[1], 255 - y * 9, 8) << "row " << y;
      EXPECT_NEAR(p[2], 128, 8) << "row " << y;
    }
  }
}

TEST(Buf2Jpeg, RefusesRastersItCannotEncode) {
  heif_decoder_rgbimage deep = stripes(67, 8, 8, 8);
  // 8 × 8 × 6 bytes gives 6 bytes per pixel under format 131, which buf2jpeg must refuse.
  deep.pixelFormat = 131;
  deep.pixels.resize(8 * 8 * 6);
  EXPECT_TRUE(buf2jpeg(deep).empty());
  heif_decoder_rgbimage undecoded;
  EXPECT_TRUE(buf2jpeg(undecoded).empty());
  // 7 stored rows for a height of 8 leaves the raster short of its last row.
  heif_decoder_rgbimage shortRows = stripes(67, 8, 8, 7);
  EXPECT_TRUE(buf2jpeg(shortRows).empty());
  heif_decoder_rgbimage empty = stripes(67, 8, 0, 8);
  EXPECT_TRUE(buf2jpeg(empty).empty());
}

}  // namespace
