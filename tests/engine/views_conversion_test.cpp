// Both views and a disparity map through the worker: forged Dual Pixel files of
// the parallax scene, the view DNGs read back by the test reader and checked by
// exiftool and tiffinfo, the map's TIFFs read back by a reader of this test.

#include "qt_printers.h"
#include "worker_conversion.h"

#include <twindle/byte_order.h>

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Tag numbers the checks read: 270 is the plain TIFF ImageDescription, the rest are DNG tags for
// the raw image's levels, exposure and crop.
constexpr uint16_t kImageDescription = 270;
constexpr uint16_t kWhiteLevel = 50717;
constexpr uint16_t kBlackLevel = 50714;
constexpr uint16_t kBaselineExposure = 50730;
constexpr uint16_t kDefaultCropOrigin = 50719;
constexpr uint16_t kDefaultCropSize = 50720;
constexpr uint16_t kActiveArea = 50829;

using twindle_test::WorkerSource;

// Both views with the map's files, uncompressed unless a case says otherwise.
ConversionOptions viewsOptions(bool compressed = false, bool subtractBlack = false) {
  // Everything but the type, compression and black handling keeps ConversionOptions' starting
  // values; cases that want the map off or another existing-file rule change the returned copy.
  return twindle_test::typedOptions(ExportViews, compressed, subtractBlack);
}

// A one-channel float TIFF as this test reads it: its own walk of the file.
struct FloatTiff {
  int width = 0;
  int height = 0;
  std::string description;
  std::vector<float> samples;
};

// Walks only the first IFD. The layout tags are checked before the strip bytes are read, and a
// failed check is reported without stopping the walk.
FloatTiff readFloatTiff(const std::string& path) {
  const twindle_test::DngFile file = twindle_test::readTiffStructure(path);
  const twindle_test::DngDirectory& ifd = file.ifd0;
  FloatTiff tiff;
  tiff.width = int(ifd.at(256).unsignedValue());
  tiff.height = int(ifd.at(257).unsignedValue());
  // BitsPerSample 32, Compression 1 (none) and SamplesPerPixel 1 are the only layout the loop
  // below decodes.
  EXPECT_EQ(ifd.at(258).unsignedValue(), 32u);
  EXPECT_EQ(ifd.at(259).unsignedValue(), 1u);
  EXPECT_EQ(ifd.at(277).unsignedValue(), 1u);
  EXPECT_EQ(ifd.at(339).unsignedValue(), 3u);  // IEEE float
  tiff.description = ifd.at(kImageDescription).text();
  const int rowsPerStrip = int(ifd.at(278).unsignedValue());
  const twindle_test::DngEntry& offsets = ifd.at(273);
  const twindle_test::DngEntry& counts = ifd.at(279);
  for (uint32_t s = 0; s < offsets.count; ++s) {
    // The last strip may be short: with a height of 540 and 64 rows per strip there are 9 strips,
    // and strip 8 holds min(64, 540 - 512) = 28 rows.
    const int rows = std::min(rowsPerStrip, tiff.height - int(s) * rowsPerStrip);
    // Each float takes four bytes, so a strip's byte count is its rows times the width times 4.
    EXPECT_EQ(counts.unsignedValue(s), uint32_t(rows * tiff.width * 4));
    const uint8_t* p = file.bytes.data() + offsets.unsignedValue(s);
    for (int i = 0; i < rows * tiff.width; ++i) {
      // Each sample is a little-endian 32-bit word whose bits are copied into a float; memcpy
      // keeps that reinterpretation defined where a pointer cast would not.
      const uint32_t bits = twindle::loadLe32(p + 4 * i);
      float value;
      std::memcpy(&value, &bits, 4);
      tiff.samples.push_back(value);
    }
  }
  EXPECT_EQ(tiff.samples.size(), size_t(tiff.width) * tiff.height);
  return tiff;
}

class ViewsConversion : public twindle_test::WorkerConversion {
 protected:
  // The map's files get no name here; the expectations below build their names from the same base.
  CR2_job_item job(const QString& source, const QString& base, const ConversionOptions& options) const {
    CR2_job_item j;
    // The id is never checked, because run keeps only each report's code and text.
    j.id = 4;
    j.options = options;
    j.sourcePath = dir.filePath(source);
    j.frame1Name = base + "-VA.dng";
    j.frame2Name = base + "-VB.dng";
    return j;
  }
};

TEST_P(ViewsConversion, ViewsAreTheFramesExactlyAndTheMapFindsThePlanes) {
  const WorkerSource& c = GetParam();
  const QString source = QString::fromLatin1(c.name) + (c.cr3 ? ".CR3" : ".CR2");
  const twindle_test::ForgedScene forged =
      twindle_test::forgeScene(dir, source, c.cr3, 1600, 1080, forge::FrameScene::Parallax);
  const std::vector<forge::ForgeFrame>& frames = forged.frames;
  const forge::ForgeShot& shot = forged.shot;
  const std::optional<forge::ParallaxScene>& scene = forged.parallax;
  ASSERT_TRUE(scene.has_value());
  const ConversionOptions conversion = viewsOptions(c.compressed, c.subtractBlack);

  const QString base = QString::fromLatin1(c.name);
  const QString viewA = base + "-VA.dng", viewB = base + "-VB.dng";
  const QString disparity = base + "-disparity.tif", confidence = base + "-confidence.tif";
  const QString picture = base + "-disparity.png";
  // The whole sequence is compared, so an added, missing or reordered report fails; the map's
  // three files each come under code 31, in the order disparity TIFF, confidence TIFF, PNG.
  const std::vector<std::pair<int, QString>> reports = run(job(source, base, conversion));
  EXPECT_EQ(reports, (std::vector<std::pair<int, QString>>{{1, ""},
                                                           {2, viewA},
                                                           {3, source},
                                                           {4, source},
                                                           {5, source},
                                                           {6, source},
                                                           {28, source},
                                                           {29, viewA},
                                                           {30, viewB},
                                                           {31, disparity},
                                                           {31, confidence},
                                                           {31, picture},
                                                           {32, viewA},
                                                           {11, viewA}}));

  // The views: A is frame 2, B frame 1 less frame 2 on frame 2's black, white
  // where frame 1 clips; both DNGs valid.
  const std::string pathA = dir.filePath(viewA).toStdString(), pathB = dir.filePath(viewB).toStdString();
  expectValid(pathA);
  expectValid(pathB);
  const twindle_test::DngFile a = twindle_test::readDng(pathA), b = twindle_test::readDng(pathB);
  // The per-pixel loops index both files with the shot's raw size, so the sizes read back are
  // checked against it first.
  ASSERT_EQ(a.rawWidth, uint32_t(shot.rawWidth));
  ASSERT_EQ(b.rawHeight, uint32_t(shot.rawHeight));
  const uint32_t whiteB = b.raw().at(kWhiteLevel).unsignedValue();
  // 1 when the black is kept, 0 when it is subtracted: with a black of 512 and frame 2 at 1200, A
  // holds 1200 kept and 688 subtracted.
  const int pedestal = c.subtractBlack ? 0 : 1;
  int clipped = 0;
  for (int row = 0; row < shot.rawHeight; ++row) {
    for (int col = 0; col < shot.rawWidth; ++col) {
      const size_t i = size_t(row) * shot.rawWidth + col;
      // Each CFA channel has its own black, picked by the pixel's place in the RGGB pattern.
      const int black = shot.blacks[forge::rggbChannel(row, col)];
      const int f1 = frames[0].samples[i], f2 = frames[1].samples[i];
      ASSERT_EQ(a.rawSamples[i], std::max(0, f2 - (1 - pedestal) * black)) << row << "," << col;
      if (f1 >= shot.specularWhite) {
        ASSERT_EQ(b.rawSamples[i], whiteB) << row << "," << col;
        ++clipped;
        continue;
      }
      // B is frame 1 less frame 2 plus the kept black, floored at 0: with black 512, frame 1 at
      // 3000 and frame 2 at 1200, that gives 2312 kept and 1800 subtracted.
      const int expected = (f1 - black) - (f2 - black) + pedestal * black;
      ASSERT_EQ(b.rawSamples[i], std::max(0, expected)) << row << "," << col;
      // Over their shared black, A and B add up to frame 1 over its own.
      if (!c.subtractBlack) {
        // Worked through the example above: 688 + 1800 = 2488 = 3000 - 512.
        ASSERT_EQ((a.rawSamples[i] - black) + (b.rawSamples[i] - black), f1 - black);
      }
    }
  }
  // More than 100 clipped pixels show that the white branch above was actually taken.
  EXPECT_GT(clipped, 100);
  EXPECT_EQ(b.raw().at(kBlackLevel).numbers(), a.raw().at(kBlackLevel).numbers());
  // With the black subtracted, B's white drops by the first channel's black: a specular white of
  // 16000 and a black of 512 give 15488.
  EXPECT_EQ(whiteB, uint32_t(shot.specularWhite - (c.subtractBlack ? shot.blacks[0] : 0)));
  EXPECT_EQ(a.ifd0.at(kBaselineExposure).number(), 0.0);
  EXPECT_NE(b.ifd0.at(kBaselineExposure).number(), 0.0);  // frame 1's
  EXPECT_NE(b.ifd0.at(kImageDescription).text().find("View B"), std::string::npos);
  EXPECT_NE(a.ifd0.at(kImageDescription).text().find("View A"), std::string::npos);

  // The map: on the DNGs' default crop, half its size, saying so.
  const std::vector<double> area = a.raw().at(kActiveArea).numbers();
  // DNG's ActiveArea lists top, left, bottom, right, and DefaultCropOrigin gives x then y inside
  // it, so their sum is the crop's corner in raw coordinates.
  const int cropLeft = int(area[1] + a.raw().at(kDefaultCropOrigin).number(0));
  const int cropTop = int(area[0] + a.raw().at(kDefaultCropOrigin).number(1));
  const FloatTiff map = readFloatTiff(dir.filePath(disparity).toStdString());
  const FloatTiff conf = readFloatTiff(dir.filePath(confidence).toStdString());
  // The map samples every second raw pixel of the crop, so each side is half the crop's size,
  // rounded down.
  EXPECT_EQ(map.width, int(a.raw().at(kDefaultCropSize).number(0)) / 2);
  EXPECT_EQ(map.height, int(a.raw().at(kDefaultCropSize).number(1)) / 2);
  EXPECT_EQ(conf.width, map.width);
  EXPECT_EQ(conf.height, map.height);
  EXPECT_EQ(twindle_test::tiffinfoWarnings(dir.filePath(disparity).toStdString()), std::vector<std::string>());
  for (const FloatTiff* tiff : {&map, &conf}) {
    QJsonParseError error;
    // Each description must be a single-line JSON object giving the grid step, the crop corner in
    // raw coordinates, the source and the sign convention.
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(tiff->description), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << tiff->description;
    EXPECT_EQ(tiff->description.find('\n'), std::string::npos);
    EXPECT_EQ(json.value("gridStep").toInt(), 2);
    EXPECT_EQ(json.value("cropOrigin").toObject().value("x").toInt(), cropLeft);
    EXPECT_EQ(json.value("cropOrigin").toObject().value("y").toInt(), cropTop);
    EXPECT_EQ(json.value("source").toString(), source);
    EXPECT_TRUE(json.value("units").isString());
    EXPECT_TRUE(json.value("sign").toString().contains("x + d"));
  }
  // Written so that a NaN fails too, since every comparison with a NaN is false.
  for (float v : conf.samples) ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
  // Each textured plane's median, well inside it, is its disparity.
  for (const forge::ParallaxPlane& p : scene->planes()) {
    if (!p.textured) continue;
    std::vector<float> values;
    for (int y = 0; y < map.height; ++y)
      for (int x = 0; x < map.width; ++x) {
        // Map pixel (x, y) stands for raw pixel (cropTop + 2y, cropLeft + 2x), following the grid
        // step of 2.
        const int row = cropTop + 2 * y, col = cropLeft + 2 * x;
        const double fromClip = std::hypot(row - scene->clip().centerRow, col - scene->clip().centerCol);
        // Only points more than 24 raw pixels inside the plane's edges and more than 24 outside
        // the clipped disc are kept.
        if (row < p.top + 24 || row >= p.top + p.height - 24 || col < p.left + 24 || col >= p.left + p.width - 24 ||
            fromClip < scene->clip().radius + 24)
          continue;
        values.push_back(map.samples[size_t(y) * map.width + x]);
      }
    ASSERT_GT(values.size(), 1000u);
    // nth_element puts the median in place without a full sort; with an even count it takes the
    // upper of the two middle values.
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    EXPECT_NEAR(values[values.size() / 2], p.disparity, 0.1) << "plane of disparity " << p.disparity;
  }
  const QImage image(dir.filePath(picture));
  EXPECT_EQ(image.width(), map.width);
  EXPECT_EQ(image.height(), map.height);

  // A second run finds every output there, says so of each, and skips the source.
  EXPECT_EQ(run(job(source, base, conversion)), (std::vector<std::pair<int, QString>>{{1, ""},
                                                                                      {16, viewA},
                                                                                      {16, viewB},
                                                                                      {16, base + "-disparity.tif"},
                                                                                      {16, base + "-confidence.tif"},
                                                                                      {16, picture}}));
}

// One case is a CR2 with the black kept and compression on, the other a CR3 with the black
// subtracted and no compression; workerSourceName names each case by the text after its
// four-character prefix.
INSTANTIATE_TEST_SUITE_P(Sources, ViewsConversion,
                         ::testing::Values(WorkerSource{"IMG_5D4", false, false, true},
                                           WorkerSource{"IMG_R5", true, true, false}),
                         twindle_test::workerSourceName);

// A parameterless fixture that reuses job and run.
class ViewsWithoutDisparity : public ViewsConversion {};

TEST_F(ViewsWithoutDisparity, WritesTheTwoViewsOnlyAndNumbersAroundExistingMaps) {
  forged::writeCr2(dir, "IMG_1.CR2", forged::cr2Options(1280, 640));
  const std::vector<std::pair<int, QString>> reports = run(job("IMG_1.CR2", "IMG_1", [] {
    ConversionOptions viewsOnly = viewsOptions();
    viewsOnly.writeDisparity = false;
    return viewsOnly;
  }()));
  EXPECT_EQ(reports.back(), (std::pair<int, QString>{11, "IMG_1-VA.dng"}));
  // Only the two views are written, and the source's own name does not match the pattern.
  EXPECT_EQ(dir.entryList({"IMG_1-*"}, QDir::Files, QDir::Name), QStringList({"IMG_1-VA.dng", "IMG_1-VB.dng"}));

  // With the numbering rule, a map file already there moves the whole set on to
  // the first "-(n)" free for all its names, the map's files included.
  ASSERT_TRUE(QFile::copy(dir.filePath("IMG_1-VA.dng"), dir.filePath("IMG_1-disparity.tif")));
  // The map file put in place is a copy of view A; only its name counts.
  ConversionOptions numbered = viewsOptions();
  numbered.existingFile = NumberExisting;
  run(job("IMG_1.CR2", "IMG_1", numbered));
  // Sorted by name: the first run's views and the copied map stay, and all five new outputs carry
  // -(1), even the confidence TIFF and the PNG, whose plain names were free.
  EXPECT_EQ(
      dir.entryList({"IMG_1-*"}, QDir::Files, QDir::Name),
      QStringList({"IMG_1-VA-(1).dng", "IMG_1-VA.dng", "IMG_1-VB-(1).dng", "IMG_1-VB.dng", "IMG_1-confidence-(1).tif",
                   "IMG_1-disparity-(1).png", "IMG_1-disparity-(1).tif", "IMG_1-disparity.tif"}));
}

class ViewsExistingFiles : public ViewsConversion {};

// Each of the five outputs follows the existing-file rule on its own: skipped
// files keep their bytes, overwritten ones are replaced.
TEST_F(ViewsExistingFiles, EachOutputFollowsTheRule) {
  forge::Cr2ForgeOptions options = forged::cr2Options(1280, 640);
  options.scene = forge::FrameScene::Parallax;
  forged::writeCr2(dir, "IMG_1.CR2", options);
  const auto contents = [this](const QString& name) {
    QFile file(dir.filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  // Two of the five outputs already exist, holding four bytes each.
  for (const QString& name : {QStringLiteral("IMG_1-confidence.tif"), QStringLiteral("IMG_1-VB.dng")}) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kept");
  }
  const std::vector<std::pair<int, QString>> skipped = run(job("IMG_1.CR2", "IMG_1", viewsOptions()));
  EXPECT_EQ(contents("IMG_1-confidence.tif"), "kept");
  EXPECT_EQ(contents("IMG_1-VB.dng"), "kept");
  // Each skipped output is reported under code 16, the code the parameterised test's second run
  // gives every existing output.
  for (const QString& name : {"IMG_1-VB.dng", "IMG_1-confidence.tif"})
    EXPECT_NE(std::find(skipped.begin(), skipped.end(), std::pair<int, QString>{16, name}), skipped.end())
        << name.toStdString();
  // The three outputs that did not exist are written in full; more than 1000 bytes rules out a
  // stub.
  for (const QString& name : {"IMG_1-VA.dng", "IMG_1-disparity.tif", "IMG_1-disparity.png"})
    EXPECT_GT(contents(name).size(), 1000) << name.toStdString();
  // No hidden file ending in tmp may be left in the folder.
  EXPECT_EQ(dir.entryList({".*tmp"}, QDir::Files | QDir::Hidden), QStringList());

  ConversionOptions overwriting = viewsOptions();
  overwriting.existingFile = OverwriteExisting;
  run(job("IMG_1.CR2", "IMG_1", overwriting));
  EXPECT_GT(contents("IMG_1-confidence.tif").size(), 1000);
  EXPECT_GT(contents("IMG_1-VB.dng").size(), 1000);
  // Overwriting leaves exactly the five plain names, none of them numbered.
  EXPECT_EQ(dir.entryList({"IMG_1-*"}, QDir::Files).size(), 5);
}

}  // namespace
