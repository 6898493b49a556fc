/*
 * Builds CR2 files in memory with forge::buildCr2, or on disk with writeCr2, and reads them back
 * through the test TIFF reader, the lossless JPEG decoder and Qt's JSON parser. The Cr2Writer
 * fixture supplies a 600x400 option set with truth files off, and each test changes only a few
 * fields. decodeRawIfd decodes a raw IFD and scatters its samples back into a frame, which is then
 * compared with the frames the build returns. That one comparison checks the layout, the slice tag
 * and the encoder together. Other tests read the header, the IFD chain, EXIF, the maker note and
 * the truth files, and one runs an external metadata reader when it is installed.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <filesystem>
#include <stdexcept>

#include "cr2_writer.h"
#include "file_output.h"
#include "forge_test_files.h"
#include "ljpeg_test_decoder.h"
#include "tiff_test_reader.h"
#include "truth_writer.h"

namespace {

using forge::Cr2ForgeOptions;
using forge::Cr2ForgeResult;
using forge_test::TiffDirectory;
using forge_test::TiffReader;

// ScratchFolder supplies path() for output files and folder_, which the rejection test checks is
// left empty.
class Cr2Writer : public forge_test::ScratchFolder {
 protected:
  // writeTruth is off so that buildCr2 cases write nothing beside the bytes. Tests that need truth
  // files turn it back on.
  static Cr2ForgeOptions small() {
    Cr2ForgeOptions o;
    o.width = 600;
    o.height = 400;
    o.writeTruth = false;
    return o;
  }
};

// Decodes a raw IFD's lossless JPEG and puts its samples where the slice tag says.
forge::ForgeFrame decodeRawIfd(const TiffReader& tiff, const TiffDirectory& ifd, int rawWidth, int rawHeight) {
  // The JPEG's file offset and byte count come from entries 0x111 and 0x117 of the raw IFD.
  const uint32_t offset = tiff.number(ifd.at(0x111));
  const uint32_t size = tiff.number(ifd.at(0x117));
  const forge_test::DecodedLosslessJpeg jpeg = forge_test::decodeLosslessJpeg(tiff.bytes(), offset, size);
  // JPEG width times components times height must equal the raw sample count. With four
  // components, a 600x400 frame is a 150x400 JPEG: 150 × 4 × 400 = 240000 = 600 × 400.
  EXPECT_EQ(size_t(jpeg.width) * jpeg.components * jpeg.height, size_t(rawWidth) * rawHeight);
  // s is the slice tag: the count of full slices, their width, and the width of the last slice.
  const std::vector<uint32_t> s = tiff.numbers(ifd.at(0xC640));
  forge::ForgeFrame frame;
  frame.width = rawWidth;
  frame.height = rawHeight;
  frame.samples.assign(size_t(rawWidth) * rawHeight, 0);
  // Samples arrive slice by slice. A full slice is s[1] columns wide and covers every row before
  // the next slice starts, so idx falls in slice idx / (s[1] × rawHeight). Past the s[0] full
  // slices it belongs to the last slice, which is s[2] wide. With {1,300,300} at 600x400, idx
  // 120000 gives slice 1, the last one, so within is 0, row is 0 and col is 300.
  for (size_t idx = 0; idx < jpeg.samples.size(); ++idx) {
    size_t slice = idx / (size_t(s[1]) * rawHeight);
    const bool last = slice >= s[0];
    if (last) slice = s[0];
    const size_t width = last ? s[2] : s[1];
    const size_t within = idx - slice * s[1] * rawHeight;
    long long row = within / width, col = within % width + slice * s[1];
    // At the shifted width every sample lands two raster places earlier. A sample pushed left of
    // column 0 wraps to the end of the previous row. From row 0 that gives row -1, which the
    // bounds check below drops.
    if (rawWidth == forge::kShiftedColumnsWidth) {
      col -= 2;
      if (col < 0) {
        col += rawWidth;
        --row;
      }
    }
    if (row >= 0 && row < rawHeight && col < rawWidth) frame.samples[row * rawWidth + col] = jpeg.samples[idx];
  }
  return frame;
}

// Looks for the JPEG start bytes FF D8. at() throws when the offset lies past the end of the
// bytes.
bool startsWithJpeg(const TiffReader& tiff, uint32_t offset) {
  return tiff.bytes().at(offset) == 0xFF && tiff.bytes().at(offset + 1) == 0xD8;
}

TEST_F(Cr2Writer, FollowsTheCanonLayoutAndItsRawFramesDecodeToTheTruth) {
  std::vector<uint8_t> bytes;
  const Cr2ForgeResult result = forge::buildCr2(small(), bytes);
  const TiffReader tiff(bytes);

  // The first IFD sits at offset 16, and bytes 8 to 11 are "CR", 2 and 0. The word at 12 must
  // point at the first raw IFD.
  EXPECT_EQ(tiff.u32(4), 16u);
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 10), "CR");
  EXPECT_EQ(bytes[10], 2);
  EXPECT_EQ(bytes[11], 0);
  const std::vector<TiffDirectory> chain = tiff.chain();
  // The chain holds the main IFD, the thumbnail IFD, a third IFD, and one raw IFD for each of the
  // two default frames.
  ASSERT_EQ(chain.size(), 5u);
  EXPECT_EQ(tiff.u32(12), chain[3].offset) << "header must point at the first raw IFD";

  const TiffDirectory& ifd0 = chain[0];
  EXPECT_EQ(tiff.ascii(ifd0.at(0x10F)), "Canon");
  EXPECT_EQ(tiff.ascii(ifd0.at(0x110)), "Canon EOS 5D Mark IV");
  EXPECT_EQ(tiff.number(ifd0.at(0x112)), 1u);
  EXPECT_EQ(tiff.ascii(ifd0.at(0x132)), "2023:05:01 10:20:30");
  EXPECT_EQ(tiff.numbers(ifd0.at(0x102)), (std::vector<uint32_t>{8, 8, 8}));
  EXPECT_TRUE(startsWithJpeg(tiff, tiff.number(ifd0.at(0x111))));

  const TiffDirectory exif = tiff.directory(tiff.number(ifd0.at(0x8769)));
  EXPECT_EQ(tiff.rational(exif.at(0x829A)), std::make_pair(1u, 125u));
  EXPECT_EQ(tiff.rational(exif.at(0x829D)), std::make_pair(56u, 10u));
  EXPECT_EQ(tiff.number(exif.at(0x8827)), 400u);
  EXPECT_EQ(tiff.ascii(exif.at(0x9003)), "2023:05:01 10:20:30");
  EXPECT_EQ(tiff.ascii(exif.at(0x9004)), "2023:05:01 10:20:30");
  EXPECT_EQ(tiff.ascii(exif.at(0xA431)), "3120450012");
  EXPECT_TRUE(exif.has(0x920A));
  EXPECT_EQ(exif.at(0x927C).type, 7);
  const TiffDirectory gps = tiff.directory(tiff.number(ifd0.at(0x8825)));
  EXPECT_EQ(gps.at(0x0000).count, 4u);

  const TiffDirectory& ifd1 = chain[1];
  EXPECT_TRUE(startsWithJpeg(tiff, tiff.number(ifd1.at(0x201))));
  EXPECT_EQ(tiff.number(ifd1.at(0x202)), result.thumbnail.size);

  const TiffDirectory& ifd2 = chain[2];
  EXPECT_EQ(tiff.number(ifd2.at(0x103)), 1u);
  // The third IFD's byte count is its width times its height times 6.
  EXPECT_EQ(tiff.number(ifd2.at(0x117)), tiff.number(ifd2.at(0x100)) * tiff.number(ifd2.at(0x101)) * 6);

  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    const TiffDirectory& raw = chain[3 + frame];
    EXPECT_EQ(tiff.number(raw.at(0x103)), 6u);
    EXPECT_FALSE(raw.has(0x100)) << "raw geometry comes from the lossless JPEG header";
    // One full 300-wide slice plus a 300-wide last slice covers the 600 columns.
    EXPECT_EQ(tiff.numbers(raw.at(0xC640)), (std::vector<uint32_t>{1, 300, 300}));
    EXPECT_TRUE(decodeRawIfd(tiff, raw, 600, 400).samples == result.frames[frame].samples);
  }
}

// The CameraInfo of recent bodies is searched: from the word 0xBBBB on, four
// bytes at a time, for the 32-bit value 0x101 followed by a byte below 3.
int cameraInfoOrientation(const TiffReader& tiff, const forge_test::TiffEntry& info) {
  // end counts bytes, since the entry is checked elsewhere to be of type 7. The function returns
  // -1 when the block does not open with 0xAAAA or when no match lies before end.
  const uint32_t start = info.valuePosition, end = start + info.count;
  if (tiff.u16(start) != 0xAAAA) return -1;
  uint32_t at = start;
  while (at + 2 <= end && tiff.u16(at) != 0xBBBB) at += 2;
  for (; at + 5 <= end; at += 4) {
    // The condition at + 5 <= end keeps both the 32-bit word and the byte after it inside the
    // block.
    if (tiff.u32(at) == 0x101 && tiff.bytes()[at + 4] < 3) return tiff.bytes()[at + 4];
  }
  return -1;
}

TEST_F(Cr2Writer, MakerNoteCarriesLevelsGeometryAndOrientation) {
  Cr2ForgeOptions options = small();
  options.orientation = 6;
  std::vector<uint8_t> bytes;
  const Cr2ForgeResult result = forge::buildCr2(options, bytes);
  const forge::ForgeShot& shot = result.shot;
  const TiffReader tiff(bytes);
  const TiffDirectory ifd0 = tiff.chain()[0];
  const TiffDirectory exif = tiff.directory(tiff.number(ifd0.at(0x8769)));
  const forge_test::TiffEntry& noteEntry = exif.at(0x927C);
  // Offsets inside the note count from the file start, and its data stays in it.
  const TiffDirectory note = tiff.directory(noteEntry.valuePosition);
  // An entry whose value is larger than four bytes is stored away from the entry. Each such value
  // must lie between the start of the note and its end, which is count bytes further on.
  for (const auto& [tag, entry] : note.entries) {
    if (entry.byteSize > 4) {
      EXPECT_GE(entry.valuePosition, noteEntry.valuePosition) << tag;
      EXPECT_LE(entry.valuePosition + entry.byteSize, noteEntry.valuePosition + noteEntry.count) << tag;
    }
  }

  EXPECT_EQ(tiff.number(note.at(0x000C)), 3120450012u);
  EXPECT_EQ(tiff.number(note.at(0x0010)), 0x80000349u);
  EXPECT_EQ(note.at(0x000D).type, 7);
  EXPECT_EQ(cameraInfoOrientation(tiff, note.at(0x000D)), 1);
  // The crop record is 0, followed by the shot's crop width, height, left and top.
  EXPECT_EQ(tiff.numbers(note.at(0x009A)),
            (std::vector<uint32_t>{0, shot.cropWidth, shot.cropHeight, shot.cropLeft, shot.cropTop}));
  const std::vector<uint32_t> sensor = tiff.numbers(note.at(0x00E0));
  EXPECT_EQ(sensor[1], 600u);
  EXPECT_EQ(sensor[2], 400u);
  // Words 5 to 8 are 12, 4, 599 and 399. The last two are width − 1 and height − 1 for the 600x400
  // frame.
  EXPECT_EQ((std::vector<uint32_t>(sensor.begin() + 5, sensor.begin() + 9)), (std::vector<uint32_t>{12, 4, 599, 399}));

  const forge_test::TiffEntry& colorData = note.at(0x4001);
  ASSERT_EQ(colorData.type, 3);
  // The record is counted in 16-bit words, and its length of 1816 words decides which layout the
  // offsets below assume.
  ASSERT_EQ(colorData.count, 1816u) << "the 5D Mark IV writes a version 9 record";
  // The offsets in the table are bytes from the start of the record, so 0x8E is word 71.
  const auto word = [&](uint32_t byteOffset) { return tiff.u16(colorData.valuePosition + byteOffset); };
  const struct {
    uint32_t offset;
    uint16_t expected;
    const char* what;
  } words[] = {
      {0x8E, 2133, "as-shot R"},
      {0x90, 1024, "as-shot G"},
      {0x94, 1607, "as-shot B"},
      {0x96, 5200, "as-shot temperature"},
      {0x110, 2070, "Daylight R"},
      {0x14C, 2230, "Flash R"},
      {0x214 + 2, shot.temperatureTable[0].redResponse, "first temperature record R"},
      {0x214 + 6, 2500, "first temperature record temperature"},
      {0x630, 2046, "black R"},
      {0x632, 2048, "black G"},
      {0x634, 2049, "black G2"},
      {0x636, 2051, "black B"},
      {0x638, 13432, "normal white"},
      {0x63A, 15823, "specular white"},
  };
  // Each failure names the field it was checking.
  for (const auto& w : words) EXPECT_EQ(word(w.offset), w.expected) << w.what;
}

TEST_F(Cr2Writer, TruthFilesRepeatWhatTheFileHolds) {
  Cr2ForgeOptions options = small();
  options.writeTruth = true;
  const std::string out = path("shot.CR2");
  const Cr2ForgeResult result = forge::writeCr2(options, out);

  // Truth frame files are numbered from 1, while result.frames is indexed from 0.
  for (int i = 0; i < 2; ++i)
    EXPECT_TRUE(forge::readPgm(forge::truthFramePath(out, i + 1)).samples == result.frames[i].samples);

  const std::vector<uint8_t> text = forge::readFile(forge::truthJsonPath(out));
  QJsonParseError error{};
  const QJsonDocument doc =
      QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(text.data()), int(text.size())), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
  const QJsonObject truth = doc.object();
  EXPECT_EQ(truth["model"].toString(), "Canon EOS 5D Mark IV");
  EXPECT_EQ(truth["frameCount"].toInt(), 2);
  EXPECT_EQ(truth["rawWidth"].toInt(), 600);
  // 588 is columns 12 through 599 of the sensor info: 599 − 12 + 1.
  EXPECT_EQ(truth["visibleArea"].toObject()["width"].toInt(), 588);
  const QJsonObject cr2 = truth["cr2"].toObject();
  EXPECT_EQ(cr2["slices"].toArray(), (QJsonArray{1, 300, 300}));
  EXPECT_EQ(cr2["components"].toInt(), 4);
  const TiffReader tiff(forge::readFile(out));
  // The JSON offset of the second raw frame must equal the 0x111 value of the fifth IFD, the raw
  // IFD for that frame.
  EXPECT_EQ(cr2["rawFrames"].toArray()[1].toObject()["offset"].toInt(), int(tiff.number(tiff.chain()[4].at(0x111))));
  const QJsonArray borderBlack = truth["maskedBorderBlack"].toObject()["frames"].toArray();
  ASSERT_EQ(borderBlack.size(), 2);
  // The border black is accepted within 2 of the stored B level of 2051, not only at exactly that
  // value.
  EXPECT_NEAR(borderBlack[0].toObject()["B"].toInt(), 2051, 2);
}

TEST_F(Cr2Writer, LayoutVariantsDecodeToTheTruth) {
  struct Case {
    const char* what;
    int width, height, frames, components, predictor, restartLines;
    std::optional<forge::Cr2Slices> slices;
  };
  // Each case changes one part of the layout. An empty slices value leaves the slice choice to the
  // writer. {2,200,200} gives two full 200-wide slices and a 200-wide last slice.
  const Case cases[] = {
      {"single frame", 600, 400, 1, 4, 1, 0, {}},
      {"two components", 600, 400, 2, 2, 1, 0, {}},
      {"three slices", 600, 400, 2, 4, 1, 0, forge::Cr2Slices{2, 200, 200}},
      {"predictor 4 with restarts", 600, 400, 2, 2, 4, 16, {}},
      {"more than four times wider than high", 1000, 200, 2, 4, 1, 0, {}},
      {"3984 wide, samples stored two places late", forge::kShiftedColumnsWidth, 64, 2, 4, 1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Cr2ForgeOptions options = small();
    options.width = c.width;
    options.height = c.height;
    options.frames = c.frames;
    options.components = c.components;
    options.predictor = c.predictor;
    options.restartLines = c.restartLines;
    options.slices = c.slices;
    std::vector<uint8_t> bytes;
    const Cr2ForgeResult result = forge::buildCr2(options, bytes);
    const TiffReader tiff(bytes);
    const std::vector<TiffDirectory> chain = tiff.chain();
    ASSERT_EQ(chain.size(), size_t(3 + c.frames));
    const forge_test::DecodedLosslessJpeg jpeg =
        forge_test::decodeLosslessJpeg(bytes, tiff.number(chain[3].at(0x111)), tiff.number(chain[3].at(0x117)));
    // Readers multiply the JPEG width by the components and, past four times
    // the height, take each line as two sensor rows.
    int width = jpeg.width * jpeg.components, height = jpeg.height;
    // For the 1000x200 case the fold is needed: the check only passes if the JPEG holds 100 lines
    // of 2000 samples, which fold back to 1000x200. The 600x400 cases stay as they are, since 600
    // is not above 1600.
    if (width > 4 * height) {
      width /= 2;
      height *= 2;
    }
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(jpeg.predictor, c.predictor);
    for (int f = 0; f < c.frames; ++f)
      EXPECT_TRUE(decodeRawIfd(tiff, chain[3 + f], c.width, c.height).samples == result.frames[f].samples);
  }
}

TEST_F(Cr2Writer, OtherMakersGetNoCanonMakerNote) {
  Cr2ForgeOptions options = small();
  options.make = "Nikon";
  std::vector<uint8_t> bytes;
  forge::buildCr2(options, bytes);
  const TiffReader tiff(bytes);
  const TiffDirectory ifd0 = tiff.chain()[0];
  EXPECT_EQ(tiff.ascii(ifd0.at(0x10F)), "Nikon");
  // The model string keeps the camera name but starts with the make that was given.
  EXPECT_EQ(tiff.ascii(ifd0.at(0x110)), "Nikon EOS 5D Mark IV");
  EXPECT_FALSE(tiff.directory(tiff.number(ifd0.at(0x8769))).has(0x927C));
}

TEST_F(Cr2Writer, RejectsInconsistentOptionsWithoutLeavingFiles) {
  struct Case {
    const char* what;
    void (*change)(Cr2ForgeOptions&);
  };
  // Each change makes the options inconsistent in one way. Slices {1,300,299} cover only 300 + 299
  // = 599 of the 600 columns.
  const Case cases[] = {
      {"slices short of the width",
       [](Cr2ForgeOptions& o) {
         o.slices = forge::Cr2Slices{1, 300, 299};
       }},
      {"three components", [](Cr2ForgeOptions& o) { o.components = 3; }},
      {"width not a multiple of the components", [](Cr2ForgeOptions& o) { o.width = 602; }},
      {"restart interval beyond 16 bits", [](Cr2ForgeOptions& o) { o.restartLines = 500; }},
      {"odd size", [](Cr2ForgeOptions& o) { o.height = 401; }},
      {"three frames", [](Cr2ForgeOptions& o) { o.frames = 3; }},
      {"predictor 9", [](Cr2ForgeOptions& o) { o.predictor = 9; }},
      {"unknown colour data",
       [](Cr2ForgeOptions& o) { o.adjustShot = [](forge::ForgeShot& s) { s.colorDataVersion = 5; }; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Cr2ForgeOptions options = small();
    options.writeTruth = true;
    c.change(options);
    const std::string out = path("bad.CR2");
    EXPECT_THROW(forge::writeCr2(options, out), std::invalid_argument);
    // Because writeTruth is on, an empty folder shows that neither the CR2 nor any truth file is
    // left behind after a rejection.
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
  }
}

// exiftool is a metadata reader: it checks the structure from the outside.
TEST_F(Cr2Writer, ExiftoolReadsTheTagsPutIn) {
  const QString exiftool = QStandardPaths::findExecutable("exiftool");
  // The test is skipped, not failed, when the tool is not on the search path.
  if (exiftool.isEmpty()) GTEST_SKIP() << "exiftool is not installed";
  Cr2ForgeOptions options = small();
  options.orientation = 8;
  const std::string out = path("shot.CR2");
  forge::writeCr2(options, out);

  QProcess process;
  process.start(exiftool, {"-j", "-n", QString::fromStdString(out)});
  // The test fails if the process has not finished within 60 seconds.
  ASSERT_TRUE(process.waitForFinished(60000));
  // -j prints a JSON array with one object per file. -n keeps values numeric, so Orientation reads
  // as 8.
  const QJsonObject tags = QJsonDocument::fromJson(process.readAllStandardOutput()).array()[0].toObject();
  EXPECT_EQ(tags["FileType"].toString(), "CR2");
  EXPECT_EQ(tags["Make"].toString(), "Canon");
  EXPECT_EQ(tags["Model"].toString(), "Canon EOS 5D Mark IV");
  EXPECT_EQ(tags["Orientation"].toInt(), 8);
  EXPECT_EQ(tags["ISO"].toInt(), 400);
  EXPECT_DOUBLE_EQ(tags["ExposureTime"].toDouble(), 1.0 / 125);
  EXPECT_EQ(tags["CanonModelID"].toVariant().toLongLong(), 0x80000349LL);
  EXPECT_EQ(tags["SerialNumber"].toVariant().toString(), "3120450012");
  EXPECT_EQ(tags["PerChannelBlackLevel"].toString(), "2046 2048 2049 2051");
  EXPECT_EQ(tags["SpecularWhiteLevel"].toInt(), 15823);
  EXPECT_EQ(tags["WB_RGGBLevelsAsShot"].toString(), "2133 1024 1024 1607");
  EXPECT_EQ(tags["SensorLeftBorder"].toInt(), 12);
  // This matches the slice tag {1, 300, 300} written for the 600-wide frame.
  EXPECT_EQ(tags["RawImageSegmentation"].toString(), "1 300 300");
}

}  // namespace
