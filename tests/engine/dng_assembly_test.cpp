// DNG assembly through createDNG: frames of forged CR2 and CR3 files decoded by
// the raw library, and small synthetic frames for the layout rules. Every file
// written is read back by an independent reader, exiftool and tiffinfo.

#include "assembly/dng_assembly.h"
#include "assembly/camera_tables.h"
#include "assembly/dng_previews.h"
#include "assembly/hue_sat_fill.h"
#include "exif/cr3_exif_blocks.h"
#include "exif/sensa_exif.h"

#include "cr2_writer.h"
#include "cr3_writer.h"
#include "dng_check.h"

#include <dng/dng_exception.h>
#include <dng/dng_file_stream.h>
#include <dng/dng_info.h>
#include <dng/dng_stream.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

// After <cstdio>, which it needs.
#include <jpeglib.h>

namespace {

using twindle_test::DngDirectory;
using twindle_test::DngFile;
using twindle_test::readDng;

// Numbers of the DNG and TIFF tags the tests read back from the raw and first directories.
constexpr uint16_t kBlackLevel = 50714;
constexpr uint16_t kCfaPattern = 33422;
constexpr uint16_t kActiveArea = 50829;
constexpr uint16_t kDefaultCropOrigin = 50719;
constexpr uint16_t kDefaultCropSize = 50720;
constexpr uint16_t kAsShotNeutral = 50728;
constexpr uint16_t kWhiteLevel = 50717;
constexpr uint16_t kPrivateData = 50740;
constexpr uint16_t kAntiAliasStrength = 50738;

// exiftool's reading of a file: values keyed "Group:Name", numbers as numbers.
QJsonObject exiftoolTags(const QString& path) {
  // -j gives JSON, -n plain numbers, -a keeps duplicate tags and -G1 prefixes each name with its
  // group; exiftool prints one object per file, and the first is taken.
  const std::string out = twindle_test::runProgram({"exiftool", "-j", "-n", "-a", "-G1", path.toStdString()});
  return QJsonDocument::fromJson(QByteArray::fromStdString(out)).array().first().toObject();
}

std::vector<double> numbers(const DngDirectory& dir, uint16_t tag) {
  // An absent tag gives an empty vector, so comparing with {} checks that the tag is not written.
  return dir.has(tag) ? dir.at(tag).numbers() : std::vector<double>();
}

QByteArray bytesOf(const DngDirectory& dir, uint16_t tag) {
  // An absent tag gives an empty array, which fails any startsWith or equality check on real
  // content.
  if (!dir.has(tag)) return QByteArray();
  const std::vector<uint8_t>& b = dir.at(tag).bytes;
  return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size()));
}

// A frame as the worker holds it before DNG assembly.
struct Frame {
  // The decoder owns the raw buffer, so the frame keeps it alive next to the copied image.
  std::unique_ptr<Sensa_EXIF> lib = std::make_unique<Sensa_EXIF>(0);
  AutoPtr<dng_simple_image> image;
  // Black level per CFA colour index, filled by decode from the decoder's per-channel and common
  // blacks.
  int blacks[4] = {0, 0, 0, 0};
};

AutoPtr<dng_simple_image> copyFrame(Sensa& lib, dng_host& host) {
  // dng_rect takes rows before columns.
  const dng_rect bounds(uint32(lib.rawHeight), uint32(lib.rawWidth));
  AutoPtr<dng_simple_image> image(new dng_simple_image(bounds, 1, ttShort, host.Allocator()));
  // rawPitch counts bytes, so half of it is the row step in 16-bit samples; Put copies the
  // decoder's rows into an image allocated through the host.
  const dng_pixel_buffer pixels(bounds, 0, 1, ttShort, int32(lib.rawPitch / 2), lib.rawImage);
  image->Put(pixels);
  return image;
}

class DngAssemblyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }

  QString forgeCr2(const QString& name) {
    forge::Cr2ForgeOptions options;
    options.width = 1280;
    options.height = 640;
    options.writeTruth = false;
    const QString path = dir.filePath(name);
    forge::writeCr2(options, path.toStdString());
    return path;
  }

  QString forgeCr3(const QString& name) {
    forge::Cr3ForgeOptions options;
    options.camera = "EOS R5";
    options.width = 336;
    options.height = 224;
    options.writeTruth = false;
    const QString path = dir.filePath(name);
    forge::writeCr3(options, path.toStdString());
    return path;
  }

  // Opens and unpacks frame 1 of a source file as the worker does.
  std::unique_ptr<Frame> decode(const QString& path) {
    // The frame index is set before recycle and open so that frame 1 of the file is the one
    // unpacked.
    auto frame = std::make_unique<Frame>();
    Sensa_EXIF& lib = *frame->lib;
    lib.frameIndex = 0;
    lib.recycle();
    // Returns null on any open or unpack failure, so callers must check the pointer before use.
    if (lib.open_file(path.toUtf8().constData()) != 0 || lib.unpack() != 0) return nullptr;
    for (int c = 0; c < 4; ++c) frame->blacks[c] = int(lib.cblack[c] + lib.black);
    frame->image = copyFrame(lib, host);
    return frame;
  }

  // The source's EXIF as the worker gathers it: the whole file for a CR2; for a
  // CR3 the EXIF block, with Make and Model from the IFD0 block.
  AutoPtr<dng_exif> sourceExif(Frame& frame, const QString& path) {
    dng_info info;
    // A CR2 is a TIFF file that the DNG SDK can parse directly from disk; a CR3 is not, so its
    // EXIF comes from blocks the decoder extracts.
    if (path.endsWith(".CR2")) {
      dng_file_stream stream(path.toUtf8().constData(), false, 8192);
      info.Parse(host, stream);
      // Release hands the parsed EXIF over to the caller, so the dng_info's destructor does not
      // free it.
      return AutoPtr<dng_exif>(info.fExif.Release());
    }
    const std::vector<uint8_t> block = frame.lib->cr3exifdata();
    dng_stream stream(block.data(), uint32(block.size()));
    info.Parse(host, stream);
    AutoPtr<dng_exif> exif(info.fExif.Release());
    const std::vector<uint8_t> ifd0 = cr3TiffBlock(frame.lib.get());
    dng_stream ifd0Stream(ifd0.data(), uint32(ifd0.size()));
    dng_info ifd0Info;
    ifd0Info.Parse(host, ifd0Stream);
    // The EXIF block lacks Make and Model, so they are copied from the parsed IFD0 block.
    exif->fMake = ifd0Info.fExif->fMake;
    exif->fModel = ifd0Info.fExif->fModel;
    return exif;
  }

  std::vector<uint8_t> thumbnail(Sensa& lib) {
    // Returns no bytes unless the thumbnail unpacks and has format 1, so such files get no
    // previews.
    if (lib.unpack_thumb() != 0 || lib.thumbFormat != 1) return {};
    return std::vector<uint8_t>(lib.thumbData, lib.thumbData + lib.thumbLength);
  }

  // Writes a decoded frame with the values the worker gathers for it.
  QString writeFrame(Frame& frame, const QString& source, const QString& name, const TWD_DngWriteOptions& options) {
    Sensa_EXIF& lib = *frame.lib;
    // Make and model joined by a space name the camera for each table lookup below.
    const std::string camera = QString("%1 %2").arg(lib.make, lib.model).toStdString();
    AutoPtr<dng_exif> exif = sourceExif(frame, source);
    const std::vector<uint8_t> preview = thumbnail(lib);
    const QString out = dir.filePath(name);
    TWD_DngFrame dng;
    dng.sourceName = QFileInfo(source).fileName().toStdString();
    dng.image = frame.image.Get();
    std::copy(frame.blacks, frame.blacks + 4, dng.blacks);
    dng.white = lib.canonSpecularWhite;
    dng.orientation = cameraOrientation(&lib);
    dng.baselineExposure = cameraBLE(&lib, camera);
    dng.crop = sensa_crop_t(lib);
    dng.cameraName = camera;
    dng.camera = lookup_camera(camera);
    dng.neutral = cameraNeutral(&lib, camera);
    dng.calibration = cameraCalibration(&lib, camera);
    // The preview list is local, and dng.previews only points to it, so it must outlive the
    // writeFile call.
    dng_preview_list previews;
    appendPreviews(previews, preview, &host);
    dng.previews = &previews;
    dng.makerNote = {std::vector<uint8_t>(lib.makerNoteBytes.begin(), lib.makerNoteBytes.end()), lib.makerNoteOffset,
                     lib.makerNoteBigEndian};
    // Ownership of the EXIF moves into the frame; the check after writing expects assembly to have
    // taken it.
    dng.exif.Reset(exif.Release());
    writeFile(dng, options, out);
    EXPECT_FALSE(dng.exif.Get());
    return out;
  }

  // Writes `frame` into a new file at `path` as the worker does, through a file stream.
  void writeFile(TWD_DngFrame& frame, const TWD_DngWriteOptions& options, const QString& path) {
    // The second argument opens the stream for output.
    dng_file_stream stream(QFile::encodeName(path).constData(), true, 8192);
    createDNG(frame, options, stream, host);
  }

  // A synthetic frame of the given size whose samples follow their position.
  AutoPtr<dng_simple_image> syntheticImage(int width, int height) {
    AutoPtr<dng_simple_image> image(
        new dng_simple_image(dng_rect(uint32(height), uint32(width)), 1, ttShort, host.Allocator()));
    dng_pixel_buffer& pixels = image->Buffer();
    for (int r = 0; r < height; ++r)
      for (int c = 0; c < width; ++c) *pixels.DirtyPixel_uint16(r, c) = uint16_t((r * 7 + c * 3) & 0x3FFF);
    return image;
  }

  struct Synthetic {
    int width = 640, height = 480;
    sensa_crop_t crop = visibleCrop(640, 480);
    const char* camera = "Canon EOS R5";
    // Null leaves the frame's blacks untouched, which the black-level test expects to read back as
    // zeros.
    const int* blacks = nullptr;
    dng_vector neutral = dng_vector(4);
    dng_matrix calibration = dng_matrix(3, 3);
    TWD_DngWriteOptions options = dngOptions(false, false);
    double baselineExposure = 0.0;
    TWD_MakerNote makerNote;
  };

  static TWD_DngWriteOptions dngOptions(bool compressed, bool embedProfile) {
    TWD_DngWriteOptions options;
    options.compressed = compressed;
    options.embedProfile = embedProfile;
    return options;
  }

  static sensa_crop_t visibleCrop(int width, int height) {
    sensa_crop_t crop;
    crop.rawWidth = width;
    crop.rawHeight = height;
    // A 4-pixel top and 8-pixel left margin with the same again at the far sides: for 640 by 480
    // this is 624 by 472 from (4, 8).
    crop.topMargin = 4;
    crop.leftMargin = 8;
    crop.width = width - 16;
    crop.height = height - 8;
    return crop;
  }

  // The frame data of `s` around `image`, white level 15000, no preview.
  static void fillSynthetic(TWD_DngFrame& frame, const Synthetic& s, dng_simple_image* image) {
    frame.sourceName = "IMG_0001.CR3";
    frame.image = image;
    if (s.blacks) std::copy(s.blacks, s.blacks + 4, frame.blacks);
    frame.white = 15000;
    frame.orientation = dng_orientation::Normal();
    frame.baselineExposure = s.baselineExposure;
    frame.crop = s.crop;
    frame.cameraName = s.camera;
    frame.camera = lookup_camera(s.camera);
    frame.neutral = s.neutral;
    frame.calibration = s.calibration;
    frame.makerNote = s.makerNote;
    // Each write needs a fresh EXIF because assembly takes ownership of it.
    frame.exif.Reset(new dng_exif);
    frame.exif->fMake = "Canon";
    frame.exif->fModel = s.camera;
  }

  QString writeSynthetic(const Synthetic& s, const QString& name) {
    AutoPtr<dng_simple_image> image = syntheticImage(s.width, s.height);
    TWD_DngFrame frame;
    fillSynthetic(frame, s, image.Get());
    const QString out = dir.filePath(name);
    writeFile(frame, s.options, out);
    return out;
  }

  // Both validators find nothing. exiftool leaves arrays of more than a few
  // hundred values (the profile's hue/saturation and look tables) undecoded and
  // says so; with those decoded (-m) it must validate the file as OK.
  static void expectClean(const QString& path) {
    std::vector<std::string> warnings = twindle_test::validatorWarnings(path.toStdString());
    const auto notice = std::find_if(warnings.begin(), warnings.end(), [](const std::string& line) {
      return line.find("Not decoding some large array(s)") != std::string::npos;
    });
    // Only when the large-array notice is present are it and its one-warning summary dropped, and
    // then a second run with arrays decoded must validate as OK.
    if (notice != warnings.end()) {
      warnings.erase(notice);
      warnings.erase(std::remove_if(warnings.begin(), warnings.end(),
                                    [](const std::string& line) {
                                      return QString::fromStdString(line).simplified() ==
                                             "Validate : 1 Warning (minor)";
                                    }),
                     warnings.end());
      const std::string decoded =
          twindle_test::runProgram({"exiftool", "-m", "-validate", "-warning", "-a", path.toStdString()});
      EXPECT_EQ(QString::fromStdString(decoded).simplified(), "Validate : OK") << path.toStdString();
    }
    // Anything else any validator reports fails the test, with the path attached.
    EXPECT_EQ(warnings, std::vector<std::string>()) << path.toStdString();
  }

  QTemporaryDir dir;
  dng_host host;
};

// ---- forged source files --------------------------------------------------

TEST_F(DngAssemblyTest, ForgedFramesReadBackBitExactlyWithTheirLevels) {
  const struct {
    QString source;
    bool compressed;
    bool embedProfile;
  } cases[] = {
      {forgeCr3("IMG_0001.CR3"), false, false},
      {forgeCr3("IMG_0002.CR3"), true, false},
      {forgeCr2("IMG_0003.CR2"), false, false},
      {forgeCr2("IMG_0004.CR2"), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.toStdString());
    std::unique_ptr<Frame> frame = decode(c.source);
    ASSERT_TRUE(frame);
    Sensa_EXIF& lib = *frame->lib;
    const dng_simple_image* buffer = frame->image.Get();
    const QString out =
        writeFrame(*frame, c.source, QFileInfo(c.source).baseName() + ".dng", dngOptions(c.compressed, c.embedProfile));
    // The image pointer is unchanged after writing, so assembly must leave the buffer with the
    // frame.
    EXPECT_EQ(frame->image.Get(), buffer);
    expectClean(out);

    const DngFile dng = readDng(out.toStdString());
    const DngDirectory& raw = dng.raw();
    // TIFF tag 259 is Compression: 7 for lossless JPEG when compressed, 1 for uncompressed.
    EXPECT_EQ(raw.at(259).unsignedValue(), c.compressed ? 7u : 1u);
    const std::vector<uint16_t>& samples = dng.rawSamples;
    ASSERT_EQ(samples.size(), size_t(lib.rawWidth) * lib.rawHeight);
    size_t mismatches = 0;
    for (int r = 0; r < lib.rawHeight; ++r)
      for (int col = 0; col < lib.rawWidth; ++col)
        mismatches += samples[size_t(r) * lib.rawWidth + col] != lib.rawImage[size_t(r) * lib.rawPitch / 2 + col];
    EXPECT_EQ(mismatches, 0u);

    // Levels by the colour at each pattern position from the active area's origin.
    const std::vector<double> area = numbers(raw, kActiveArea);
    ASSERT_EQ(area.size(), 4u);
    const std::vector<double> black = numbers(raw, kBlackLevel);
    ASSERT_EQ(black.size(), 4u);
    for (int p = 0; p < 4; ++p)
      EXPECT_EQ(black[p], frame->blacks[lib.colorAt(int(area[0]) + p / 2, int(area[1]) + p % 2)]) << p;
    EXPECT_EQ(numbers(raw, kWhiteLevel), std::vector<double>({double(lib.canonSpecularWhite)}));
    EXPECT_EQ(numbers(dng.ifd0, kAsShotNeutral).size(), 3u);
    // The private data begins with the ten-byte header that marks a stored maker note.
    EXPECT_TRUE(bytesOf(dng.ifd0, kPrivateData).startsWith(QByteArray("Adobe\0MakN", 10)));
  }
}

TEST_F(DngAssemblyTest, MakerNoteTagsReadTheSameFromTheDngAsFromTheSource) {
  for (const QString& source : {forgeCr3("IMG_0011.CR3"), forgeCr2("IMG_0012.CR2")}) {
    SCOPED_TRACE(source.toStdString());
    std::unique_ptr<Frame> frame = decode(source);
    ASSERT_TRUE(frame);
    ASSERT_FALSE(frame->lib->makerNoteBytes.empty());
    const QString out = writeFrame(*frame, source, QFileInfo(source).baseName() + ".dng", dngOptions(false, true));
    const QJsonObject from = exiftoolTags(source);
    const QJsonObject to = exiftoolTags(out);
    int compared = 0;
    for (auto it = from.begin(); it != from.end(); ++it) {
      // The compressor version and the thumbnail are boxes of the CR3 container
      // that exiftool lists with the maker note.
      if (!it.key().startsWith("Canon:") || it.key() == "Canon:CompressorVersion" || it.key() == "Canon:ThumbnailImage")
        continue;
      EXPECT_EQ(to.value(it.key()).toVariant().toString().toStdString(),
                it.value().toVariant().toString().toStdString())
          << it.key().toStdString();
      ++compared;
    }
    // Guards against the comparison passing because exiftool found almost nothing to compare.
    EXPECT_GT(compared, 20);
    for (const char* key : {"Canon:CanonModelID", "Canon:SerialNumber", "Canon:ColorDataVersion",
                            "Canon:WB_RGGBLevelsAsShot", "Canon:SpecularWhiteLevel"})
      EXPECT_TRUE(to.contains(key)) << key;
    expectClean(out);
  }
}

// ---- layout rules on synthetic frames ---------------------------------------

TEST_F(DngAssemblyTest, ActiveAreaAndCropComeFromTheRecordOrACheckedFallback) {
  const auto withCrop = [](int top, int left, int width, int height) {
    sensa_crop_t crop = visibleCrop(640, 480);
    crop.cropTop = top;
    crop.cropLeft = left;
    crop.cropWidth = width;
    crop.cropHeight = height;
    return crop;
  };
  sensa_crop_t shorter = visibleCrop(640, 480);
  shorter.rawHeight = 470;
  sensa_crop_t narrower = visibleCrop(640, 480);
  narrower.rawWidth = 600;
  sensa_crop_t thin = visibleCrop(640, 480);
  thin.width = 32;
  sensa_crop_t pastTheEdge = visibleCrop(640, 480);
  pastTheEdge.height = 477;

  const struct {
    const char* name;
    sensa_crop_t crop;
    std::vector<double> area;  // empty: no active area and no crop
    std::vector<double> cropOrigin, cropSize;
  } cases[] = {
      {"recommended", withCrop(10, 20, 600, 400), {10, 20, 410, 620}, {16, 16}, {568, 368}},
      {"visible", visibleCrop(640, 480), {4, 8, 476, 632}, {16, 16}, {592, 440}},
      {"full-width crop uses the visible area", withCrop(0, 0, 640, 480), {4, 8, 476, 632}, {16, 16}, {592, 440}},
      {"crop past the bottom", withCrop(100, 20, 600, 400), {}, {}, {}},
      {"crop without height", withCrop(10, 20, 600, 0), {}, {}, {}},
      {"visible area past the bottom", pastTheEdge, {}, {}, {}},
      {"nothing left after the border", thin, {}, {}, {}},
      {"other raw height", shorter, {}, {}, {}},
      {"other raw width", narrower, {}, {}, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Synthetic s;
    s.crop = c.crop;
    const QString out = writeSynthetic(s, QString("area%1.dng").arg(n++));
    const DngFile dng = readDng(out.toStdString());
    EXPECT_EQ(numbers(dng.raw(), kActiveArea), c.area);
    EXPECT_EQ(numbers(dng.raw(), kDefaultCropOrigin), c.cropOrigin);
    EXPECT_EQ(numbers(dng.raw(), kDefaultCropSize), c.cropSize);
    expectClean(out);
  }
}

TEST_F(DngAssemblyTest, FrameOfTheRecordSizeTakesTheRecordGeometry) {
  Synthetic s;
  s.camera = "Canon EOS R10";
  s.width = 6192;
  s.height = 4060;
  s.crop = visibleCrop(6192, 4060);
  const QString out = writeSynthetic(s, "r10.dng");
  const DngFile dng = readDng(out.toStdString());
  // A 6192 by 4060 frame of a recorded camera takes the record's active area and crop regardless
  // of the visible margins given.
  EXPECT_EQ(numbers(dng.raw(), kActiveArea), std::vector<double>({40, 144, 4060, 6192}));
  EXPECT_EQ(numbers(dng.raw(), kDefaultCropOrigin), std::vector<double>({24, 12}));
  EXPECT_EQ(numbers(dng.raw(), kDefaultCropSize), std::vector<double>({6000, 4000}));
  expectClean(out);
}

TEST(CameraRecords, RecordGeometryLiesInsideTheRawFrame) {
  for (const char* name :
       {"Canon EOS R5 Mark II", "Canon EOS R5", "Canon EOS R5 C", "Canon EOS R6 Mark II", "Canon EOS R6 Mark III",
        "Canon EOS 5D Mark IV", "Canon EOS R7", "Canon EOS R8", "Canon EOS R10", "Canon EOS R"}) {
    const camera_profile_t* r = lookup_camera(name);
    ASSERT_NE(r, nullptr) << name;
    const int* a = r->activeArea;
    // Active areas are top, left, bottom, right; for the R10 values above the area is 6048 wide
    // and 4020 tall, enough for origin 24 plus 6000 and origin 12 plus 4000.
    EXPECT_TRUE(a[0] >= 0 && a[1] >= 0 && a[2] <= r->rawHeight && a[3] <= r->rawWidth) << name;
    // Index 0 of crop origin and size is horizontal, so it is checked against the active area's
    // width.
    EXPECT_LE(r->cropOrigin[0] + r->cropSize[0], a[3] - a[1]) << name;
    EXPECT_LE(r->cropOrigin[1] + r->cropSize[1], a[2] - a[0]) << name;
  }
}

TEST_F(DngAssemblyTest, BlackLevelsFollowTheColourAtEachPatternPosition) {
  // Indexed by colour: 0 red, 1 green, 2 blue, 3 second green.
  const int blacks[4] = {510, 512, 511, 514};  // R, G, B, G2
  sensa_crop_t oddTop = visibleCrop(640, 480);
  oddTop.topMargin = 5;
  sensa_crop_t greenFirst = visibleCrop(640, 480);
  const int grbg[4] = {1, 0, 2, 3};
  std::copy(grbg, grbg + 4, greenFirst.cfaColors);
  const struct {
    const char* name;
    sensa_crop_t crop;
    const int* blacks;
    std::vector<double> level;
    QByteArray pattern;
  } cases[] = {
      {"red first", visibleCrop(640, 480), blacks, {510, 512, 514, 511}, QByteArray("\0\1\1\2", 4)},
      {"odd active-area top", oddTop, blacks, {514, 511, 510, 512}, QByteArray("\1\2\0\1", 4)},
      {"green first", greenFirst, blacks, {512, 510, 511, 514}, QByteArray("\1\0\2\1", 4)},
      {"black subtracted", visibleCrop(640, 480), nullptr, {0, 0, 0, 0}, QByteArray("\0\1\1\2", 4)},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Synthetic s;
    s.crop = c.crop;
    s.blacks = c.blacks;
    const QString out = writeSynthetic(s, QString("black%1.dng").arg(n++));
    const DngFile dng = readDng(out.toStdString());
    EXPECT_EQ(numbers(dng.raw(), kBlackLevel), c.level);
    EXPECT_EQ(bytesOf(dng.raw(), kCfaPattern), c.pattern);
    expectClean(out);
  }
}

TEST_F(DngAssemblyTest, NeutralCalibrationAndProfileTags) {
  Synthetic s;
  s.neutral = dng_vector(4);
  s.neutral[0] = 0.5;
  s.neutral[1] = 1.0;
  s.neutral[2] = 0.75;
  s.neutral[3] = 1.0;
  s.calibration[0][0] = 1.02;
  s.calibration[1][1] = 1.0;
  s.calibration[2][2] = 0.98;
  s.options.embedProfile = true;
  s.baselineExposure = 0.517;
  const QString embedded = writeSynthetic(s, "embedded.dng");
  const QJsonObject tags = exiftoolTags(embedded);
  // Only three of the four neutral values are written, so the second green's entry does not
  // appear.
  EXPECT_EQ(tags.value("IFD0:AsShotNeutral").toString(), "0.5 1 0.75");
  EXPECT_EQ(tags.value("IFD0:CameraCalibrationSig").toString(), "com.sensa.twindle");
  EXPECT_EQ(tags.value("IFD0:ProfileCalibrationSig").toString(), "com.sensa.twindle");
  EXPECT_EQ(tags.value("IFD0:ProfileName").toString(), "Twindle Standard");
  EXPECT_EQ(tags.value("IFD0:ProfileHueSatMapDims").toString(), "90 30 1");
  EXPECT_EQ(tags.value("IFD0:ProfileLookTableDims").toString(), "36 8 16");
  EXPECT_TRUE(tags.contains("IFD0:ForwardMatrix1"));
  EXPECT_TRUE(tags.value("IFD0:ProfileCopyright").toString().contains("2022"));
  // The baseline exposure of 0.517 must read back as 0.52.
  EXPECT_EQ(tags.value("IFD0:BaselineExposure").toDouble(), 0.52);
  EXPECT_EQ(tags.value("IFD0:UniqueCameraModel").toString(), "Canon EOS R5");
  EXPECT_EQ(tags.value("IFD0:OriginalRawFileName").toString(), "IMG_0001.CR3");
  const DngFile dng = readDng(embedded.toStdString());
  const std::vector<uint8_t>& antiAlias = dng.raw().at(kAntiAliasStrength).bytes;
  ASSERT_EQ(antiAlias.size(), 8u);
  EXPECT_EQ(dng.raw().at(kAntiAliasStrength).number(), 0.0);
  // The anti-alias strength is an 8-byte rational of value 0, so its denominator bytes must not
  // all be zero.
  EXPECT_NE(std::vector<uint8_t>(antiAlias.begin() + 4, antiAlias.end()), std::vector<uint8_t>(4, 0));
  expectClean(embedded);

  s.options.embedProfile = false;
  // A neutral of 0.01 and a zero calibration entry must each leave their tag out.
  s.neutral[0] = 0.01;
  s.calibration[0][0] = 0.0;
  const QString plain = writeSynthetic(s, "plain.dng");
  const QJsonObject plainTags = exiftoolTags(plain);
  EXPECT_FALSE(plainTags.contains("IFD0:AsShotNeutral"));
  EXPECT_FALSE(plainTags.contains("IFD0:CameraCalibration1"));
  EXPECT_FALSE(plainTags.contains("IFD0:ForwardMatrix1"));
  EXPECT_FALSE(plainTags.contains("IFD0:ProfileHueSatMapDims"));
  EXPECT_EQ(plainTags.value("IFD0:ProfileName").toString(), "Embedded");
  EXPECT_EQ(plainTags.value("IFD0:ProfileCalibrationSig").toString(), "com.sensa");
  EXPECT_TRUE(plainTags.contains("IFD0:ColorMatrix2"));
  expectClean(plain);
}

TEST_F(DngAssemblyTest, MakerNotePrivateDataKeepsByteOrderAndOffset) {
  Synthetic s;
  s.makerNote.bytes = {0x02, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  s.makerNote.offset = 0x01020304;
  const DngFile withNote = readDng(writeSynthetic(s, "note.dng").toStdString());
  // After the 10-byte header comes a 4-byte big-endian count, 16 = 2 byte-order bytes + 4 offset
  // bytes + 10 note bytes, then "II", the offset 0x01020304 as 01 02 03 04, and the note: 30 bytes
  // in all.
  EXPECT_EQ(bytesOf(withNote.ifd0, kPrivateData), QByteArray("Adobe\0MakN\0\0\0\x10II\x01\x02\x03\x04\x02\0"
                                                             "abcdefgh",
                                                             30));

  s.makerNote.bigEndian = true;
  const DngFile bigEndian = readDng(writeSynthetic(s, "note-mm.dng").toStdString());
  // Bytes 14 and 15 are the byte-order mark right after the header and count.
  EXPECT_EQ(bytesOf(bigEndian.ifd0, kPrivateData).mid(14, 2), "MM");

  // A one-byte maker note must leave the private data out.
  s.makerNote.bytes = {0x01};
  const DngFile without = readDng(writeSynthetic(s, "no-note.dng").toStdString());
  EXPECT_FALSE(without.ifd0.has(kPrivateData));
}

// ---- failures -----------------------------------------------------------------

TEST_F(DngAssemblyTest, AFailedWriteKeepsTheFrameWithTheCallerAndLeavesNoFile) {
  Synthetic s;
  AutoPtr<dng_simple_image> image = syntheticImage(s.width, s.height);
  const dng_simple_image* buffer = image.Get();
  TWD_MakerNote note;
  note.bytes.assign(100, 'x');

  // Whether the failed write took the EXIF, as assembly does on entry.
  const auto attempt = [&](const QString& out, const sensa_crop_t& crop) {
    TWD_DngFrame frame;
    fillSynthetic(frame, s, image.Get());
    frame.crop = crop;
    frame.makerNote = note;
    frame.exif.Reset(new dng_exif);  // no camera named: the note is not Canon's to parse
    EXPECT_THROW(writeFile(frame, dngOptions(true, false), out), dng_exception);
    EXPECT_EQ(image.Get(), buffer);
    // True when the EXIF was taken, showing the failure happened after assembly began rather than
    // while opening the stream.
    return !frame.exif.Get();
  };

  // The output folder does not exist: the file stream fails before assembly.
  const QString missing = dir.filePath("no-such-folder/out.dng");
  EXPECT_FALSE(attempt(missing, s.crop));
  EXPECT_FALSE(QFile::exists(missing));

  // A frame without a Bayer pattern cannot be written; an existing file stays.
  const QString existing = dir.filePath("existing.dng");
  {
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
  }
  sensa_crop_t noBayer = s.crop;
  // Colour 0 at all four positions is not a Bayer pattern, so assembly must throw.
  std::fill(noBayer.cfaColors, noBayer.cfaColors + 4, 0);
  // This failure comes after assembly took the EXIF, yet the earlier content of the file and the
  // folder listing must stay as they were.
  EXPECT_TRUE(attempt(existing, noBayer));
  QFile file(existing);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "keep me");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"existing.dng"}));

  // The frame still writes afterwards.
  TWD_DngFrame frame;
  fillSynthetic(frame, s, image.Get());
  frame.makerNote = note;
  frame.exif.Reset(new dng_exif);
  // A valid frame around the same image then writes over the existing file and validates.
  writeFile(frame, dngOptions(true, false), existing);
  EXPECT_EQ(image.Get(), buffer);
  expectClean(existing);
}

// ---- hue/saturation maps and previews --------------------------------------------

TEST(HueSatFill, FillsOnlyWhenTheValueCountMatchesTheDivisions) {
  // Two hue, three saturation and two value divisions with three numbers per entry: 36 values.
  std::vector<double> data(2 * 3 * 2 * 3);
  for (size_t i = 0; i < data.size(); ++i) data[i] = 0.1 * double(i);
  dng_hue_sat_map map;
  // Too few or too many values, zero divisions and negative divisions must all be refused, leaving
  // the map null.
  EXPECT_FALSE(fillMap(map, 2, 3, 2, data.data(), data.size() - 3));
  EXPECT_FALSE(fillMap(map, 2, 3, 2, data.data(), data.size() + 3));
  EXPECT_FALSE(fillMap(map, 0, 3, 2, data.data(), 0));
  EXPECT_FALSE(fillMap(map, -2, -3, 2, data.data(), data.size()));
  EXPECT_TRUE(map.IsNull());

  ASSERT_TRUE(fillMap(map, 2, 3, 2, data.data(), data.size()));
  EXPECT_EQ(map.HueDivisions(), 2u);
  EXPECT_EQ(map.SatDivisions(), 3u);
  EXPECT_EQ(map.ValDivisions(), 2u);
  // Value outermost, then hue, saturation innermost.
  const dng_hue_sat_map::HSBModify entry = map.GetDelta(1, 2, 1);
  // ((1 * 2 + 1) * 3 + 2) * 3 = 33, so the last entry's three values, 3.3, 3.4 and 3.5, are
  // expected.
  const size_t index = ((1 * 2 + 1) * 3 + 2) * 3;
  EXPECT_EQ(entry.fHueShift, float(data[index]));
  EXPECT_EQ(entry.fSatScale, float(data[index + 1]));
  EXPECT_EQ(entry.fValScale, float(data[index + 2]));
}

std::vector<uint8_t> jpegOf(int width, int height) {
  QImage image(width, height, QImage::Format_RGB888);
  image.fill(QColor(200, 120, 40));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A baseline JPEG whose luma is sampled h x v times as densely as its chroma.
std::vector<uint8_t> jpegWithSampling(int width, int height, int h, int v) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // jpeg_mem_dest allocates the output itself, which is why the bytes are copied out and the
  // buffer released with free.
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // Only luma's factors change; chroma keeps its defaults, so h and v set how much more densely
  // luma is sampled.
  cinfo.comp_info[0].h_samp_factor = h;
  cinfo.comp_info[0].v_samp_factor = v;
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(size_t(width) * 3, 128);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> bytes(out, out + size);
  free(out);
  return bytes;
}

TEST(Previews, SubsamplingTagFollowsTheJpeg) {
  dng_host host;
  const struct {
    int h, v;
    // dng_point holds vertical then horizontal, so 2 by 1 sampling is written as {1, 2}.
    dng_point written;  // v, h
  } cases[] = {{2, 2, {2, 2}}, {2, 1, {1, 2}}, {1, 1, {1, 1}}};
  for (const auto& c : cases) {
    dng_preview_list list;
    appendPreviews(list, jpegWithSampling(200, 150, c.h, c.v), &host);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(static_cast<const dng_jpeg_preview&>(list.Preview(0)).fYCbCrSubSampling, c.written) << c.h << c.v;
  }
}

TEST(Previews, SizeDecidesWhichPreviewsAreAdded) {
  dng_host host;
  const struct {
    int width, height;
    uint32 count;
    dng_point thumbnail;  // of the second preview
  } cases[] = {
      {300, 127, 0, {}}, {127, 300, 0, {}},           {256, 170, 1, {}},
      {256, 256, 1, {}}, {1620, 1080, 2, {171, 256}}, {257, 128, 2, {128, 256}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const std::vector<uint8_t> jpeg = jpegOf(c.width, c.height);
    dng_preview_list list;
    appendPreviews(list, jpeg, &host);
    ASSERT_EQ(list.Count(), c.count);
    if (c.count == 0) continue;
    const auto* first = dynamic_cast<const dng_jpeg_preview*>(&list.Preview(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->fPreviewSize, dng_point(c.height, c.width));
    ASSERT_TRUE(first->fCompressedData);
    const auto* stored = static_cast<const uint8_t*>(first->fCompressedData->Buffer());
    // The first preview stores the source JPEG unchanged, byte for byte.
    EXPECT_EQ(std::vector<uint8_t>(stored, stored + first->fCompressedData->LogicalSize()), jpeg);
    if (c.count < 2) continue;
    const auto* second = dynamic_cast<const dng_image_preview*>(&list.Preview(1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->fImage->Bounds().Size(), c.thumbnail);
    EXPECT_EQ(second->fImage->Planes(), 3u);
  }
  dng_preview_list none;
  // A JPEG marker followed by junk and a JPEG cut to 15 bytes must both add nothing.
  const std::string notJpeg = "\xFF\xD8 not a jpeg";
  appendPreviews(none, std::vector<uint8_t>(notJpeg.begin(), notJpeg.end()), &host);
  const std::vector<uint8_t> whole = jpegOf(400, 300);
  appendPreviews(none, std::vector<uint8_t>(whole.begin(), whole.begin() + 15), &host);
  EXPECT_EQ(none.Count(), 0u);
}

// The RGB thumbnail holds, sample for sample, what Qt's JPEG reader makes of
// the preview at 256 pixels wide, which is what DNGs have always carried.
TEST(Previews, ThumbnailIsWhatTheQtReaderMakesOfThePreview) {
  dng_host host;
  for (const QSize& size :
       {QSize(1620, 1080), QSize(1620, 1013), QSize(2000, 900), QSize(300, 1000), QSize(257, 129)}) {
    SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x)
        picture.setPixel(x, y, qRgb((x * 7) ^ y, y * 3, ((x / 4 + y / 3) & 1) * 200));
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    picture.save(&out, "JPEG", 90);
    QBuffer in(&bytes);
    QImageReader reader(&in, "JPEG");
    // The thumbnail is 256 wide with the height scaled and rounded, at least 1; for example 1620
    // by 1013 gives 1013 * 256 / 1620 = 160.1, so 160 rows.
    reader.setScaledSize(QSize(256, std::max(1, qRound(double(size.height()) * 256 / size.width()))));
    const QImage expected = reader.read().convertToFormat(QImage::Format_RGB888);
    ASSERT_FALSE(expected.isNull());

    dng_preview_list list;
    appendPreviews(list, std::vector<uint8_t>(bytes.begin(), bytes.end()), &host);
    ASSERT_EQ(list.Count(), 2u);
    const auto& thumbnail = dynamic_cast<const dng_image_preview&>(list.Preview(1));
    const auto& image = dynamic_cast<const dng_simple_image&>(*thumbnail.fImage);
    ASSERT_EQ(image.Bounds().Size(), dng_point(expected.height(), expected.width()));
    int differing = 0;
    for (int y = 0; y < expected.height(); ++y)
      for (int x = 0; x < expected.width(); ++x)
        for (uint32 c = 0; c < 3; ++c)
          differing += *image.Buffer().ConstPixel_uint8(y, x, c) != expected.constScanLine(y)[x * 3 + int(c)];
    // Not one sample may differ from Qt's decode at that size.
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
