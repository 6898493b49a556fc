// Whole conversions of forged Dual Pixel files through the worker: the reports of
// each step, and the DNGs read back by a reader of their own and checked by
// exiftool and tiffinfo.

#include "dng_check.h"
#include "forged_files.h"
#include "pipeline/pool_load.h"
#include "pipeline/twd_processing_thread.h"
#include "qt_printers.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// TIFF, EXIF and DNG tag numbers that the tests look up in the written DNGs.
constexpr uint16_t kOrientation = 274;
constexpr uint16_t kExifExposureTime = 33434;
constexpr uint16_t kWhiteLevel = 50717;
constexpr uint16_t kBlackLevel = 50714;
constexpr uint16_t kBaselineExposure = 50730;
constexpr uint16_t kPrivateData = 50740;
constexpr uint16_t kNewSubfileType = 254;
constexpr uint16_t kUniqueCameraModel = 50708;
constexpr uint16_t kCompression = 259;

// What the jobs start from: skip existing, specular white, the profile embedded, uncompressed.
ConversionOptions base(TWD_ProcessingType type) {
  ConversionOptions options;
  options.processingType = type;
  // Only compression differs from the defaults, so these jobs write uncompressed DNGs (Compression
  // 1, as SecondFrameOnlyNeverDecodesTheFirst checks).
  options.compressed = false;
  return options;
}

// One itemProgress signal reduced to its step code and text, so whole runs can be compared as
// lists.
struct Report {
  int code;
  QString text;
  bool operator==(const Report& o) const { return code == o.code && text == o.text; }
};

// Lets gtest print a Report in failure messages instead of raw bytes.
void PrintTo(const Report& r, std::ostream* os) {
  *os << r.code << " [" << r.text.toStdString() << "]";
}

std::vector<int> codesOf(const std::vector<Report>& reports) {
  std::vector<int> codes;
  for (const Report& r : reports) codes.push_back(r.code);
  return codes;
}

// Forged frame with each sample's colour black taken off, as black subtraction does.
std::vector<uint16_t> blackSubtracted(const forge::ForgeFrame& frame, const forge::ForgeShot& shot) {
  std::vector<uint16_t> out(frame.samples.size());
  for (int row = 0; row < frame.height; ++row)
    for (int col = 0; col < frame.width; ++col) {
      // For example, a sample of 2100 on a channel whose black is 2046 becomes 54; one of 2000 is
      // clamped to 0 rather than wrapping round in uint16_t.
      const int v = frame.at(row, col) - shot.blacks[forge::rggbChannel(row, col)];
      out[size_t(row) * frame.width + col] = uint16_t(std::max(v, 0));
    }
  return out;
}

class ConversionTest : public ::testing::Test {
 protected:
  // ASSERT here stops the test before any file is written into a missing temporary folder.
  void SetUp() override { ASSERT_TRUE(tmp.isValid()); }

  // Builds a job on a file in the temporary folder, with id 9. frame1Name is set only when both
  // frames are extracted, so other jobs write frame 2 alone. IMG_1.CR3 gives IMG_1_1.dng and
  // IMG_1_2.dng.
  CR2_job_item job(const QString& source, const ConversionOptions& options) {
    CR2_job_item j;
    j.id = 9;
    j.options = options;
    j.sourcePath = dir.filePath(source);
    const QString base = QFileInfo(source).baseName();
    if (options.processingType == ExtractBothFrames) j.frame1Name = base + "_1.dng";
    j.frame2Name = base + "_2.dng";
    return j;
  }

  // The spies are connected before runOnce, and their counts are read as soon as it returns. The
  // test therefore relies on every signal having been emitted by then. Each progress signal must
  // carry 2 as its first argument and the job's id as its third; only the code and text are kept.
  std::vector<Report> run(const CR2_job_item& j) {
    QSignalSpy progress(&worker, &TWD_ProcessingThread::itemProgress);
    QSignalSpy finished(&worker, &TWD_ProcessingThread::processingFinished);
    worker.runOnce(j);
    EXPECT_EQ(finished.count(), 1);
    std::vector<Report> reports;
    for (const QVariantList& args : progress) {
      EXPECT_EQ(args.at(0).toInt(), 2);
      EXPECT_EQ(args.at(2).toInt(), j.id);
      reports.push_back({args.at(1).toInt(), args.at(3).toString()});
    }
    return reports;
  }

  // Reads a written DNG and expects the validators to have nothing to say. exiftool
  // leaves the embedded profile's large tables undecoded and says so; decoding them
  // (-m) it must find the file OK.
  twindle_test::DngFile read(const QString& name) {
    // A file may produce exactly two exiftool lines about undecoded large arrays: the notice and
    // its one-warning summary. If it does, both are dropped, and a second exiftool run with -m
    // must report OK. Any other warning fails the test. simplified() collapses whitespace, so
    // padding in exiftool's output does not matter.
    const std::string path = dir.filePath(name).toStdString();
    std::vector<std::string> warnings = twindle_test::validatorWarnings(path);
    const auto largeArrays = [](const std::string& line) {
      return line.find("Not decoding some large array(s)") != std::string::npos ||
             QString::fromStdString(line).simplified() == "Validate : 1 Warning (minor)";
    };
    if (std::count_if(warnings.begin(), warnings.end(), largeArrays) == 2) {
      warnings.erase(std::remove_if(warnings.begin(), warnings.end(), largeArrays), warnings.end());
      const std::string decoded = twindle_test::runProgram({"exiftool", "-m", "-validate", "-warning", "-a", path});
      EXPECT_EQ(QString::fromStdString(decoded).simplified(), "Validate : OK") << path;
    }
    EXPECT_EQ(warnings, std::vector<std::string>()) << path;
    return twindle_test::readDng(path);
  }

  // Sorted by name, so the comparisons with a QStringList do not depend on directory order.
  QStringList dngFiles() const { return dir.entryList({"*.dng", "*.DNG"}, QDir::Files, QDir::Name); }

  QTemporaryDir tmp;
  QDir dir{tmp.path()};
  TWD_ProcessingThread worker{2};
};

// One camera body to forge. camera is the model name expected in UniqueCameraModel; layout, levels
// and preview are used only when cr3 is set.
struct SourceCase {
  const char* name;
  bool cr3;
  const char* camera;
  forge::Cr3FrameLayout layout;
  int levels;
  forge::Cr3PreviewCoding preview = forge::Cr3PreviewCoding::Jpeg;
};

class ConversionOfEveryBody : public ConversionTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(ConversionOfEveryBody, BothFramesArriveBitExactWithTheirLevelsAndMetadata) {
  const SourceCase& c = GetParam();
  std::vector<forge::ForgeFrame> frames;
  forge::ForgeShot shot;
  const QString source = QString::fromLatin1(c.name) + (c.cr3 ? ".CR3" : ".CR2");
  if (c.cr3) {
    forge::Cr3ForgeOptions options = forged::cr3Options();
    options.camera = c.camera;
    options.layout = c.layout;
    options.levels = c.levels;
    options.previewCoding = c.preview;
    const forge::Cr3ForgeResult forged = forged::writeCr3(dir, source, options);
    frames = forged.frames;
    shot = forged.shot;
  } else {
    const forge::Cr2ForgeResult forged = forged::writeCr2(dir, source);
    frames = forged.frames;
    shot = forged.shot;
  }

  // Each body is converted twice. The earlier DNGs are removed first because the default policy
  // skips outputs that already exist.
  for (const bool subtract : {false, true}) {
    SCOPED_TRACE(subtract ? "black subtracted" : "black kept");
    for (const QString& name : dngFiles()) QFile::remove(dir.filePath(name));
    ConversionOptions options = base(ExtractBothFrames);
    options.compressed = true;
    options.halveFrame2Exposure = true;
    options.subtractBlack = subtract;
    const std::vector<Report> reports = run(job(source, options));
    const QString out1 = QString::fromLatin1(c.name) + "_1.dng";
    const QString out2 = QString::fromLatin1(c.name) + "_2.dng";
    // The full sequence for both frames: frame 1's steps name the source and out1, then frame 2's
    // name the source and out2, and 11 ends the job.
    EXPECT_EQ(reports, std::vector<Report>({{1, ""},
                                            {2, out1},
                                            {3, source},
                                            {4, source},
                                            {7, out1},
                                            {9, out1},
                                            {5, source},
                                            {6, source},
                                            {8, out2},
                                            {10, out2},
                                            {11, out2}}));
    ASSERT_EQ(dngFiles(), QStringList({out1, out2}));

    for (int f = 0; f < 2; ++f) {
      SCOPED_TRACE(f == 0 ? "frame 1" : "frame 2");
      const twindle_test::DngFile dng = read(f == 0 ? out1 : out2);
      ASSERT_EQ(dng.rawWidth, uint32_t(frames[f].width));
      ASSERT_EQ(dng.rawHeight, uint32_t(frames[f].height));
      const std::vector<uint16_t> expected = subtract ? blackSubtracted(frames[f], shot) : frames[f].samples;
      EXPECT_TRUE(dng.rawSamples == expected);
      const twindle_test::DngDirectory& raw = dng.raw();
      EXPECT_EQ(raw.at(kCompression).unsignedValue(), 7u);
      // With subtraction, white drops by the first channel's black: for the forged CR2, 15823 -
      // 2046 = 13777.
      EXPECT_EQ(raw.at(kWhiteLevel).unsignedValue(),
                subtract ? shot.specularWhite - shot.blacks[0] : shot.specularWhite);
      const std::vector<double> blacks = raw.at(kBlackLevel).numbers();
      if (subtract) {
        // Subtracting black leaves every black level in the DNG at zero.
        EXPECT_TRUE(std::all_of(blacks.begin(), blacks.end(), [](double b) { return b == 0; }));
      } else {
        EXPECT_EQ(blacks, std::vector<double>(shot.blacks.begin(), shot.blacks.end()));
      }
      EXPECT_EQ(dng.ifd0.at(kUniqueCameraModel).text(), "Canon " + std::string(c.camera));
      EXPECT_EQ(dng.ifd0.at(kOrientation).unsignedValue(), 1u);
      if (f == 1) {
        // Frame 2's BaselineExposure stays 0 even though halveFrame2Exposure is set.
        EXPECT_EQ(dng.ifd0.at(kBaselineExposure).number(), 0.0);
      }
      const std::vector<uint8_t>& privateData = dng.ifd0.at(kPrivateData).bytes;
      ASSERT_GE(privateData.size(), 20u);
      // The private data must at least hold the marker plus a header, and begin with the "Adobe"
      // string and "MakN" tag that DNG uses for a stored maker note.
      EXPECT_EQ(std::memcmp(privateData.data(), "Adobe\0MakN", 10), 0);
      // 1/125 s; frame 2 one stop shorter for the HDR merge.
      EXPECT_DOUBLE_EQ(dng.exif.at(kExifExposureTime).number(), f == 0 ? 1.0 / 125 : 1.0 / 250);
      // The source's preview, an HEVC one as JPEG, in a SubIFD of its own.
      int previews = 0;
      // A preview is a reduced-resolution SubIFD (NewSubfileType 1) compressed with code 7, and
      // each frame must hold exactly one.
      for (const twindle_test::DngDirectory& sub : dng.subIfds)
        if (sub.has(kNewSubfileType) && sub.at(kNewSubfileType).unsignedValue() == 1 &&
            sub.at(kCompression).unsignedValue() == 7)
          ++previews;
      EXPECT_EQ(previews, 1);
    }
  }
}

// Each instance is named after its case with the leading "IMG_" dropped, for example R6M2.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ConversionOfEveryBody,
    ::testing::Values(SourceCase{"IMG_5D4", false, "EOS 5D Mark IV", forge::Cr3FrameLayout::Traks, 0},
                      SourceCase{"IMG_R5", true, "EOS R5", forge::Cr3FrameLayout::Traks, 0},
                      SourceCase{"IMG_R6M2", true, "EOS R6 Mark II", forge::Cr3FrameLayout::Samples, 0},
                      SourceCase{"IMG_R7W", true, "EOS R7", forge::Cr3FrameLayout::Traks, 3},
                      SourceCase{"IMG_R5M2H", true, "EOS R5 Mark II", forge::Cr3FrameLayout::Traks, 0,
                                 forge::Cr3PreviewCoding::Hevc}),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name).substr(4); });

TEST_F(ConversionTest, SecondFrameOnlyNeverDecodesTheFirst) {
  const forge::Cr3ForgeResult forged = forged::writeCr3(dir, "IMG_1.CR3");
  const std::vector<Report> reports = run(job("IMG_1.CR3", base(ExtractSecondFrame)));
  // Without frame 1, its steps 3, 4, 7 and 9 never appear, and the exposure is not halved: 1/125
  // s.
  EXPECT_EQ(codesOf(reports), std::vector<int>({1, 2, 5, 6, 8, 10, 11}));
  ASSERT_EQ(dngFiles(), QStringList({"IMG_1_2.dng"}));
  const twindle_test::DngFile dng = read("IMG_1_2.dng");
  EXPECT_TRUE(dng.rawSamples == forged.frames[1].samples);
  EXPECT_EQ(dng.raw().at(kCompression).unsignedValue(), 1u);
  EXPECT_DOUBLE_EQ(dng.exif.at(kExifExposureTime).number(), 1.0 / 125);
}

// A source's EXIF comes from the container the library read, not from what its
// name says: a CR3 named .CR2 and a CR2 named .cr3 keep their exposure data.
TEST_F(ConversionTest, AMisnamedSourceKeepsItsExif) {
  forged::writeCr3(dir, "IMG_CR3.CR2");
  forged::writeCr2(dir, "IMG_CR2.cr3");
  for (const char* source : {"IMG_CR3.CR2", "IMG_CR2.cr3"}) {
    SCOPED_TRACE(source);
    const std::vector<Report> reports = run(job(source, base(ExtractSecondFrame)));
    EXPECT_EQ(codesOf(reports), std::vector<int>({1, 2, 5, 6, 8, 10, 11}));
    const QString out = QFileInfo(source).baseName() + "_2.dng";
    ASSERT_TRUE(dngFiles().contains(out));
    const twindle_test::DngFile dng = read(out);
    EXPECT_DOUBLE_EQ(dng.exif.at(kExifExposureTime).number(), 1.0 / 125);
  }
}

// A worker with one core writes frame 1 before it decodes frame 2: the same reports
// and the same files as when the two overlap.
TEST_F(ConversionTest, OneCoreWritesTheFramesInTurn) {
  forged::writeCr3(dir, "IMG_3.CR3");
  ConversionOptions compressed = base(ExtractBothFrames);
  compressed.compressed = true;
  const CR2_job_item both = job("IMG_3.CR3", compressed);
  const std::vector<Report> overlapped = run(both);
  // The outputs are kept and then removed, so that the second run is not skipped by the default
  // SkipExisting policy.
  QByteArray files[2];
  for (int f = 0; f < 2; ++f) {
    QFile file(dir.filePath(QStringLiteral("IMG_3_%1.dng").arg(f + 1)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    files[f] = file.readAll();
    file.remove();
  }
  // A pool load limited to one core makes the second worker convert the frames one after the
  // other.
  TWD_PoolLoad oneCore;
  oneCore.setCores(1);
  TWD_ProcessingThread alone(2, &oneCore);
  QSignalSpy progress(&alone, &TWD_ProcessingThread::itemProgress);
  alone.runOnce(both);
  std::vector<Report> inTurn;
  // Only codes and texts are compared here; the first and third arguments were already checked in
  // run().
  for (const QVariantList& args : progress) inTurn.push_back({args.at(1).toInt(), args.at(3).toString()});
  EXPECT_EQ(inTurn, overlapped);
  for (int f = 0; f < 2; ++f) {
    QFile file(dir.filePath(QStringLiteral("IMG_3_%1.dng").arg(f + 1)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == files[f]) << f;
  }
}

// The four white-level choices write four different levels where the file allows:
// the maker note's normal white (13432 in the forged CR2, 15100 in the CR3), its
// specular white (15823, 16300), and the format's maximum.
TEST_F(ConversionTest, WhiteLevelModes) {
  forged::writeCr2(dir, "IMG_W.CR2");
  forged::writeCr3(dir, "IMG_W.CR3");
  forge::Cr2ForgeOptions implausible = forged::cr2Options();
  // A normal white of 4095 is forced so that NormalWhite has to fall back.
  implausible.adjustShot = [](forge::ForgeShot& shot) { shot.normalWhite = 4095; };
  forged::writeCr2(dir, "IMG_N.CR2", implausible);
  const struct {
    const char* source;
    TWD_WhiteLevelMode mode;
    bool subtract;
    uint32_t white;
  } cases[] = {
      {"IMG_W.CR2", NormalWhite, false, 13432},
      {"IMG_W.CR2", NormalWhite, true, 13432 - 2046},
      {"IMG_W.CR2", SpecularWhite, false, 15823},
      {"IMG_W.CR2", DataMaxWhite, false, 15823},  // frame 2 stays one stop below the white level
      {"IMG_W.CR2", FormatMaxWhite, false, 16383},
      {"IMG_W.CR2", FormatMaxWhite, true, 16383 - 2046},
      {"IMG_W.CR3", NormalWhite, false, 15100},
      {"IMG_W.CR3", SpecularWhite, false, 16300},
      {"IMG_N.CR2", NormalWhite, false, 15823},  // a normal white of 12 bits is no level: specular
  };
  for (const auto& c : cases) {
    const QString output = QFileInfo(c.source).baseName() + "_2.dng";
    QFile::remove(dir.filePath(output));
    ConversionOptions options;
    options.embedProfile = false;
    options.whiteLevel = c.mode;
    options.subtractBlack = c.subtract;
    // Each case writes only frame 2, because the options default to ExtractSecondFrame. The file
    // is removed first so that SkipExisting does not stop the run.
    EXPECT_EQ(codesOf(run(job(c.source, options))), std::vector<int>({1, 2, 5, 6, 8, 10, 11}));
    EXPECT_EQ(twindle_test::readDng(dir.filePath(output).toStdString()).raw().at(kWhiteLevel).unsignedValue(), c.white)
        << c.source << " " << c.mode << (c.subtract ? " subtracting black" : "");
  }
}

TEST_F(ConversionTest, UnusableSourcesFailWithoutLeavingADng) {
  forge::Cr2ForgeOptions lowWhite = forged::cr2Options();
  lowWhite.adjustShot = [](forge::ForgeShot& shot) { shot.specularWhite = 4095; };
  forged::writeCr2(dir, "white4095.CR2", lowWhite);
  // Forged with a 1020 by 640 frame, which the worker must refuse as too small.
  forge::Cr2ForgeOptions narrow = forged::cr2Options(1020, 640);
  forged::writeCr2(dir, "narrow.CR2", narrow);
  forged::writeCr3(dir, "low.CR3", forged::cr3Options(1280, 510));
  forge::Cr3ForgeOptions single = forged::cr3Options();
  single.frames = 1;
  forged::writeCr3(dir, "single.CR3", single);

  // Damaged frame data: the second frame's samples overwritten in the middle.
  std::vector<uint8_t> bytes;
  const forge::Cr3ForgeResult damagedFrames = forge::buildCr3(forged::cr3Options(), bytes);
  const forge::Cr3Placement& frame2 = damagedFrames.rawFrames.at(1);
  // The middle third of frame 2's bytes is set to 0xFF. For a 900-byte frame, bytes 300 to 599
  // would be overwritten.
  std::fill_n(bytes.begin() + frame2.offset + frame2.size / 3, frame2.size / 3, uint8_t(0xFF));
  QFile damaged(dir.filePath("damaged.CR3"));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
  damaged.close();
  forged::writeCr2(dir, "truncated.CR2");
  // Cutting the file to two thirds of its size leaves part of its data missing.
  QFile::resize(dir.filePath("truncated.CR2"), QFileInfo(dir.filePath("truncated.CR2")).size() * 2 / 3);

  // Where frame 1 was written and frame 2 could not be, the file ends in an error
  // that names the missing DNG.
  const struct {
    const char* name;
    std::vector<int> codes;
    const char* reason;
  } cases[] = {
      {"white4095.CR2", {1, 2, 21}, "the maker note gives no usable white level"},
      {"narrow.CR2", {1, 2, 21}, "raw frame smaller than any supported camera's"},
      {"low.CR3", {1, 2, 21}, "raw frame smaller than any supported camera's"},
      // Frame 1 was written, frame 2 could not be: the file ends naming what is missing.
      {"single.CR3", {1, 2, 3, 4, 7, 9, 5, 21, 26}, "Request for nonexisting image number"},
      {"damaged.CR3", {1, 2, 3, 4, 7, 9, 5, 21, 26}, "frame 2 is damaged"},
      {"truncated.CR2", {1, 2, 3, 4, 7, 9, 5, 21, 26}, "file is truncated"},
  };
  for (const auto& c : cases) {
    ConversionOptions options = base(ExtractBothFrames);
    options.compressed = true;
    const std::vector<Report> reports = run(job(c.name, options));
    EXPECT_EQ(codesOf(reports), c.codes) << c.name;
    ASSERT_FALSE(reports.empty());
    // The decode report reads "name: reason", for example "narrow.CR2: raw frame smaller than any
    // supported camera's".
    const QString failure = QStringLiteral("%1: %2").arg(c.name, c.reason);
    const auto decodeReport =
        std::find_if(reports.begin(), reports.end(), [](const Report& r) { return r.code == 21; });
    ASSERT_NE(decodeReport, reports.end()) << c.name;
    EXPECT_EQ(decodeReport->text, failure) << c.name;
    // Code 26 ends only the jobs that got as far as frame 2, and it names the DNG that was not
    // written.
    if (c.codes.back() == 26) {
      EXPECT_EQ(reports.back().text,
                QStringLiteral("%1_2.dng not written: %2").arg(QFileInfo(c.name).baseName(), c.reason))
          << c.name;
    }
    // In every case frame 2's DNG is absent, whether the failure came before or after frame 1.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QFileInfo(c.name).baseName() + "_2.dng"))) << c.name;
  }
  // Whatever a job gave up on, no temporary file stays behind either.
  for (const QString& name : dir.entryList(QDir::Files))
    EXPECT_TRUE(name.endsWith(".CR2") || name.endsWith(".CR3") || name.endsWith("_1.dng")) << name.toStdString();
}

// Abandoning the batch cuts a job short at its next step, and its last report says
// so; a job that has finished says nothing more.
TEST_F(ConversionTest, AJobCutShortByAbandoningEndsAbandoned) {
  forged::writeCr2(dir, "IMG_A.CR2");
  const struct {
    int abandonAt;
    std::vector<int> codes;
    bool frame1Written;
  } cases[] = {
      {3, {1, 2, 3, 27}, false},
      {7, {1, 2, 3, 4, 7, 27}, false},
      {8, {1, 2, 3, 4, 7, 9, 5, 6, 8, 27}, true},
      {11, {1, 2, 3, 4, 7, 9, 5, 6, 8, 10, 11}, true},
  };
  for (const auto& c : cases) {
    for (const char* name : {"IMG_A_1.dng", "IMG_A_2.dng"}) QFile::remove(dir.filePath(name));
    // Each case gets a new worker, so abandoning in one case does not carry over into the next.
    TWD_ProcessingThread fresh(2);
    std::vector<int> codes;
    QObject::connect(&fresh, &TWD_ProcessingThread::itemProgress, [&](int, int code, int, const QString&) {
      codes.push_back(code);
      // abandon is called from inside the slot while step c.abandonAt is being reported; the job
      // stops at its next step and reports 27.
      if (code == c.abandonAt) fresh.abandon();
    });
    fresh.runOnce(job("IMG_A.CR2", base(ExtractBothFrames)));
    EXPECT_EQ(codes, c.codes) << c.abandonAt;
    // Abandoning at 7 leaves no frame 1 DNG, while at 8 its write (9) has already finished. At 11
    // the job is complete, so there is no 27 and both files exist.
    EXPECT_EQ(QFileInfo::exists(dir.filePath("IMG_A_1.dng")), c.frame1Written) << c.abandonAt;
    EXPECT_EQ(QFileInfo::exists(dir.filePath("IMG_A_2.dng")), c.abandonAt == 11) << c.abandonAt;
  }
}

// A specular white of 4096 converts normally, while 4095 fails in
// UnusableSourcesFailWithoutLeavingADng.
TEST_F(ConversionTest, AcceptsAWhiteLevelOf4096) {
  forge::Cr2ForgeOptions options = forged::cr2Options();
  options.adjustShot = [](forge::ForgeShot& shot) { shot.specularWhite = 4096; };
  forged::writeCr2(dir, "white4096.CR2", options);
  EXPECT_EQ(codesOf(run(job("white4096.CR2", base(ExtractSecondFrame)))), std::vector<int>({1, 2, 5, 6, 8, 10, 11}));
}

TEST_F(ConversionTest, ExistingOutputsAndTheSkipOption) {
  forged::writeCr3(dir, "IMG_2.CR3");
  ConversionOptions skipping = base(ExtractBothFrames);
  skipping.skipNotOverexposed = true;
  // skipNotOverexposed still writes both frames of this forged file.
  EXPECT_EQ(codesOf(run(job("IMG_2.CR3", skipping))), std::vector<int>({1, 2, 3, 4, 7, 9, 5, 6, 8, 10, 11}));
  // Keeps the first frame-2 output, to compare against the file left after the overwrite below.
  const QByteArray first = [&] {
    QFile f(dir.filePath("IMG_2_2.dng"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();

  // With the default SkipExisting policy, the job reports 16, naming the existing output, and
  // stops.
  EXPECT_EQ(run(job("IMG_2.CR3", base(ExtractSecondFrame))), std::vector<Report>({{1, ""}, {16, "IMG_2_2.dng"}}));
  ConversionOptions policy = base(ExtractSecondFrame);
  policy.existingFile = NumberExisting;
  const std::vector<Report> numbered = run(job("IMG_2.CR3", policy));
  EXPECT_EQ(codesOf(numbered), std::vector<int>({1, 2, 5, 6, 8, 10, 11}));
  // NumberExisting writes beside the existing file, and the second report names the numbered copy.
  EXPECT_EQ(numbered.at(1).text, "IMG_2_2-(1).dng");
  policy.existingFile = OverwriteExisting;
  const std::vector<Report> overwritten = run(job("IMG_2.CR3", policy));
  // Overwriting adds code 12 before 2, and the rewritten file must match the first run byte for
  // byte.
  EXPECT_EQ(codesOf(overwritten), std::vector<int>({1, 12, 2, 5, 6, 8, 10, 11}));
  EXPECT_EQ(dngFiles(), QStringList({"IMG_2_1.dng", "IMG_2_2-(1).dng", "IMG_2_2.dng"}));
  QFile again(dir.filePath("IMG_2_2.dng"));
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  EXPECT_EQ(again.readAll(), first);

  // A missing target folder ends the job at code 13, with the folder's path and the system's error
  // text.
  CR2_job_item badFolder = job("IMG_2.CR3", base(ExtractSecondFrame));
  badFolder.targetFolder = dir.filePath("no-such-folder");
  EXPECT_EQ(run(badFolder),
            std::vector<Report>({{1, ""}, {13, dir.filePath("no-such-folder") + ": No such file or directory"}}));
}

}  // namespace
