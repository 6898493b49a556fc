/*
 * Tests the disparity export: the one-line JSON descriptions that go with the disparity and
 * confidence maps, the refusal of writes that cannot succeed, and the colour picture drawn from a
 * map. The descriptions are checked against Qt's own JSON reader and writer, so their escaping and
 * number formatting must match Qt's byte for byte. The picture's palette and scale are checked on
 * a small synthetic map. Its PNG must equal what QImageWriter produces from the same indexed image
 * and text. smallMap supplies the 40 by 30 map most tests share; colourAt and qtJsonDescription
 * turn output into values the checks can compare.
 */
#include "views/disparity_files.h"
#include "views/disparity_picture.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// Column x holds x / 39 * 6.4 - 3.2, so column 0 is -3.2, column 20 about +0.08 and column 39
// +3.2; every row repeats the same ramp, and only row 0 has confidence 0 while all later rows have
// 0.9.
twindle::DisparityMap smallMap() {
  twindle::DisparityMap map;
  map.width = 40;
  map.height = 30;
  for (int i = 0; i < map.width * map.height; ++i) {
    map.disparity.push_back(float(i % 40) / 39.0f * 6.4f - 3.2f);  // -3.2 .. +3.2 across each row
    map.confidence.push_back(i < 40 ? 0.0f : 0.9f);                // the first row means nothing
  }
  return map;
}

// Indices are stored row by row, so the pixel at (x, y) is entry y * width + x, and that index
// then selects a palette entry; at() throws if either lookup is out of range.
QColor colourAt(const twindle::IndexedPicture& picture, int x, int y) {
  const auto& colour = picture.palette.at(picture.indices.at(size_t(y) * picture.width + x));
  return QColor(colour[0], colour[1], colour[2]);
}

TEST(DisparityFiles, DescriptionsAreOneLineOfAsciiJsonWhateverTheSourceName) {
  TWD_DisparityFileInfo info;
  info.sourceName = "F\xc3\xaate \xf0\x9f\x93\xb7.CR3";
  info.cropLeft = 144;
  info.cropTop = 112;
  info.maxDisparity = 12;
  // Both descriptions must hold only printable ASCII, 0x20 to 0x7E, so no raw newline, tab or
  // UTF-8 byte, and still parse back to the full non-ASCII source name.
  for (const std::string& text : {disparityDescription(info, 4096, 2732), confidenceDescription(info, 4096, 2732)}) {
    for (const char c : text) ASSERT_TRUE(c > 0x1F && c < 0x7F) << text;
    QJsonParseError error;
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << text;
    EXPECT_EQ(json.value("source").toString(), QString::fromStdString(info.sourceName));
    EXPECT_EQ(json.value("cropOrigin").toObject().value("x").toInt(), 144);
    EXPECT_EQ(json.value("cropOrigin").toObject().value("y").toInt(), 112);
    EXPECT_EQ(json.value("gridStep").toInt(), 2);
    EXPECT_FALSE(json.contains("fNumber"));  // unknown ones are left out
  }
}

// The descriptions as Qt's JSON writer gives them, each character past ASCII
// escaped: what the TIFFs have always carried.
QByteArray qtJsonDescription(const QByteArray& description) {
  // Text that does not parse gives an empty object, so the result is then {}, which no real
  // description equals.
  const QJsonObject object = QJsonDocument::fromJson(description).object();
  const QString text = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
  QByteArray ascii;
  // QString iterates UTF-16 units, so a character past the basic plane comes out as two escaped
  // surrogates; each escape is four lowercase hex digits, zero-padded.
  for (const QChar c : text) {
    if (c.unicode() < 0x80)
      ascii.append(char(c.unicode()));
    else
      ascii.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toLatin1());
  }
  return ascii;
}

TEST(DisparityFiles, DescriptionsKeepTheirBytesForEveryKindOfNameAndNumber) {
  struct Case {
    std::string sourceName;
    double fNumber, focalLength, maxDisparity;
  };
  // The cases put quotes, backslashes, control characters and multi-byte UTF-8 in names, and
  // numbers from tiny to very large, thirds and all zeros, so both escaping and number formatting
  // must agree with Qt's in each one.
  const Case cases[] = {
      {"IMG_0001.CR3", 5.6, 50, 12},
      {"F\xc3\xaate \xf0\x9f\x93\xb7.CR3", 1.4, 7.5, 12.5},
      {"quote\" back\\slash\ttab\nline\x01\x7f.CR2", 0.00001234, 123456.25, 0.5},
      {"\xe6\x97\xa5\xe6\x9c\xac.CR3", 2.0 / 3, 1e20, 9.9e19},
      {"x.CR3", 0.0001, 1152921504606846976.0, 1e-7},
      {"y.CR3", 0, 0, 0},
  };
  for (const Case& c : cases) {
    TWD_DisparityFileInfo info;
    info.sourceName = c.sourceName;
    info.cropLeft = 16;
    info.cropTop = 8;
    info.fNumber = c.fNumber;
    info.focalLength = c.focalLength;
    info.maxDisparity = c.maxDisparity;
    for (const std::string& text : {disparityDescription(info, 611, 402), confidenceDescription(info, 611, 402)}) {
      // Through Qt's reader and writer: the same bytes come back.
      EXPECT_EQ(text, qtJsonDescription(QByteArray::fromStdString(text)).toStdString());
    }
  }
}

TEST(DisparityFiles, AFileThatCannotBeWrittenLeavesNothingAndSaysWhy) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const twindle::DisparityMap map = smallMap();
  const std::string folder = QFile::encodeName(dir.path()).toStdString();
  std::string error;
  // The missing subfolder does not exist, so both writes must return false and put a reason in
  // error.
  EXPECT_FALSE(writeDisparityTiff(folder + "/missing/x-disparity.tif", map, TWD_DisparityFileInfo(), &error));
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(writeDisparityPicture(folder + "/missing/x.png", map, "x.CR3", &error));
  EXPECT_FALSE(error.empty());
  // A name already taken is not written over.
  QFile taken(dir.filePath("taken.tif"));
  ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
  taken.write("mine");
  taken.close();
  // The target name already holds a file, so the confidence write must fail without touching its
  // four bytes.
  EXPECT_FALSE(writeConfidenceTiff(folder + "/taken.tif", map, TWD_DisparityFileInfo(), &error));
  ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
  EXPECT_EQ(taken.readAll(), QByteArray("mine"));
  // Only the file made above remains, so no failed write leaves a partial or temporary file in the
  // folder.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"taken.tif"});
}

TEST(DisparityPicture, ColoursFollowTheSignOnTheMapsOwnScaleAndLowConfidenceIsGrey) {
  const twindle::DisparityMap map = smallMap();
  // The confident rows reach ±3.2, and the test expects the scale to come out as 3.5 for them.
  EXPECT_EQ(disparityPictureScale(map), 3.5f);
  const twindle::IndexedPicture picture = disparityPicture(map, disparityPictureScale(map));
  ASSERT_EQ(picture.width, 40);
  ASSERT_EQ(picture.height, 30);
  // Row 0 has confidence 0, so every pixel in it must be the low-confidence grey whatever its
  // disparity.
  for (int x = 0; x < 40; ++x) EXPECT_EQ(colourAt(picture, x, 0), QColor(128, 128, 128)) << x;
  // Row 10 is confident: column 0 holds -3.2, column 20 about +0.08 and column 39 +3.2, which must
  // read as mostly blue, mostly green and mostly red.
  const QColor negative = colourAt(picture, 0, 10), zero = colourAt(picture, 20, 10),
               positive = colourAt(picture, 39, 10);
  EXPECT_GT(negative.blue(), negative.red() + 80);
  EXPECT_GT(positive.red(), positive.blue() + 80);
  EXPECT_GT(zero.green(), std::max(zero.red(), zero.blue()) + 50);
  // Nothing confident: the scale falls back to a pixel.
  twindle::DisparityMap doubtful = map;
  for (float& c : doubtful.confidence) c = 0.1f;
  EXPECT_EQ(disparityPictureScale(doubtful), 1.0f);
}

TEST(DisparityPicture, TheFileHasTheBytesQtWroteForIt) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const twindle::DisparityMap map = smallMap();
  const QString sourceName = QString::fromUtf8("F\xc3\xaate \xf0\x9f\x93\xb7.CR3");
  const QString path = dir.filePath("x-disparity.png");
  std::string error;
  ASSERT_TRUE(writeDisparityPicture(QFile::encodeName(path).toStdString(), map, sourceName.toStdString(), &error))
      << error;

  // The expected file is built separately: the same indexed picture, palette, 3937 dots per metre,
  // description text and quality 80 go through QImageWriter into a buffer, and the written file
  // must equal it byte for byte.
  const twindle::IndexedPicture picture = disparityPicture(map, disparityPictureScale(map));
  QImage image(picture.width, picture.height, QImage::Format_Indexed8);
  QVector<QRgb> palette;
  for (const auto& colour : picture.palette) palette.push_back(qRgb(colour[0], colour[1], colour[2]));
  image.setColorTable(palette);
  for (int y = 0; y < picture.height; ++y)
    std::copy_n(&picture.indices[size_t(y) * picture.width], picture.width, image.scanLine(y));
  image.setDotsPerMeterX(3937);  // 100 dots per inch
  image.setDotsPerMeterY(3937);
  // Both %2 markers take the same scale printed with one decimal, 3.5 for this map.
  image.setText(QStringLiteral("Description"),
                QStringLiteral("Disparity between the Dual Pixel views of %1, in sensor pixels: blue -%2, green 0, "
                               "red +%2; grey where the confidence is low")
                    .arg(sourceName)
                    .arg(double(disparityPictureScale(map)), 0, 'f', 1));
  QBuffer expected;
  expected.open(QIODevice::WriteOnly);
  QImageWriter writer(&expected, "png");
  writer.setQuality(80);
  ASSERT_TRUE(writer.write(image));

  QFile written(path);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_TRUE(written.readAll() == expected.data());
}

}  // namespace
