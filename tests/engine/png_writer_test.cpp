/*
 * Checks twindle::encodeIndexedPng against Qt's own PNG writer and reader. makePicture builds
 * repeatable palette pictures, and toQImage and qtPng encode the same picture through QImageWriter
 * with matching density, text and compression. The first test demands byte-identical output. The
 * others decode the encoder's output with QImage to confirm indices, palette and text survive, and
 * check that pictures and settings PNG cannot hold are refused with std::invalid_argument.
 */
#include "views/png_writer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <functional>
#include <random>
#include <stdexcept>

namespace {

using twindle::IndexedPicture;
using twindle::PngSettings;

// Smooth pictures compress as maps do; noisy ones into many IDAT chunks.
IndexedPicture makePicture(int width, int height, int colours, bool noisy, unsigned seed) {
  // Seeded by the caller so palette and noise repeat on every run, which a byte comparison with Qt
  // needs.
  std::mt19937 random(seed);
  IndexedPicture picture;
  picture.width = width;
  picture.height = height;
  for (int i = 0; i < colours; ++i)
    picture.palette.push_back({uint8_t(random()), uint8_t(random()), uint8_t(random())});
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      picture.indices.push_back(uint8_t(noisy ? random() % colours : (x / 7 + y / 5) % colours));
  return picture;
}

QImage toQImage(const IndexedPicture& picture) {
  // Format_Indexed8 keeps the indices and palette as given, so Qt encodes the same pixels the
  // encoder gets.
  QImage image(picture.width, picture.height, QImage::Format_Indexed8);
  QVector<QRgb> palette;
  for (const auto& colour : picture.palette) palette.push_back(qRgb(colour[0], colour[1], colour[2]));
  image.setColorTable(palette);
  for (int y = 0; y < picture.height; ++y)
    std::copy_n(&picture.indices[size_t(y) * picture.width], picture.width, image.scanLine(y));
  return image;
}

QByteArray bytesOf(const std::vector<uint8_t>& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

// What Qt writes for the same picture; its quality q means zlib level (100 - q) * 9 / 91.
QByteArray qtPng(const IndexedPicture& picture, const PngSettings& settings, int quality) {
  QImage image = toQImage(picture);
  // Density and text are set on the image so Qt's file carries what the encoder is given.
  image.setDotsPerMeterX(int(settings.pixelsPerMetre));
  image.setDotsPerMeterY(int(settings.pixelsPerMetre));
  for (const twindle::PngText& text : settings.texts)
    image.setText(QString::fromLatin1(text.keyword.c_str()), QString::fromStdString(text.text));
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  // Quality 80 gives level 20 * 9 / 91 = 1 and quality 0 gives 900 / 91 = 9.
  writer.setQuality(quality);
  // EXPECT because this function returns a value; a failed write leaves an empty buffer and the
  // comparison fails too.
  EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
  return buffer.data();
}

TEST(PngWriter, WritesTheBytesQtWritesForTheSamePicture) {
  const std::string longLatin1 = "Disparity between the Dual Pixel views of F\xc3\xaate.CR3, in sensor pixels";
  const std::string longUnicode = "Disparity between the Dual Pixel views of \xf0\x9f\x93\xb7 \xe2\x82\xac.CR3, pixels";
  struct Case {
    int width, height, colours;
    bool noisy;
    int quality;
    std::string text;  // none when empty
  };
  const Case cases[] = {
      {1, 1, 256, false, 80, ""},
      {7, 3, 256, true, 80, "short"},                         // uncompressed Latin-1 text
      {611, 402, 256, false, 80, longLatin1},                 // compressed Latin-1 text
      {3000, 5, 256, false, 80, longUnicode},                 // wide; compressed UTF-8 text
      {5, 3000, 256, false, 80, "caf\xc3\xa9 \xe2\x82\xac"},  // tall; short UTF-8 text
      {1201, 900, 256, true, 80, longLatin1},                 // many 8 KiB IDAT chunks
      {40, 30, 16, true, 80, "a\nb"},                         // few colours
      {333, 77, 256, true, 0, ""},                            // the strongest compression
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " quality " << c.quality << " " << c.text);
    // Seeding with the pixel count gives each case its own picture, the same on every run.
    const IndexedPicture picture = makePicture(c.width, c.height, c.colours, c.noisy, unsigned(c.width * c.height));
    PngSettings settings;
    // The same mapping Qt applies to quality, so both encoders compress at one zlib level.
    settings.level = (100 - c.quality) * 9 / 91;
    // 3937 dots per metre is about 100 per inch.
    settings.pixelsPerMetre = 3937;
    if (!c.text.empty()) settings.texts.push_back({"Description", c.text});
    const QByteArray expected = qtPng(picture, settings, c.quality);
    const QByteArray written = bytesOf(twindle::encodeIndexedPng(picture, settings));
    // Sizes first, so a failure shows how far apart the outputs are; the bytes are compared with
    // EXPECT_TRUE so the large buffers are not printed.
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
  }
}

TEST(PngWriter, WhatItWritesDecodesToTheSameIndicesColoursAndText) {
  const IndexedPicture picture = makePicture(257, 33, 200, true, 7);
  PngSettings settings;
  settings.level = 1;
  // One non-ASCII UTF-8 text long enough to be compressed and one short plain text.
  settings.texts.push_back({"Description", "F\xc3\xaate \xf0\x9f\x93\xb7, and more words to have it compressed"});
  settings.texts.push_back({"Comment", "plain"});
  const QImage image = QImage::fromData(bytesOf(twindle::encodeIndexedPng(picture, settings)), "png");
  ASSERT_EQ(image.format(), QImage::Format_Indexed8);
  ASSERT_EQ(image.size(), QSize(257, 33));
  ASSERT_EQ(image.colorCount(), 200);
  for (int i = 0; i < 200; ++i) {
    const auto& colour = picture.palette[size_t(i)];
    EXPECT_EQ(image.color(i), qRgb(colour[0], colour[1], colour[2])) << i;
  }
  for (int y = 0; y < 33; ++y)
    for (int x = 0; x < 257; ++x)
      ASSERT_EQ(image.pixelIndex(x, y), picture.indices[size_t(y) * 257 + x]) << x << "," << y;
  EXPECT_EQ(image.text("Description"), QString::fromStdString(settings.texts[0].text));
  EXPECT_EQ(image.text("Comment"), QStringLiteral("plain"));
}

TEST(PngWriter, RefusesWhatPngCannotHold) {
  const IndexedPicture good = makePicture(4, 3, 8, true, 1);
  // Copies the good picture, applies one change, and returns a callable, so each bad case is
  // encoded only inside EXPECT_THROW.
  const auto with = [&](auto change) {
    IndexedPicture picture = good;
    PngSettings settings;
    change(picture, settings);
    return [picture, settings] { twindle::encodeIndexedPng(picture, settings); };
  };
  const std::function<void()> bad[] = {
      with([](IndexedPicture& p, PngSettings&) { p.width = 0; }),
      with([](IndexedPicture& p, PngSettings&) { p.indices.pop_back(); }),
      with([](IndexedPicture& p, PngSettings&) { p.palette.clear(); }),
      with([](IndexedPicture& p, PngSettings&) { p.palette.resize(257); }),
      with([](IndexedPicture& p, PngSettings&) { p.indices[5] = 8; }),  // beyond the palette
      with([](IndexedPicture&, PngSettings& s) {
        // PNG keywords must be 1 to 79 printable Latin-1 characters, so an empty one, an
        // 80-character one and one with a tab are each refused.
        s.texts.push_back({"", "text"});
      }),
      with([](IndexedPicture&, PngSettings& s) {
        s.texts.push_back({std::string(80, 'k'), "text"});
      }),
      with([](IndexedPicture&, PngSettings& s) {
        s.texts.push_back({"Tab\tkey", "text"});
      }),
      with([](IndexedPicture&, PngSettings& s) { s.level = 10; }),
  };
  for (size_t i = 0; i < std::size(bad); ++i) EXPECT_THROW(bad[i](), std::invalid_argument) << i;
  // Default settings must be accepted, so each refusal above comes from its one change.
  EXPECT_NO_THROW(twindle::encodeIndexedPng(good, PngSettings()));
}

}  // namespace
