// Whole frames through the CRX encoder and back through the decoder's rules:
// lossless and wavelet frames, one or many tiles, both header versions,
// exact and coarse quantisation. The frame a decoder must produce is what the
// encoder reports; exact settings reproduce the input.
#include <gtest/gtest.h>

#include <random>

#include "crx_frame_encoder.h"
#include "crx_test_decoder.h"

namespace {

// Black borders (long runs), gradients with noise, and a clipped highlight.
std::vector<uint16_t> makeMosaic(int width, int height, int bits, uint32_t seed) {
  std::mt19937 rng(seed);
  // For 14 bits, top is 16383 and black is 2048, an eighth of the full range.
  const int top = (1 << bits) - 1, black = 1 << (bits - 3);
  std::vector<uint16_t> raw(static_cast<size_t>(width) * height);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      // Outside the black border and the clipped disc, odd rows add 300 and odd columns add 150,
      // so each position of a 2x2 cell gets its own offset, as in a colour mosaic.
      int v;
      // The first 12 columns and first 6 rows stay black, which gives the coder long runs; points
      // whose squared distance from (width/3, height/2) is under 300 are set to top.
      if (c < 12 || r < 6)
        v = black;
      else if ((r - height / 2) * (r - height / 2) + (c - width / 3) * (c - width / 3) < 300)
        v = top;
      else
        v = black + (c * 53 + r * 31) % (top / 2) + int(rng() % 97) + ((r & 1) ? 300 : 0) + ((c & 1) ? 150 : 0);
      raw[static_cast<size_t>(r) * width + c] = static_cast<uint16_t>(std::min(v, top));
    }
  return raw;
}

struct FrameCase {
  const char* name;
  int width, height;
  forge::CrxEncodeOptions options;
};

class CrxFrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(CrxFrameTest, DecodesToTheReportedFrame) {
  const FrameCase& fc = GetParam();
  // The seed depends on the width only, so each case gets a different but repeatable mosaic.
  const std::vector<uint16_t> raw = makeMosaic(fc.width, fc.height, fc.options.bitsPerSample, 99u + fc.width);
  const forge::CrxEncodedFrame frame = forge::encodeCrxFrame(raw.data(), fc.width, fc.height, fc.options);

  const crx_test::Cmp1 cmp1 = crx_test::readCmp1(frame.cmp1);
  EXPECT_EQ(cmp1.version, fc.options.headerVersion);
  EXPECT_EQ(cmp1.width, fc.width);
  EXPECT_EQ(cmp1.height, fc.height);
  EXPECT_EQ(cmp1.levels, fc.options.levels);
  EXPECT_EQ(cmp1.headerSize, frame.frameHeaderSize);
  // Each wavelet level adds three bands to the single lowest band, so three levels give 10.
  const int bands = 3 * fc.options.levels + 1;
  const bool v2 = fc.options.headerVersion == 0x200;
  // A tile header is 4 bytes plus a body of 16 when version 0x200 has levels, and 8 otherwise;
  // each of the four planes takes 12 bytes, and each band 20 bytes in version 0x200 and 12 in
  // 0x100. A single lossless 0x100 tile thus needs 12 + 4 * (12 + 12) = 108 bytes.
  const uint32_t tileHeader = v2 && fc.options.levels > 0 ? 20 : 12;
  EXPECT_EQ(frame.frameHeaderSize,
            uint32_t(frame.tilesAcross * frame.tilesDown) * (tileHeader + 4 * (12 + bands * (v2 ? 20 : 12))));

  const std::vector<uint16_t> decoded = crx_test::decodeFrame(frame.sample, frame.cmp1);
  // The encoder's own reconstruction must match what the reader rebuilds; only with a step of 1
  // must that also equal the input, and a coarse step must lose something.
  ASSERT_EQ(decoded, frame.decoded);
  if (fc.options.qstep == 1)
    EXPECT_EQ(decoded, raw);
  else
    EXPECT_NE(decoded, raw);
}

// Takes the options in the order tile width, tile height, levels, step, header version, CFA code
// and sample bits; the last two default to 0 and 14.
forge::CrxEncodeOptions opts(int tw, int th, int levels, int qstep, int version, int cfa = 0, int bits = 14) {
  forge::CrxEncodeOptions o;
  o.tileWidth = tw;
  o.tileHeight = th;
  o.levels = levels;
  o.qstep = qstep;
  o.headerVersion = version;
  o.cfaCode = cfa;
  o.bitsPerSample = bits;
  return o;
}

INSTANTIATE_TEST_SUITE_P(Frames, CrxFrameTest,
                         ::testing::Values(FrameCase{"LosslessOneTile", 160, 120, opts(0, 0, 0, 1, 0x100)},
                                           FrameCase{"LosslessTwoByTwo", 180, 134, opts(90, 68, 0, 1, 0x100)},
                                           FrameCase{"LosslessV2ThreeAcross", 270, 96, opts(90, 96, 0, 1, 0x200, 1)},
                                           FrameCase{"OneLevelTiles", 186, 150, opts(94, 78, 1, 1, 0x100)},
                                           FrameCase{"TwoLevelsV2Tiles", 276, 180, opts(100, 92, 2, 1, 0x200, 2)},
                                           FrameCase{"ThreeLevelsOddTiles", 214, 170, opts(108, 86, 3, 1, 0x100, 3)},
                                           FrameCase{"ThreeLevelsV2OneTile", 150, 110, opts(0, 0, 3, 1, 0x200)},
                                           FrameCase{"CoarseV1", 212, 164, opts(108, 84, 3, 9, 0x100)},
                                           FrameCase{"CoarseV2", 228, 140, opts(116, 72, 3, 6, 0x200)},
                                           FrameCase{"CoarseV2TwoLevels12Bit", 200, 148,
                                                     opts(102, 100, 2, 3, 0x200, 0, 12)}),
                         [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

TEST(CrxFrameOptions, RejectsWhatADecoderRefuses) {
  struct Bad {
    int width, height;
    forge::CrxEncodeOptions options;
  };
  // Every case keeps height 100 and breaks one rule, which its comment names.
  const Bad bad[] = {
      {42, 100, opts(0, 0, 0, 1, 0x100)},      // narrower than 44
      {101, 100, opts(0, 0, 0, 1, 0x100)},     // odd width
      {200, 100, opts(42, 0, 0, 1, 0x100)},    // tile plane width 21
      {200, 100, opts(90, 0, 0, 1, 0x100)},    // last tile 10 plane columns wide
      {200, 100, opts(0, 0, 4, 1, 0x100)},     // four levels
      {200, 100, opts(0, 0, 0, 3, 0x100)},     // quantising without levels
      {200, 100, opts(0, 0, 1, 1, 0x300)},     // unknown header version
      {200, 100, opts(0, 0, 1, 1, 0x100, 4)},  // CFA code 4
  };
  const std::vector<uint16_t> raw(200 * 100, 1000);
  for (const Bad& b : bad) {
    EXPECT_FALSE(forge::crxCheckOptions(b.width, b.height, b.options).empty()) << b.width << "x" << b.height;
    // The shared buffer holds 200 x 100 samples, so only cases of that width also go to the
    // encoder, which must throw invalid_argument instead of writing a frame.
    if (b.width == 200) {
      EXPECT_THROW(forge::encodeCrxFrame(raw.data(), b.width, b.height, b.options), std::invalid_argument);
    }
  }
}

}  // namespace
