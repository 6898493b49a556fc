// Whole CR3 files from the forge through open and unpack: both Dual Pixel
// layouts, frame 1 and frame 2, lossless and wavelet coding, both header
// versions, and one full-size body.

#include <gtest/gtest.h>

#ifdef TWINDLE_HAVE_FORGE

#include <memory>
#include <string>
#include <vector>

#include "forge/cr3_writer.h"
#include "sensa/sensa.h"

namespace {

// Options for one forged file. The cases pair `levels` 0 with lossless names and `qstep` with
// quantisation, and the width and height follow the comment on that line.
struct Cr3Case {
  const char* name;
  const char* camera;
  int width, height;  // 0: the body's full size
  forge::Cr3FrameLayout layout;
  int levels, qstep, headerVersion;
};

class Cr3RoundTrip : public ::testing::TestWithParam<Cr3Case> {};

// Both frame indexes are opened in a fresh decoder from the same bytes, and each must see
// `rawCount` 2. Every sample is compared and mismatches are counted rather than stopping at the
// first, so a failure reports how many samples differ.
TEST_P(Cr3RoundTrip, UnpacksBothFramesAsForged) {
  const Cr3Case& c = GetParam();
  forge::Cr3ForgeOptions options;
  options.camera = c.camera;
  options.width = c.width;
  options.height = c.height;
  options.layout = c.layout;
  options.levels = c.levels;
  options.qstep = c.qstep;
  options.headerVersion = c.headerVersion;
  options.writeTruth = false;
  std::vector<uint8_t> bytes;
  const forge::Cr3ForgeResult forged = forge::buildCr3(options, bytes);
  ASSERT_EQ(forged.frames.size(), 2u);

  for (unsigned frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE("frame index " + std::to_string(frame));
    auto sensa = std::make_unique<Sensa>(0x2);
    sensa->frameIndex = frame;
    ASSERT_EQ(sensa->open_buffer(bytes.data(), bytes.size()), 0);
    ASSERT_EQ(sensa->rawCount, 2u);
    ASSERT_EQ(sensa->unpack(), 0);
    EXPECT_EQ(sensa->dataErrorCount, 0u);
    const forge::ForgeFrame& expected = forged.frames[frame];
    ASSERT_EQ(sensa->rawWidth, expected.width);
    ASSERT_EQ(sensa->rawHeight, expected.height);
    size_t mismatches = 0;
    for (int row = 0; row < expected.height; ++row) {
      // `rawPitch` is in bytes, so halving it gives the row stride in 16-bit samples.
      const uint16_t* got = sensa->rawImage + size_t(row) * (sensa->rawPitch / 2);
      for (int col = 0; col < expected.width; ++col) mismatches += got[col] != expected.at(row, col);
    }
    EXPECT_EQ(mismatches, 0u);
  }
}

// The R10 case passes a width and height of 0, which per the struct's comment gives the body's
// full size.
const Cr3Case kCr3Cases[] = {
    {"R6MarkII_Lossless_Traks", "EOS R6 Mark II", 320, 216, forge::Cr3FrameLayout::Traks, 0, 1, 0x100},
    {"R6MarkII_Lossless_Samples", "EOS R6 Mark II", 320, 216, forge::Cr3FrameLayout::Samples, 0, 1, 0x100},
    {"R7_Wavelet3_Traks_Version200", "EOS R7", 344, 232, forge::Cr3FrameLayout::Traks, 3, 1, 0x200},
    {"R5_Wavelet2_Samples_CoarseStep", "EOS R5", 336, 224, forge::Cr3FrameLayout::Samples, 2, 6, 0x100},
    {"R10_FullSize_Lossless", "EOS R10", 0, 0, forge::Cr3FrameLayout::Traks, 0, 1, 0x100},
};

// Each case's name becomes its test name, so names must be unique.
INSTANTIATE_TEST_SUITE_P(Files, Cr3RoundTrip, ::testing::ValuesIn(kCr3Cases),
                         [](const ::testing::TestParamInfo<Cr3Case>& info) { return std::string(info.param.name); });

}  // namespace

#endif  // TWINDLE_HAVE_FORGE
