// Highlight recovery through the worker: forged Dual Pixel files of the highlight
// scene merged into one DNG, read back by the test reader and checked by exiftool
// and tiffinfo.

#include "convert/highlight_merge.h"
#include "qt_printers.h"
#include "worker_conversion.h"

#include <sensa/sensa.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Tag numbers looked up in the directories returned by readDng: DNG WhiteLevel, BlackLevel,
// BaselineExposure and UniqueCameraModel, and Exif ExposureTime.
constexpr uint16_t kWhiteLevel = 50717;
constexpr uint16_t kBlackLevel = 50714;
constexpr uint16_t kBaselineExposure = 50730;
constexpr uint16_t kUniqueCameraModel = 50708;
constexpr uint16_t kExifExposureTime = 33434;

using twindle_test::typedOptions;
using twindle_test::WorkerSource;

class MergeConversion : public twindle_test::WorkerConversion {
 protected:
  // Builds a job with a fixed id of 3. The frame 2 name comes from the base name, cut at the first
  // dot, with every "_1" replaced by "_2". For example, "IMG_5D4_1.dng" gives "IMG_5D4_2.dng",
  // while "IMG_5D4-HR.dng" contains no "_1" and keeps its own name.
  CR2_job_item job(const QString& source, const QString& frame1Name, const ConversionOptions& options) const {
    CR2_job_item j;
    j.id = 3;
    j.options = options;
    j.sourcePath = dir.filePath(source);
    j.frame1Name = frame1Name;
    j.frame2Name = QFileInfo(frame1Name).baseName().replace("_1", "_2") + ".dng";
    return j;
  }
};

TEST_P(MergeConversion, OneValidDngHoldsTheMergedFramesAsBrightAsFrame1) {
  const WorkerSource& c = GetParam();
  const QString source = QString::fromLatin1(c.name) + (c.cr3 ? ".CR3" : ".CR2");
  // A 1280 by 864 highlight scene. Its frames and shot levels are what the expected merge is
  // computed from below.
  const twindle_test::ForgedScene forged =
      twindle_test::forgeScene(dir, source, c.cr3, 1280, 864, forge::FrameScene::Highlights);
  const std::vector<forge::ForgeFrame>& frames = forged.frames;
  const forge::ForgeShot& shot = forged.shot;
  const ConversionOptions merging = typedOptions(MergeBothFrames, c.compressed, c.subtractBlack);

  // Frame 1's own DNG, for the brightness it renders at.
  const QString frame1Name = QString::fromLatin1(c.name) + "_1.dng";
  // Frame 1's DNG comes from an ExtractBothFrames run with the same compression and black
  // settings, so only the merge differs between the two files compared.
  run(job(source, frame1Name, typedOptions(ExtractBothFrames, c.compressed, c.subtractBlack)));
  const twindle_test::DngFile frame1 = twindle_test::readDng(dir.filePath(frame1Name).toStdString());

  const QString merged = QString::fromLatin1(c.name) + "-HR.dng";
  const std::vector<std::pair<int, QString>> reports = run(job(source, merged, merging));
  // The worker must report exactly these code and path pairs, in this order. A missing, extra or
  // reordered report fails the test.
  EXPECT_EQ(reports, (std::vector<std::pair<int, QString>>{{1, ""},
                                                           {2, merged},
                                                           {3, source},
                                                           {4, source},
                                                           {5, source},
                                                           {6, source},
                                                           {24, merged},
                                                           {25, merged},
                                                           {11, merged}}));
  const std::string path = dir.filePath(merged).toStdString();
  expectValid(path);
  const twindle_test::DngFile dng = twindle_test::readDng(path);

  // The merge of the forged frames over the picture area the library reports.
  Sensa lib;
  // The library is opened only to read the picture area (top and left margins, width and height)
  // that the merge is limited to.
  ASSERT_EQ(lib.open_file(dir.filePath(source).toUtf8().constData()), 0);
  twindle::FramePairLevels levels;
  for (int p = 0; p < 4; ++p) levels.black1[p] = levels.black2[p] = shot.blacks[p];
  // Both frames use the forged shot's blacks and its specular white as their levels.
  levels.white1 = levels.white2 = shot.specularWhite;
  twindle::HighlightMergeSettings settings;
  settings.keepBlackPedestal = !c.subtractBlack;
  std::vector<uint16_t> expected(frames[0].samples.size());
  // Each frame is passed with a row stride equal to its width. The output also uses the full raw
  // width as its stride, so expected is laid out exactly like the DNG's raw samples.
  const twindle::HighlightMergeResult result = twindle::mergeHighlights(
      {frames[0].samples.data(), frames[0].width, frames[0].height, frames[0].width},
      {frames[1].samples.data(), frames[1].width, frames[1].height, frames[1].width}, levels,
      {lib.topMargin, lib.leftMargin, lib.width, lib.height}, expected.data(), frames[0].width, settings);
  ASSERT_EQ(dng.rawWidth, uint32_t(frames[0].width));
  ASSERT_EQ(dng.rawHeight, uint32_t(frames[0].height));
  EXPECT_TRUE(dng.rawSamples == expected);
  // More than 10000 clipped frame 1 samples confirms that the highlight scene really drives the
  // recovery path.
  EXPECT_GT(result.frame1Clipped, 10000u);

  const twindle_test::DngDirectory& raw = dng.raw();
  // The merged data is scaled to span the full 16-bit range.
  EXPECT_EQ(raw.at(kWhiteLevel).unsignedValue(), 65535u);
  const std::vector<double> blacks = raw.at(kBlackLevel).numbers();
  ASSERT_EQ(blacks.size(), 4u);
  for (double black : blacks) EXPECT_EQ(black, result.levels.blackLevel);
  // The black level is zero exactly when the black is subtracted. Otherwise the pedestal is kept
  // and written to all four BlackLevel values.
  EXPECT_EQ(result.levels.blackLevel == 0, c.subtractBlack);

  // A raw editor brightens by 2^BaselineExposure what it normalises to the white
  // level: a sample under the knee must come out as bright as in frame 1's DNG.
  const double frame1Range = frame1.raw().at(kWhiteLevel).number() - frame1.raw().at(kBlackLevel).number(0);
  const double stops = dng.ifd0.at(kBaselineExposure).number() - frame1.ifd0.at(kBaselineExposure).number();
  // A frame 1 value v above black is stored as v times scale above the merged black, then
  // normalised by (65535 - black) and brightened by 2^stops. For this to match frame 1's v /
  // frame1Range, the product below must be 1. For example, with one stop more, scale must be
  // (65535 - black) / (2 * frame1Range).
  const double rendered = result.levels.scale / (65535 - result.levels.blackLevel) * std::exp2(stops);
  EXPECT_NEAR(rendered * frame1Range, 1.0, 0.01);
  // The merge must gain more than half a stop of headroom over frame 1.
  EXPECT_GT(stops, 0.5);

  // Everything else as frame 1's DNG.
  EXPECT_EQ(dng.ifd0.at(kUniqueCameraModel).text(), frame1.ifd0.at(kUniqueCameraModel).text());
  EXPECT_EQ(dng.exif.at(kExifExposureTime).number(), frame1.exif.at(kExifExposureTime).number());
  EXPECT_EQ(dng.subIfds.size(), frame1.subIfds.size());

  // A second run finds the merged DNG there and skips it.
  EXPECT_EQ(run(job(source, merged, merging)), (std::vector<std::pair<int, QString>>{{1, ""}, {16, merged}}));
}

// One instance per WorkerSource, named by workerSourceName: a CR2 source and a CR3 source, each
// with different compression and black settings.
INSTANTIATE_TEST_SUITE_P(Sources, MergeConversion,
                         ::testing::Values(WorkerSource{"IMG_5D4", false, false, true},
                                           WorkerSource{"IMG_R5", true, true, false}),
                         twindle_test::workerSourceName);

}  // namespace
