// Round trips of whole CRX frames through the forge's encoder: every line
// coder, tile edges in both directions, odd plane sizes, 0..3 wavelet levels,
// both header versions, every CFA layout, and coarse quantisation.

#include <gtest/gtest.h>

#ifdef TWINDLE_HAVE_FORGE

#include <string>

#include "crx_test_support.h"
#include "forge/crx_frame_encoder.h"

namespace {

// A picture size together with the encoder settings for one case.
struct FrameCase {
  const char* name;
  int width, height;
  forge::CrxEncodeOptions options;
};

// Unless given, `bits` defaults to 14 and `cfa` defaults to 0.
forge::CrxEncodeOptions coding(int tileWidth, int tileHeight, int levels, int qstep, int version, int bits = 14,
                               int cfa = 0) {
  forge::CrxEncodeOptions o;
  o.tileWidth = tileWidth;
  o.tileHeight = tileHeight;
  o.levels = levels;
  o.qstep = qstep;
  o.headerVersion = version;
  o.bitsPerSample = bits;
  o.cfaCode = cfa;
  return o;
}

class CrxFrameRoundTrip : public ::testing::TestWithParam<FrameCase> {};

// Decodes the encoder's sample once on one thread and once on four. The single-thread output must
// match `frame.decoded`, the samples the encoder recorded. When `frame.exact` is set, it must also
// equal the input picture, and the four-thread output must equal the single-thread output.
TEST_P(CrxFrameRoundTrip, DecodesWhatTheEncoderRecorded) {
  const FrameCase& c = GetParam();
  const std::vector<uint16_t> picture = crxTestPicture(c.width, c.height, c.options.bitsPerSample, 7);
  const forge::CrxEncodedFrame frame = forge::encodeCrxFrame(picture.data(), c.width, c.height, c.options);

  const CrxDecodeResult single = decodeCrxSample(frame.cmp1, frame.sample, 1);
  ASSERT_EQ(single.code, 0);
  EXPECT_EQ(single.dataErrors, 0u);
  ASSERT_EQ(single.raw.size(), frame.decoded.size());
  size_t mismatches = 0, first = 0;
  for (size_t i = 0; i < single.raw.size(); ++i)
    if (single.raw[i] != frame.decoded[i] && mismatches++ == 0) first = i;
  EXPECT_EQ(mismatches, 0u) << "first at row " << first / size_t(c.width) << " column " << first % size_t(c.width)
                            << ": " << single.raw[first] << " instead of " << frame.decoded[first];
  if (frame.exact) {
    EXPECT_EQ(single.raw, picture);
  }

  const CrxDecodeResult parallel = decodeCrxSample(frame.cmp1, frame.sample, 4);
  ASSERT_EQ(parallel.code, 0);
  EXPECT_EQ(parallel.raw, single.raw);
}

// The tile sizes split each picture unevenly. For example, 94x90 with 48x46 tiles gives widths 48
// and 46 and heights 46 and 44, and 166 with 56-wide tiles gives 56, 56 and 54.
const FrameCase kFrameCases[] = {
    {"Lossless_OneTile", 44, 44, coding(0, 0, 0, 1, 0x100)},
    {"Lossless_TilesTwoByTwo_OddPlanes", 94, 90, coding(48, 46, 0, 1, 0x100)},
    {"Lossless_Version200_TilesTwoByTwo", 96, 92, coding(48, 46, 0, 1, 0x200, 12)},
    {"Lossless_Cfa1", 60, 48, coding(0, 0, 0, 1, 0x100, 14, 1)},
    {"Lossless_Cfa2", 60, 48, coding(0, 0, 0, 1, 0x100, 10, 2)},
    {"Lossless_Cfa3", 60, 48, coding(0, 0, 0, 1, 0x100, 9, 3)},
    {"Wavelet1_OneTile", 64, 52, coding(0, 0, 1, 1, 0x100)},
    {"Wavelet1_TilesTwoByTwo_OddPlanes", 98, 94, coding(50, 48, 1, 1, 0x100)},
    {"Wavelet2_TilesTwoByTwo", 104, 96, coding(52, 48, 2, 1, 0x100)},
    {"Wavelet3_TilesTwoByTwo_OddPlanes", 110, 106, coding(58, 54, 3, 1, 0x100)},
    {"Wavelet3_ThreeTilesAcross", 166, 96, coding(56, 0, 3, 1, 0x100)},
    {"Wavelet2_Version200_StepMaps", 104, 96, coding(52, 48, 2, 1, 0x200)},
    {"Wavelet3_Version200_StepMaps_OddPlanes", 118, 90, coding(60, 0, 3, 1, 0x200)},
    {"Wavelet2_CoarseStep", 104, 96, coding(52, 48, 2, 9, 0x100)},
    {"Wavelet1_Version200_CoarseStepMaps", 96, 92, coding(48, 46, 1, 7, 0x200)},
    {"Wavelet3_CoarseStep_OddPlanes", 110, 106, coding(58, 54, 3, 5, 0x100)},
};

// Names from the table become the test names.
INSTANTIATE_TEST_SUITE_P(Frames, CrxFrameRoundTrip, ::testing::ValuesIn(kFrameCases),
                         [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

}  // namespace

#endif  // TWINDLE_HAVE_FORGE
