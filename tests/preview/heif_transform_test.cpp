/*
 * Checks HeifTransform, which converts 8-bit PQ-coded RGB rasters in place once
 * createHEIFTransform has built its colour transform. apply refuses a raster until then, and a
 * second create keeps the existing handle. The level test codes known luminances with the forge's
 * PQ curve and checks the sRGB codes that come back. The profile test opens the resource bytes
 * with Little CMS and checks its header fields, description, technology tag and red colorant.
 */
#include "heif_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "hdr_pq_preview.h"

namespace {

heif_decoder_rgbimage rgbRaster(int width, int height, std::array<uint8_t, 3> rgb) {
  heif_decoder_rgbimage image;
  // apply converts rasters with this format code; a later test shows 68 being refused.
  image.pixelFormat = 67;
  image.width = width;
  image.height = height;
  image.pixels.resize(size_t(width) * height * 3);
  // Samples are interleaved R, G, B, so index i takes channel i % 3.
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = rgb[i % 3];
  return image;
}

uint8_t pqCode(double candelas) {
  // The PQ signal is scaled by 255 and rounded to the nearest 8-bit code.
  return uint8_t(std::lround(forge::pqEncode(candelas) * 255));
}

TEST(PqProfile, ResourceIsAnRgbDisplayProfile) {
  const std::vector<uint8_t> bytes = pqProfileBytes();
  ASSERT_GE(bytes.size(), 100u);
  cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(cmsGetDeviceClass(profile), cmsSigDisplayClass);
  EXPECT_EQ(cmsGetColorSpace(profile), cmsSigRgbData);
  EXPECT_EQ(cmsGetPCS(profile), cmsSigXYZData);
  EXPECT_GE(cmsGetProfileVersion(profile), 4.0);
  char description[128] = {};
  cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", description, sizeof(description));
  EXPECT_STREQ(description, "High Dynamic Range UHDTV Wide Color Gamut Display (Rec. 2020) - SMPTE ST 2084 PQ EOTF");
  const auto* technology = static_cast<const cmsTechnologySignature*>(cmsReadTag(profile, cmsSigTechnologyTag));
  ASSERT_NE(technology, nullptr);
  EXPECT_EQ(*technology, cmsSigVideoMonitor);
  // Rec. 2020 red, adapted to the D50 connection space, is redder than sRGB's.
  const auto* red = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, cmsSigRedColorantTag));
  ASSERT_NE(red, nullptr);
  EXPECT_NEAR(red->X, 0.6734, 0.01);
  cmsCloseProfile(profile);
}

// Neutral PQ levels by luminance and the sRGB code they must land on.
TEST(PqProfile, LuminanceMapsToWellExposedSrgb) {
  HeifTransform transform;
  transform.createHEIFTransform();
  ASSERT_NE(transform.transform(), nullptr);
  struct Level {
    double candelas;
    int low, high;
  };
  const Level levels[] = {
      {0.0, 0, 1},
      {0.18 * forge::kPqReferenceWhite, 114, 122},  // mid grey: sRGB code of 18 % is 118
      {forge::kPqReferenceWhite, 236, 250},         // reference white: bright, not clipped
      {1000.0, 255, 255},                           // the shoulder reaches white at 1000 cd/m2
      {4000.0, 255, 255},
  };
  for (const Level& level : levels) {
    const uint8_t code = pqCode(level.candelas);
    heif_decoder_rgbimage image = rgbRaster(4, 2, {code, code, code});
    // Each of the 24 samples of the 4 x 2 raster must then fall inside the level's band.
    ASSERT_TRUE(transform.apply(image));
    for (uint8_t v : image.pixels) {
      EXPECT_GE(v, level.low) << level.candelas << " cd/m2";
      EXPECT_LE(v, level.high) << level.candelas << " cd/m2";
    }
  }
}

TEST(HeifTransformTest, MadeOnceAndReused) {
  HeifTransform transform;
  heif_decoder_rgbimage image = rgbRaster(2, 2, {10, 20, 30});
  EXPECT_FALSE(transform.apply(image));  // no transform yet: the raster stays
  EXPECT_EQ(image.pixels[0], 10);
  transform.createHEIFTransform();
  const cmsHTRANSFORM first = transform.transform();
  ASSERT_NE(first, nullptr);
  transform.createHEIFTransform();
  EXPECT_EQ(transform.transform(), first);
}

TEST(HeifTransformTest, ConvertsEveryStoredRowOfRgbRastersOnly) {
  HeifTransform transform;
  transform.createHEIFTransform();
  const uint8_t white = pqCode(forge::kPqReferenceWhite);
  // More stored rows than the raster's height, and more pixels than one batch.
  heif_decoder_rgbimage image = rgbRaster(300, 300, {white, white, white});
  // The buffer still holds 300 x 300 pixels, so 8 rows of data lie past the declared height; the
  // last byte equals the first only if apply converts the whole buffer rather than height rows.
  image.height = 292;
  ASSERT_TRUE(transform.apply(image));
  EXPECT_EQ(image.pixels.front(), image.pixels.back());
  // Reference white comes back brighter than its PQ code, so an unconverted last byte fails here.
  EXPECT_GT(image.pixels.back(), white);

  heif_decoder_rgbimage rgba;
  rgba.pixelFormat = 68;
  rgba.width = rgba.height = 2;
  rgba.pixels.assign(16, 100);
  // Format 68 is refused and all 16 bytes must stay as they were.
  EXPECT_FALSE(transform.apply(rgba));
  EXPECT_EQ(rgba.pixels, std::vector<uint8_t>(16, 100));
}

}  // namespace
