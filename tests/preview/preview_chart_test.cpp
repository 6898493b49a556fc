// A colour chart goes the cameras' way (sRGB rendering to BT.2100 PQ, 10-bit
// 4:2:2 HEVC) and back through the preview step; the JPEG must show the
// chart's colours, so a wrong matrix, range or transfer curve fails.

#include <gtest/gtest.h>

#include <cstdlib>

#include "hdr_pq_preview.h"
#include "heif_preview_jpeg.h"
#include "preview_fixtures.h"

namespace {

constexpr int kPatch = 32;
constexpr int kColumns = 4;

struct Patch {
  const char* name;
  std::array<int, 3> rgb;
};

// Colours below the profile's highlight shoulder come back as they went in.
const Patch kChart[] = {
    {"mid grey", {118, 118, 118}}, {"dark grey", {52, 52, 52}}, {"red", {180, 40, 40}},     {"green", {50, 150, 60}},
    {"blue", {40, 60, 170}},       {"skin", {200, 150, 120}},   {"yellow", {200, 190, 60}}, {"cyan", {60, 170, 190}},
};

forge::RgbImage chart(std::array<int, 3> fill) {
  constexpr int rows = (std::size(kChart) + kColumns - 1) / kColumns;
  // Eight rows more than the patches: the preview step crops them.
  forge::RgbImage image = preview_test::flatRgb(kColumns * kPatch, rows * kPatch + 8, fill);
  for (size_t i = 0; i < std::size(kChart); ++i) {
    const int left = int(i % kColumns) * kPatch, top = int(i / kColumns) * kPatch;
    for (int y = top; y < top + kPatch; ++y)
      for (int x = left; x < left + kPatch; ++x)
        for (int c = 0; c < 3; ++c)
          image.samples[(size_t(y) * image.width + x) * 3 + c] = uint16_t(kChart[i].rgb[c] * 257);
  }
  return image;
}

std::array<double, 3> patchMean(const preview_test::DecodedJpeg& jpeg, int left, int top) {
  std::array<double, 3> sum{};
  constexpr int inset = 8;
  for (int y = top + inset; y < top + kPatch - inset; ++y)
    for (int x = left + inset; x < left + kPatch - inset; ++x)
      for (int c = 0; c < 3; ++c) sum[c] += jpeg.pixel(x, y)[c];
  const double n = double(kPatch - 2 * inset) * (kPatch - 2 * inset);
  return {sum[0] / n, sum[1] / n, sum[2] / n};
}

TEST(PreviewChart, PqPreviewComesBackInSrgb) {
  const forge::RgbImage source = chart({255, 255, 255});
  const std::vector<uint8_t> block = forge::makeHdrPqPreviewBlock(source);
  canon_heif_decoder decoder;
  HeifTransform transform;
  const preview_test::DecodedJpeg jpeg =
      preview_test::decodeJpeg(heifPreviewToJpeg(decoder, transform, block.data(), uint32_t(block.size())));
  ASSERT_TRUE(jpeg.ok);
  EXPECT_EQ(jpeg.width, source.width);
  EXPECT_EQ(jpeg.height, source.height - 8);
  for (size_t i = 0; i < std::size(kChart); ++i) {
    const auto mean = patchMean(jpeg, int(i % kColumns) * kPatch, int(i / kColumns) * kPatch);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(mean[c], kChart[i].rgb[c], 5.0) << kChart[i].name << " channel " << c;
  }
}

TEST(PreviewChart, ReferenceWhiteStaysBelowClipping) {
  const std::vector<uint8_t> block = forge::makeHdrPqPreviewBlock(preview_test::flatRgb(64, 40, {255, 255, 255}));
  canon_heif_decoder decoder;
  HeifTransform transform;
  const preview_test::DecodedJpeg jpeg =
      preview_test::decodeJpeg(heifPreviewToJpeg(decoder, transform, block.data(), uint32_t(block.size())));
  ASSERT_TRUE(jpeg.ok);
  const uint8_t* centre = jpeg.pixel(32, 16);
  for (int c = 0; c < 3; ++c) {
    EXPECT_GE(centre[c], 234);
    EXPECT_LE(centre[c], 252);
  }
}

TEST(PreviewChart, UndecodableBlockGivesNoJpeg) {
  canon_heif_decoder decoder;
  HeifTransform transform;
  const uint8_t junk[64] = {0, 0, 0, 20, 'C', 'I', 'S', 'Z'};
  EXPECT_TRUE(heifPreviewToJpeg(decoder, transform, junk, sizeof(junk)).empty());
  EXPECT_EQ(transform.transform(), nullptr);  // nothing decoded, nothing to convert
}

}  // namespace
