#include "views/disparity_picture.h"

#include <QImageWriter>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// Colours from -scale to +scale, evenly spaced: dark blue, cyan, green, orange, dark red.
constexpr std::array<std::array<float, 3>, 5> kStops{{
    {{40, 50, 170}},
    {{40, 170, 230}},
    {{90, 200, 80}},
    {{250, 160, 40}},
    {{180, 25, 25}},
}};
constexpr float kGrey = 128.0f;
// Confidence from which a sample shows its full colour; below it fades to grey.
constexpr float kFullColourConfidence = 0.5f;
// Picture-writer quality: fast, light compression (pictures of maps are large).
constexpr int kPngQuality = 80;

}  // namespace

float disparityPictureScale(const twindle::DisparityMap& map) {
  // A histogram of the magnitudes in steps of a twentieth of a pixel, the last
  // bin holding everything beyond.
  constexpr int kStepsPerPixel = 20, kBins = 64 * kStepsPerPixel;
  std::vector<size_t> histogram(kBins + 1, 0);
  size_t confident = 0;
  for (size_t i = 0; i < map.disparity.size(); ++i) {
    if (map.confidence[i] < kFullColourConfidence) continue;
    ++histogram[std::min<size_t>(kBins, size_t(std::abs(map.disparity[i]) * kStepsPerPixel))];
    ++confident;
  }
  if (confident == 0) return 1.0f;
  size_t below = 0;
  int bin = 0;
  while (bin < kBins && (below += histogram[bin]) * 100 < confident * 99) ++bin;
  return std::max(1.0f, std::ceil(float(bin + 1) / kStepsPerPixel * 2.0f) / 2.0f);
}

QImage disparityPicture(const twindle::DisparityMap& map, float scale) {
  // An indexed picture, a third of the bytes of RGB to compress: entry 0 is grey,
  // then for each of 51 colours from -scale to +scale its 5 steps from faded
  // towards grey to full.
  constexpr int kColours = 51, kFades = 5;
  QImage image(map.width, map.height, QImage::Format_Indexed8);
  if (image.isNull()) return image;
  QVector<QRgb> palette(1 + kColours * kFades);
  palette[0] = qRgb(int(kGrey), int(kGrey), int(kGrey));
  for (int i = 0; i < kColours; ++i) {
    const float t = float(i) / (kColours - 1) * 4.0f;  // 0 .. 4 over the stops
    const int stop = std::min(int(t), 3);
    const float f = t - stop;
    for (int fade = 1; fade <= kFades; ++fade) {
      const float weight = float(fade) / kFades;
      int rgb[3];
      for (int c = 0; c < 3; ++c) {
        const float colour = kStops[stop][c] + f * (kStops[stop + 1][c] - kStops[stop][c]);
        rgb[c] = int(std::lround(kGrey + weight * (colour - kGrey)));
      }
      palette[1 + i * kFades + fade - 1] = qRgb(rgb[0], rgb[1], rgb[2]);
    }
  }
  image.setColorTable(palette);
  const float toColour = (kColours - 1) / (2.0f * scale);
  const float toFade = kFades / kFullColourConfidence;
  for (int y = 0; y < map.height; ++y) {
    uchar* line = image.scanLine(y);
    const float* disparity = &map.disparity[size_t(y) * map.width];
    const float* confidence = &map.confidence[size_t(y) * map.width];
    for (int x = 0; x < map.width; ++x) {
      const int colour = int(std::clamp((disparity[x] + scale) * toColour + 0.5f, 0.0f, float(kColours - 1)));
      const int fade = int(std::clamp(confidence[x] * toFade + 0.5f, 0.0f, float(kFades)));
      line[x] = uchar(fade == 0 ? 0 : 1 + colour * kFades + fade - 1);
    }
  }
  return image;
}

bool writeDisparityPicture(const QString& path, const twindle::DisparityMap& map, const QString& sourceName,
                           QString* error) {
  const float scale = disparityPictureScale(map);
  QImage image = disparityPicture(map, scale);
  if (image.isNull()) {
    if (error) *error = QStringLiteral("out of memory");
    return false;
  }
  image.setText(QStringLiteral("Description"),
                QStringLiteral("Disparity between the Dual Pixel views of %1, in sensor pixels: blue -%2, green 0, "
                               "red +%2; grey where the confidence is low")
                    .arg(sourceName)
                    .arg(double(scale), 0, 'f', 1));
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    if (error) *error = file.errorString();
    return false;
  }
  QImageWriter writer(&file, "png");
  writer.setQuality(kPngQuality);
  if (!writer.write(image)) {
    if (error) *error = writer.errorString();
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}
