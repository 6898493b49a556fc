#include "views/disparity_files.h"
#include "views/disparity_picture.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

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

TEST(DisparityFiles, DescriptionsAreOneLineOfAsciiJsonWhateverTheSourceName) {
  TWD_DisparityFileInfo info;
  info.sourceName = QStringLiteral("F\u00eate \U0001F4F7.CR3");
  info.cropLeft = 144;
  info.cropTop = 112;
  info.maxDisparity = 12;
  for (const QByteArray& text : {disparityDescription(info, 4096, 2732), confidenceDescription(info, 4096, 2732)}) {
    for (const char c : text) ASSERT_TRUE(c > 0x1F && c < 0x7F) << text.toStdString();
    QJsonParseError error;
    const QJsonObject json = QJsonDocument::fromJson(text, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
    EXPECT_EQ(json.value("source").toString(), info.sourceName);
    EXPECT_EQ(json.value("cropOrigin").toObject().value("x").toInt(), 144);
    EXPECT_EQ(json.value("cropOrigin").toObject().value("y").toInt(), 112);
    EXPECT_EQ(json.value("gridStep").toInt(), 2);
    EXPECT_FALSE(json.contains("fNumber"));  // unknown ones are left out
  }
}

TEST(DisparityFiles, AFileThatCannotBeWrittenLeavesNothingAndSaysWhy) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const twindle::DisparityMap map = smallMap();
  QString error;
  const QString path = QDir(dir.path()).filePath("missing/x-disparity.tif");
  EXPECT_FALSE(writeDisparityTiff(path, map, TWD_DisparityFileInfo(), &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(writeDisparityPicture(QDir(dir.path()).filePath("missing/x.png"), map, "x.CR3", &error));
  EXPECT_FALSE(QFile::exists(path));
}

TEST(DisparityPicture, ColoursFollowTheSignOnTheMapsOwnScaleAndLowConfidenceIsGrey) {
  const twindle::DisparityMap map = smallMap();
  EXPECT_EQ(disparityPictureScale(map), 3.5f);
  const QImage image = disparityPicture(map, disparityPictureScale(map));
  ASSERT_EQ(image.size(), QSize(40, 30));
  for (int x = 0; x < 40; ++x) EXPECT_EQ(image.pixelColor(x, 0), QColor(128, 128, 128)) << x;
  const QColor negative = image.pixelColor(0, 10), zero = image.pixelColor(20, 10), positive = image.pixelColor(39, 10);
  EXPECT_GT(negative.blue(), negative.red() + 80);
  EXPECT_GT(positive.red(), positive.blue() + 80);
  EXPECT_GT(zero.green(), std::max(zero.red(), zero.blue()) + 50);
  // Nothing confident: the scale falls back to a pixel.
  twindle::DisparityMap doubtful = map;
  for (float& c : doubtful.confidence) c = 0.1f;
  EXPECT_EQ(disparityPictureScale(doubtful), 1.0f);
}

}  // namespace
