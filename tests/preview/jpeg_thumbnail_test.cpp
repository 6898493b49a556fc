// The Qt-free thumbnail path against Qt 5 itself: smoothScale against
// QImage::scaled with smooth transformation, and decodeJpegPicture against
// QImageReader with a scaled size, pixel for pixel. DNG thumbnails were made by
// Qt and must not change by a single sample.

#include "jpeg_thumbnail.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <random>

#include "jpeg_preview.h"

namespace {

// The width the Qt reader was asked for when a picture exceeded it on either side; both thumbnail
// paths below share it.
constexpr int kThumbnailWidth = 256;

// Samples take the low 8 bits of each generator draw, so one seed always yields the same picture.
RgbPicture randomPicture(int width, int height, std::mt19937& rng) {
  RgbPicture picture;
  picture.width = width;
  picture.height = height;
  picture.samples.resize(size_t(width) * height * 3);
  for (uint8_t& sample : picture.samples) sample = uint8_t(rng());
  return picture;
}

QImage toQImage(const RgbPicture& picture) {
  // Each pixel is set with qRgb from the three samples, so the Qt image holds the same R, G, B as
  // the RgbPicture.
  QImage image(picture.width, picture.height, QImage::Format_RGB32);
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t* p = &picture.samples[(size_t(y) * picture.width + x) * 3];
      image.setPixel(x, y, qRgb(p[0], p[1], p[2]));
    }
  return image;
}

// First differing sample as "x,y channel ours/Qt", or empty when every one is equal.
std::string firstDifference(const RgbPicture& ours, const QImage& qt) {
  // A size mismatch is reported before any sample comparison, since indexing would otherwise run
  // past the smaller picture.
  if (ours.width != qt.width() || ours.height != qt.height())
    return "size " + std::to_string(ours.width) + "x" + std::to_string(ours.height) + " against " +
           std::to_string(qt.width()) + "x" + std::to_string(qt.height());
  // RGB888 gives three bytes per pixel in R, G, B order like our samples; rows are read one
  // scanline at a time because Qt pads rows, so only the first width * 3 bytes of each are
  // compared.
  const QImage rgb = qt.convertToFormat(QImage::Format_RGB888);
  for (int y = 0; y < ours.height; ++y) {
    const uint8_t* theirs = rgb.constScanLine(y);
    const uint8_t* mine = &ours.samples[size_t(y) * ours.width * 3];
    // A mismatch at i = 7 on row 2 is reported as pixel 2,2 channel 1.
    for (int i = 0; i < ours.width * 3; ++i)
      if (mine[i] != theirs[i])
        return std::to_string(i / 3) + "," + std::to_string(y) + " channel " + std::to_string(i % 3) + " " +
               std::to_string(mine[i]) + "/" + std::to_string(theirs[i]);
  }
  return {};
}

// The thumbnail as the Qt reader made it for a DNG: 256 pixels wide, the height
// in proportion, for a picture above 256 pixels on a side; whole otherwise.
struct QtThumbnail {
  QSize size;
  QImage picture;  // null when the JPEG did not decode
};

QtThumbnail qtThumbnail(const std::vector<uint8_t>& jpeg) {
  QBuffer buffer;
  buffer.setData(QByteArray(reinterpret_cast<const char*>(jpeg.data()), int(jpeg.size())));
  QImageReader reader(&buffer, "JPEG");
  QtThumbnail result;
  // size() reads only the header; when it is invalid the reader could not parse the file and the
  // picture is left null.
  result.size = reader.size();
  if (!result.size.isValid()) return result;
  // A 1620 x 1080 preview is asked for at 256 x qRound(1080 * 256 / 1620 = 170.67) = 171; std::max
  // keeps a 2000 x 3 picture from rounding to 0 rows (3 * 256 / 2000 = 0.384).
  if (result.size.width() > kThumbnailWidth || result.size.height() > kThumbnailWidth)
    reader.setScaledSize(QSize(
        kThumbnailWidth, std::max(1, qRound(double(result.size.height()) * kThumbnailWidth / result.size.width()))));
  result.picture = reader.read();
  return result;
}

// The same request through the plain decoder.
RgbPicture ourThumbnail(const std::vector<uint8_t>& jpeg) {
  const JpegPictureSize size = jpegPictureSize(jpeg.data(), jpeg.size());
  // Width and height 0 request the picture at its own size, as the reader reads it unscaled; an
  // unreadable header reports 0 x 0 and also takes this path.
  if (size.width <= kThumbnailWidth && size.height <= kThumbnailWidth)
    return decodeJpegPicture(jpeg.data(), jpeg.size(), 0, 0);
  // std::lround must round as qRound does above so both heights agree; both turn 170.67 into 171.
  const int height = std::max(1, int(std::lround(double(size.height) * kThumbnailWidth / size.width)));
  return decodeJpegPicture(jpeg.data(), jpeg.size(), kThumbnailWidth, height);
}

// A textured picture (gradients, a fine checker and noise), so that scaling and
// chroma subsampling both show.
forge::RgbImage texturedRendering(int width, int height, std::mt19937& rng) {
  forge::RgbImage image;
  image.width = width;
  image.height = height;
  image.samples.resize(size_t(width) * height * 3);
  // One draw per picture seeds the noise, so successive sizes from the same generator get
  // different textures.
  const uint32_t seed = uint32_t(rng());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        // x / 3 + y / 5 changes parity every 3 columns and every 5 rows, so 40 is added in
        // alternate 3 x 5 cells.
        const int checker = ((x / 3 + y / 5) & 1) ? 40 : 0;
        // The top 5 bits of a multiplicative hash give noise from 0 to 31.
        const int noise = int((uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u ^ seed) >> 27);
        // The mask wraps the sum modulo 256, so the ramps repeat instead of clipping.
        const int value = (x * (c + 1) * 255 / width + y * 255 / height + checker + noise) & 0xff;
        // Multiplying by 257 spreads 8 bits over 16: 255 becomes 65535 and 0 stays 0.
        image.samples[(size_t(y) * width + x) * 3 + c] = uint16_t(value * 257);
      }
  return image;
}

// Pictures of 1, 3 (with the given luma sampling factors) or 4 components,
// optionally progressive, coded with libjpeg.
std::vector<uint8_t> encodeComponents(int width, int height, int components, int lumaH, int lumaV, bool progressive,
                                      std::mt19937& rng) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  // jpeg_mem_dest allocates the output and sets size when compression finishes; the bytes are
  // copied into a vector and the buffer is released with std::free.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 85, TRUE);
  // The luma factors are set after jpeg_set_defaults, which would otherwise reset them; chroma
  // keeps factor 1, so 2, 2 gives 4:2:0 and 2, 1 gives 4:2:2.
  if (components == 3) {
    info.comp_info[0].h_samp_factor = lumaH;
    info.comp_info[0].v_samp_factor = lumaV;
  }
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(size_t(width) * components);
  while (info.next_scanline < info.image_height) {
    const int y = int(info.next_scanline);
    // Each sample wraps to 8 bits, and rng() % 30 adds 0 to 29 of noise.
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c) row[size_t(x) * components + c] = uint8_t(x * (c + 2) + y * 3 + rng() % 30);
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<uint8_t> jpeg(buffer, buffer + size);
  std::free(buffer);
  jpeg_destroy_compress(&info);
  return jpeg;
}

void expectSameThumbnail(const std::vector<uint8_t>& jpeg, const std::string& label) {
  const QtThumbnail qt = qtThumbnail(jpeg);
  const JpegPictureSize size = jpegPictureSize(jpeg.data(), jpeg.size());
  // A header the reader cannot size counts as 0 x 0, which jpegPictureSize must also report.
  EXPECT_EQ(size.width, qt.size.isValid() ? qt.size.width() : 0) << label;
  EXPECT_EQ(size.height, qt.size.isValid() ? qt.size.height() : 0) << label;
  const RgbPicture ours = ourThumbnail(jpeg);
  // Both paths must agree on whether anything decoded before their pixels are compared.
  ASSERT_EQ(ours.samples.empty(), qt.picture.isNull()) << label;
  if (!qt.picture.isNull()) {
    EXPECT_EQ(firstDifference(ours, qt.picture), "") << label;
  }
}

TEST(SmoothScale, EqualsQtSmoothScalingInEveryDirection) {
  // A fixed seed keeps the random pictures and sizes the same on every run, so a failing case can
  // be reproduced.
  std::mt19937 rng(20240611);
  // Shrinking and growing on either axis, mixed, exact multiples, keeping one
  // axis, and single rows and columns on both sides.
  const struct {
    int fromWidth, fromHeight, toWidth, toHeight;
  } cases[] = {{750, 500, 256, 171}, {810, 540, 256, 171}, {263, 875, 256, 853}, {200, 400, 256, 512},
               {64, 48, 256, 192},   {300, 40, 256, 120},  {40, 300, 120, 256},  {256, 300, 256, 171},
               {300, 256, 171, 256}, {512, 512, 256, 256}, {7, 7, 256, 256},     {1, 1, 5, 3},
               {1, 200, 256, 3},     {200, 1, 3, 256},     {5, 9, 1, 1},         {1000, 3, 256, 1},
               {3, 1000, 1, 256},    {257, 257, 256, 256}, {255, 255, 256, 256}, {8188, 25, 256, 1}};
  for (const auto& c : cases) {
    const RgbPicture source = randomPicture(c.fromWidth, c.fromHeight, rng);
    const QImage qt = toQImage(source).scaled(c.toWidth, c.toHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_EQ(firstDifference(smoothScale(source, c.toWidth, c.toHeight), qt), "")
        << c.fromWidth << "x" << c.fromHeight << " to " << c.toWidth << "x" << c.toHeight;
  }
  // 400 random size pairs from 1 to 200 on each axis cover arbitrary ratios beyond the listed
  // cases.
  for (int i = 0; i < 400; ++i) {
    const int fromWidth = 1 + int(rng() % 200), fromHeight = 1 + int(rng() % 200);
    const int toWidth = 1 + int(rng() % 200), toHeight = 1 + int(rng() % 200);
    const RgbPicture source = randomPicture(fromWidth, fromHeight, rng);
    const QImage qt = toQImage(source).scaled(toWidth, toHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_EQ(firstDifference(smoothScale(source, toWidth, toHeight), qt), "")
        << fromWidth << "x" << fromHeight << " to " << toWidth << "x" << toHeight;
  }
}

TEST(SmoothScale, GivesNothingForAnEmptySourceOrSize) {
  std::mt19937 rng(3);
  const RgbPicture source = randomPicture(4, 4, rng);
  // A zero or negative target side, or an empty source, gives no samples.
  EXPECT_TRUE(smoothScale(source, 0, 4).samples.empty());
  EXPECT_TRUE(smoothScale(source, 4, -1).samples.empty());
  EXPECT_TRUE(smoothScale(RgbPicture(), 4, 4).samples.empty());
  // One sample short of 4 x 4 x 3 = 48 must also give nothing.
  RgbPicture shortOfSamples = source;
  shortOfSamples.samples.pop_back();
  EXPECT_TRUE(smoothScale(shortOfSamples, 2, 2).samples.empty());
}

TEST(JpegThumbnail, EqualsTheQtReaderOnCameraPreviewSizes) {
  std::mt19937 rng(7);
  // The forge's previews (CR3 previews 1620 wide, CR2 previews of the crop),
  // a large preview decoded at 1/8 as full-size camera previews are, and sizes
  // around the 256-pixel limit where the reader scales up or keeps a side.
  const struct {
    int width, height;
  } sizes[] = {{1620, 1080}, {1620, 1012}, {1984, 1322}, {1488, 992}, {1232, 820}, {3000, 2000},
               {160, 120},   {256, 256},   {257, 256},   {256, 257},  {257, 130},  {300, 1000},
               {200, 400},   {129, 600},   {1000, 257},  {511, 511},  {2000, 3},   {3, 2000}};
  for (const auto& s : sizes) {
    // The label names the size when a comparison fails.
    const std::vector<uint8_t> jpeg = forge::encodeJpeg(texturedRendering(s.width, s.height, rng));
    expectSameThumbnail(jpeg, std::to_string(s.width) + "x" + std::to_string(s.height));
  }
}

TEST(JpegThumbnail, EqualsTheQtReaderForEveryKindOfJpeg) {
  std::mt19937 rng(11);
  const struct {
    const char* kind;
    int components, lumaH, lumaV;
    bool progressive;
  } kinds[] = {{"4:2:0", 3, 2, 2, false},     {"4:2:2", 3, 2, 1, false}, {"4:4:4", 3, 1, 1, false},
               {"4:4:0", 3, 1, 2, false},     {"grey", 1, 1, 1, false},  {"CMYK", 4, 1, 1, false},
               {"progressive", 3, 2, 2, true}};
  // Each kind is coded at a size above 256 on both sides, one above it on height only, and one
  // below it.
  for (const auto& k : kinds)
    for (const auto& size : {std::make_pair(999, 667), std::make_pair(200, 333), std::make_pair(180, 120)}) {
      const std::vector<uint8_t> jpeg =
          encodeComponents(size.first, size.second, k.components, k.lumaH, k.lumaV, k.progressive, rng);
      const std::string label =
          std::string(k.kind) + " " + std::to_string(size.first) + "x" + std::to_string(size.second);
      // Each JPEG is compared whole and then with only its first two thirds kept.
      expectSameThumbnail(jpeg, label);
      // Cut short in the coded data: libjpeg fills in the rest, as it did for Qt.
      expectSameThumbnail(std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + ptrdiff_t(jpeg.size() * 2 / 3)),
                          label + " cut short");
    }
}

TEST(JpegThumbnail, GivesNothingWhereTheQtReaderGaveNothing) {
  std::mt19937 rng(5);
  const std::vector<uint8_t> jpeg = forge::encodeJpeg(texturedRendering(400, 300, rng));
  const std::string notJpeg = "\xFF\xD8 not a jpeg";
  // The cases are an empty input, the start-of-image marker alone or followed by text, a valid
  // JPEG without its first two bytes, and a valid JPEG cut to 100 bytes.
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> broken = {
      {"empty", {}},
      {"start of image only", {0xFF, 0xD8}},
      {"text after a start of image", std::vector<uint8_t>(notJpeg.begin(), notJpeg.end())},
      {"no start of image", std::vector<uint8_t>(jpeg.begin() + 2, jpeg.end())},
      {"header cut short", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 100)},
  };
  for (const auto& [label, bytes] : broken) {
    // Each broken input is checked on all three paths: Qt gives a null picture, the header reader
    // width 0 and the decoder no samples.
    EXPECT_TRUE(qtThumbnail(bytes).picture.isNull()) << label;
    EXPECT_EQ(jpegPictureSize(bytes.data(), bytes.size()).width, 0) << label;
    EXPECT_TRUE(ourThumbnail(bytes).samples.empty()) << label;
  }
}

}  // namespace
