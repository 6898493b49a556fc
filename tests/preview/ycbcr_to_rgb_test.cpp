/*
 * Tests convert_ycbcr_to_rgb on small hand-filled planes. The cases cover which conversion the
 * colr profile selects, range expansion, output bit depth, the alpha channel, which chroma sample
 * each pixel reads, and which plane layouts are refused. TestPlanes owns the sample buffers and
 * points its ycbcr_planes at them, and each test then reads the first pixel or every pixel of the
 * resulting heif_decoder_rgbimage.
 */
#include "ycbcr_to_rgb.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

// Planes built from sample values; samples above 8 bits are stored as 16-bit words.
struct TestPlanes {
  // planes.planes points into these vectors, so a copied TestPlanes would still point at the
  // original's buffers.
  std::array<std::vector<uint8_t>, 3> bytes;
  ycbcr_planes planes;

  TestPlanes(int chromaFormat, int width, int height, int bits) {
    planes.chromaFormat = chromaFormat;
    planes.width = width;
    planes.height = height;
    // Format 3 keeps the full width, the others halve it rounding up, and format 1 also halves the
    // height: 5 x 3 in 4:2:0 gives 3 x 2 chroma.
    planes.chromaWidth = chromaFormat == 3 ? width : (width + 1) / 2;
    planes.chromaHeight = chromaFormat == 1 ? (height + 1) / 2 : height;
    const int sampleBytes = bits > 8 ? 2 : 1;
    for (int c = 0; c < 3; ++c) {
      planes.bits[c] = bits;
      const int w = c == 0 ? width : planes.chromaWidth, h = c == 0 ? height : planes.chromaHeight;
      // Strides are exact, with no padding: four 10-bit samples take 8 bytes.
      planes.strides[c] = w * sampleBytes;
      bytes[c].assign(size_t(planes.strides[c]) * h, 0);
      planes.planes[c] = bytes[c].data();
    }
  }
  void set(int c, int x, int y, int v) {
    uint8_t* at = bytes[c].data() + size_t(y) * planes.strides[c];
    if (planes.bits[c] > 8) {
      const uint16_t word = uint16_t(v);
      // Words go in host byte order.
      std::memcpy(at + x * 2, &word, 2);
    } else {
      at[x] = uint8_t(v);
    }
  }
  void fill(int y, int cb, int cr) {
    const int cw = planes.chromaWidth, ch = planes.chromaHeight;
    for (int j = 0; j < planes.height; ++j)
      for (int i = 0; i < planes.width; ++i) set(0, i, j, y);
    for (int j = 0; j < ch; ++j)
      for (int i = 0; i < cw; ++i) set(1, i, j, cb), set(2, i, j, cr);
  }
};

// Transfer is fixed at 16 and primaries default to 9, so only the matrix and range vary between
// cases.
mp4_color_profile nclx(uint16_t matrix, bool fullRange, uint16_t primaries = 9) {
  mp4_color_profile p;
  p.profileKind = 1;
  p.colourPrimaries = primaries;
  p.transferCharacteristics = 16;
  p.matrixCoefficients = matrix;
  p.fullRange = fullRange;
  return p;
}

std::array<int, 3> firstPixel(const heif_decoder_rgbimage& image) {
  // 16-bit outputs are read as host-order words, 8-bit ones byte by byte.
  if (image.bytesPerChannel() == 2) {
    uint16_t v[3];
    std::memcpy(v, image.pixels.data(), sizeof(v));
    return {v[0], v[1], v[2]};
  }
  return {image.pixels[0], image.pixels[1], image.pixels[2]};
}

struct ColourCase {
  const char* name;
  int bits;
  int outputBits;
  bool hasColr;
  uint16_t matrix;
  bool fullRange;
  std::array<int, 3> ycbcr;
  std::array<int, 3> rgb;
  int pixelFormat;
};

// Expected values worked by hand from the H.273 equations.
TEST(YCbCrToRgb, ColourCodesSelectTheConversion) {
  // Limited range maps 16..235 to 0..255, so grey (126 - 16) * 255 / 219 = 128.08 gives 128. In
  // the clamp case red is 1000 + 1.4746 * 511, clamped to 1023 and shifted to 255, while green
  // 1000 - 0.5714 * 511 = 708 stays unclamped.
  const ColourCase cases[] = {
      // BT.2020 green at 10 bits: with matrix 9 the other channels truncate to 0.
      {"nclx matrix 9", 10, 8, true, 9, true, {694, 143, 42}, {0, 255, 0}, 67},
      // The same samples without colr use BT.601: red and blue leak in.
      {"no colr: BT.601", 10, 8, false, 0, true, {694, 143, 42}, {35 >> 2, 255, 40 >> 2}, 67},
      {"10-bit grey kept at 16 bits", 10, 16, true, 9, true, {512, 512, 512}, {512 << 6, 512 << 6, 512 << 6}, 131},
      {"10-bit clamps before the shift", 10, 8, true, 9, true, {1000, 512, 1023}, {255, 708 >> 2, 1000 >> 2}, 67},
      {"limited range white", 8, 8, true, 1, false, {235, 128, 128}, {255, 255, 255}, 67},
      {"limited range grey", 8, 8, true, 1, false, {126, 128, 128}, {128, 128, 128}, 67},
      {"limited range black", 8, 8, true, 1, false, {16, 128, 128}, {0, 0, 0}, 67},
      {"YCgCo", 8, 8, true, 8, true, {100, 138, 118}, {80, 110, 100}, 67},
      {"identity, full range", 8, 8, true, 0, true, {10, 20, 30}, {30, 10, 20}, 67},
      {"identity, limited range", 8, 8, true, 0, false, {16, 235, 126}, {128, 0, 255}, 67},
  };
  // Each case fills a 4 x 2 picture in 4:2:2 with one triple.
  for (const ColourCase& c : cases) {
    TestPlanes planes(2, 4, 2, c.bits);
    planes.fill(c.ycbcr[0], c.ycbcr[1], c.ycbcr[2]);
    heif_decoder_rgbimage image;
    if (c.hasColr) image.colorProfile = nclx(c.matrix, c.fullRange);
    ASSERT_TRUE(convert_ycbcr_to_rgb(planes.planes, c.outputBits, false, image)) << c.name;
    EXPECT_EQ(image.pixelFormat, c.pixelFormat) << c.name;
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.pixels.size(), size_t(4 * 2 * 3 * image.bytesPerChannel())) << c.name;
    // For YCgCo, Cb is Cg and Cr is Co: t = 100 - 10 = 90, G = 100 + 10 = 110, B = 90 + 10 = 100
    // and R = 90 - 10 = 80. Identity stores G in Y', B in Cb and R in Cr, so 10, 20, 30 come out
    // as 30, 10, 20. In limited range each channel is expanded alone: 16 gives 0, 235 gives 255
    // and 126 gives 128.
    const auto rgb = firstPixel(image);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rgb[i], c.rgb[i]) << c.name << " channel " << i;
  }
}

TEST(YCbCrToRgb, AlphaFormsAreOpaque) {
  for (int outputBits : {8, 16}) {
    TestPlanes planes(3, 3, 2, 10);
    planes.fill(512, 512, 512);
    heif_decoder_rgbimage image;
    ASSERT_TRUE(convert_ycbcr_to_rgb(planes.planes, outputBits, true, image));
    const int bytes = image.bytesPerChannel();
    EXPECT_EQ(image.pixelFormat, outputBits == 8 ? 68 : 132);
    ASSERT_EQ(image.pixels.size(), size_t(3 * 2 * 4 * bytes));
    // The alpha sample of each of the 6 pixels must be all 0xFF bytes, one byte at 8 bits and two
    // at 16.
    for (size_t px = 0; px < 6; ++px)
      for (int b = 0; b < bytes; ++b) EXPECT_EQ(image.pixels[(px * 4 + 3) * bytes + b], 0xFF);
  }
  TestPlanes planes(1, 2, 2, 8);
  heif_decoder_rgbimage image;
  ASSERT_TRUE(convert_ycbcr_to_rgb(planes.planes, 16, true, image));
  EXPECT_EQ(image.pixelFormat, 68);  // 8-bit pictures stay 8-bit
}

// Identity coding shows which chroma sample each pixel reads: red is Cr.
TEST(YCbCrToRgb, ChromaIsSampledWithoutInterpolation) {
  mp4_color_profile identity = nclx(0, true);
  {
    TestPlanes planes(1, 5, 3, 8);  // 4:2:0, odd width and height: chroma 3 x 2
    // Cr sample (i, j) holds 10 to 60 in row order, while Y' and Cb stay 0, so red reads Cr
    // directly.
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 3; ++i) planes.set(2, i, j, 10 * (j * 3 + i + 1));
    heif_decoder_rgbimage image;
    image.colorProfile = identity;
    ASSERT_TRUE(convert_ycbcr_to_rgb(planes.planes, 8, false, image));
    auto red = [&](int x, int y) { return image.pixels[(size_t(y) * 5 + x) * 3]; };
    EXPECT_EQ(red(0, 0), 10);
    EXPECT_EQ(red(1, 1), 10);
    EXPECT_EQ(red(2, 0), 20);
    EXPECT_EQ(red(4, 0), 30);  // the last pixel uses the last chroma sample
    // Pixel (x, y) reads chroma (x / 2, y / 2): (4, 2) reads (2, 1) = 60 and (3, 2) reads (1, 1) =
    // 50.
    EXPECT_EQ(red(4, 2), 60);
    EXPECT_EQ(red(3, 2), 50);
  }
  {
    TestPlanes planes(2, 4, 2, 8);  // 4:2:2: every row has its own chroma
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) planes.set(2, i, j, 10 * (j * 2 + i + 1));
    heif_decoder_rgbimage image;
    image.colorProfile = identity;
    ASSERT_TRUE(convert_ycbcr_to_rgb(planes.planes, 8, false, image));
    auto red = [&](int x, int y) { return image.pixels[(size_t(y) * 4 + x) * 3]; };
    EXPECT_EQ(red(1, 0), 10);
    EXPECT_EQ(red(2, 0), 20);
    // Pixel (3, 1) reads chroma (1, 1), the fourth sample, 40.
    EXPECT_EQ(red(3, 1), 40);
  }
}

TEST(YCbCrToRgb, RefusesPlanesItCannotConvert) {
  auto refused = [](TestPlanes& planes) {
    heif_decoder_rgbimage image;
    return !convert_ycbcr_to_rgb(planes.planes, 8, false, image);
  };
  TestPlanes mono(1, 4, 4, 8);
  // Format 0 must be refused even though the chroma buffers exist.
  mono.planes.chromaFormat = 0;
  EXPECT_TRUE(refused(mono));
  TestPlanes unequal(2, 4, 4, 10);
  // Cr at 8 bits against 10-bit luma and Cb.
  unequal.planes.bits[2] = 8;
  EXPECT_TRUE(refused(unequal));
  TestPlanes tooDeep(2, 4, 4, 10);
  // 17 bits is one more than a 16-bit word holds.
  tooDeep.planes.bits[0] = tooDeep.planes.bits[1] = tooDeep.planes.bits[2] = 17;
  EXPECT_TRUE(refused(tooDeep));
  TestPlanes narrowChroma(3, 4, 4, 8);
  // 4:4:4 needs chroma as wide as luma, 4 here.
  narrowChroma.planes.chromaWidth = 2;
  EXPECT_TRUE(refused(narrowChroma));
  TestPlanes shortStride(2, 4, 4, 10);
  // Four 10-bit samples need 8 bytes per row, so a stride of 4 is too short.
  shortStride.planes.strides[0] = 4;
  EXPECT_TRUE(refused(shortStride));
  TestPlanes missing(2, 4, 4, 8);
  // A null Cb plane.
  missing.planes.planes[1] = nullptr;
  EXPECT_TRUE(refused(missing));
}

}  // namespace
