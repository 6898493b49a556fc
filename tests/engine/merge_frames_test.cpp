/*
 * Checks mergeFramesInto, which merges frame 2 as the library decodes it into a DNG image already
 * holding frame 1, against mergeHighlights run directly on the forged frames. The forged CR2 is
 * written once per suite and shared through static pointers. Each test then reopens the library at
 * frame index 1 and refills a fresh image with frame 1, because the merge overwrites that image in
 * place. The expected pixels, black level and baseline exposure all come from the direct merge, so
 * the two paths must agree bit for bit.
 */
#include "convert/merge_frames.h"

#include "convert/highlight_merge.h"
#include "cr2_writer.h"

#include <dng/dng_host.h>
#include <dng/dng_simple_image.h>
#include <sensa/sensa.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace {

// A forged Dual Pixel CR2 of the highlight scene, opened for frame 2 as the
// worker opens it, with frame 1 copied into a DNG image buffer.
class MergeFramesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Raw pointers are used because the suite-level hooks are static. TearDownTestSuite deletes
    // them in reverse order of creation.
    dir = new QTemporaryDir;
    ASSERT_TRUE(dir->isValid());
    forge::Cr2ForgeOptions options;
    options.width = 1280;
    options.height = 864;
    options.scene = forge::FrameScene::Highlights;
    options.writeTruth = false;
    path = new std::string(dir->filePath("IMG_0001.CR2").toStdString());
    forged = new forge::Cr2ForgeResult(forge::writeCr2(options, *path));
  }
  static void TearDownTestSuite() {
    delete forged;
    delete path;
    delete dir;
  }

  void SetUp() override {
    lib = std::make_unique<Sensa>();
    // Set before open_file so that the library decodes frame 2, as the worker does.
    lib->frameIndex = 1;
    ASSERT_EQ(lib->open_file(path->c_str()), 0);
    ASSERT_EQ(lib->unpack(), 0);
    ASSERT_EQ(lib->rawWidth, forged->shot.rawWidth);

    // A single-plane 16-bit image of the full raw size. Frame 1 is copied in row by row through
    // the buffer's row pointers rather than as one block.
    image = std::make_unique<dng_simple_image>(dng_rect(lib->rawHeight, lib->rawWidth), 1, ttShort, host.Allocator());
    const forge::ForgeFrame& frame1 = forged->frames[0];
    for (int row = 0; row < frame1.height; ++row)
      std::copy(&frame1.samples[size_t(row) * frame1.width], &frame1.samples[size_t(row + 1) * frame1.width],
                image->Buffer().DirtyPixel_uint16(row, 0));
    // Blacks per colour index R, G, B, G2; the forge lists them R, G, G2, B.
    const auto& b = forged->shot.blacks;
    blacks[0] = b[0];
    blacks[1] = b[1];
    blacks[2] = b[3];
    blacks[3] = b[2];
  }

  // The merge of the forged frames themselves over the picture area the library
  // reports, for comparison.
  twindle::HighlightMergeResult direct(std::vector<uint16_t>& out, int white1, bool pedestal) const {
    // Unlike the blacks member, this uses the forged blacks in the forge's own order for both
    // frames. Only frame 1's white can be varied, and frame 2 always uses the specular white.
    const forge::ForgeFrame& f1 = forged->frames[0];
    const forge::ForgeFrame& f2 = forged->frames[1];
    twindle::FramePairLevels levels;
    for (int p = 0; p < 4; ++p) levels.black1[p] = levels.black2[p] = forged->shot.blacks[p];
    levels.white1 = white1;
    levels.white2 = forged->shot.specularWhite;
    twindle::HighlightMergeSettings settings;
    settings.keepBlackPedestal = pedestal;
    // Sized to the whole raw frame. mergeHighlights writes into it with the frame width as the
    // stride.
    out.resize(f1.samples.size());
    return twindle::mergeHighlights(
        {f1.samples.data(), f1.width, f1.height, f1.width}, {f2.samples.data(), f2.width, f2.height, f2.width}, levels,
        {lib->topMargin, lib->leftMargin, lib->width, lib->height}, out.data(), f1.width, settings);
  }

  bool imageEquals(const std::vector<uint16_t>& expected) const {
    // Compares row by row, because the image buffer is read through its row pointers. Any
    // mismatched row makes the image unequal.
    const int width = forged->shot.rawWidth;
    for (int row = 0; row < forged->shot.rawHeight; ++row) {
      if (!std::equal(&expected[size_t(row) * width], &expected[size_t(row + 1) * width],
                      image->Buffer().ConstPixel_uint16(row, 0)))
        return false;
    }
    return true;
  }

  // Shared by every test in the suite and set up once. lib, host, image and blacks are rebuilt for
  // each test by SetUp.
  static QTemporaryDir* dir;
  static std::string* path;
  static forge::Cr2ForgeResult* forged;
  std::unique_ptr<Sensa> lib;
  dng_host host;
  std::unique_ptr<dng_simple_image> image;
  int blacks[4] = {};
};

QTemporaryDir* MergeFramesTest::dir = nullptr;
std::string* MergeFramesTest::path = nullptr;
forge::Cr2ForgeResult* MergeFramesTest::forged = nullptr;

TEST_F(MergeFramesTest, MergesTheDecodedFrame2IntoFrame1InPlace) {
  const int white = forged->shot.specularWhite;
  // The same blacks and white are given for both frames. Passing false here corresponds to keeping
  // the black pedestal, which is why direct is called with pedestal true.
  const TWD_MergedFrame merged = mergeFramesInto(*image, *lib, blacks, blacks, white, white, 0.5, false, 2);
  std::vector<uint16_t> expected;
  const twindle::HighlightMergeResult reference = direct(expected, white, true);
  EXPECT_TRUE(imageEquals(expected));
  EXPECT_EQ(merged.whiteLevel, 65535);
  EXPECT_EQ(merged.blackLevel, reference.levels.blackLevel);
  EXPECT_GT(merged.frame1Clipped, 10000u);
  // The 0.5 passed to mergeFramesInto reappears here as mergedBaselineExposure's first argument,
  // along with frame 1's range above its first black.
  EXPECT_DOUBLE_EQ(merged.baselineExposure, twindle::mergedBaselineExposure(0.5, white - blacks[0], reference.levels));
}

TEST_F(MergeFramesTest, SubtractedBlackAndALowerDataMaximumCarryOver) {
  // "Data max" found frame 1 stopping below the specular white: that is where it clips.
  const int white = forged->shot.specularWhite;
  // Frame 1 is given a white 400 below the specular one, while frame 2 keeps the specular white.
  // The direct merge receives the same lower white for frame 1.
  const int dataMax = white - 400;
  const TWD_MergedFrame merged = mergeFramesInto(*image, *lib, blacks, blacks, white, dataMax, 0.0, true, 1);
  std::vector<uint16_t> expected;
  const twindle::HighlightMergeResult reference = direct(expected, dataMax, false);
  EXPECT_TRUE(imageEquals(expected));
  // Passing true subtracts the black, so the merged black level is zero, matching direct with
  // pedestal false.
  EXPECT_EQ(merged.blackLevel, 0);
  EXPECT_DOUBLE_EQ(merged.baselineExposure,
                   twindle::mergedBaselineExposure(0.0, dataMax - blacks[0], reference.levels));
}

TEST_F(MergeFramesTest, RefusesAnImageOfAnotherSize) {
  // Two columns narrower than the decoded raw frame. The merge rejects the size mismatch with
  // invalid_argument.
  dng_simple_image small(dng_rect(lib->rawHeight, lib->rawWidth - 2), 1, ttShort, host.Allocator());
  EXPECT_THROW(mergeFramesInto(small, *lib, blacks, blacks, 15823, 15823, 0.0, false, 1), std::invalid_argument);
}

}  // namespace
