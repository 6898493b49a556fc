/*
 * Renders a disparity map as a colour PNG. The colour scale is the 99th percentile of the
 * confident magnitudes, rounded up to half a pixel. Each sample is blended along a five-stop ramp
 * and faded to grey by its confidence. The picture is written through a save file, so a failed
 * write leaves the target untouched.
 */
#include "disparity_picture.h"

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
// The grey that each channel fades toward as confidence drops.
constexpr float kGrey = 128.0f;
// Confidence from which a sample shows its full colour; below it fades to grey.
constexpr float kFullColourConfidence = 0.5f;
// Picture-writer quality: fast, light compression (pictures of maps are large).
constexpr int kPngQuality = 80;

}  // namespace

float disparityPictureScale(const twindle::DisparityMap& map) {
  std::vector<float> magnitudes;
  for (size_t i = 0; i < map.disparity.size(); ++i)
    if (map.confidence[i] >= kFullColourConfidence) magnitudes.push_back(std::abs(map.disparity[i]));
  if (magnitudes.empty()) return 1.0f;
  // Index of the 99th percentile, kept below the size: 50 magnitudes give k = 49 and 200 give 198.
  const size_t k = std::min(magnitudes.size() - 1, magnitudes.size() * 99 / 100);
  std::nth_element(magnitudes.begin(), magnitudes.begin() + k, magnitudes.end());
  // Rounds up to the next half pixel, with a floor of 1: 1.2 gives 1.5 and 0.3 gives 1.
  return std::max(1.0f, std::ceil(magnitudes[k] * 2.0f) / 2.0f);
}

QImage disparityPicture(const twindle::DisparityMap& map, float scale) {
  QImage image(map.width, map.height, QImage::Format_RGB888);
  // A null image, for instance when memory runs out, is returned for the caller to test.
  if (image.isNull()) return image;
  for (int y = 0; y < map.height; ++y) {
    uchar* line = image.scanLine(y);
    for (int x = 0; x < map.width; ++x) {
      const float t = std::clamp(map.disparityAt(y, x) / scale, -1.0f, 1.0f) * 2.0f + 2.0f;  // 0 .. 4
      // At t = 4 the stop is capped at 3 with f = 1, so stop + 1 stays within the five colours and
      // the last colour is used.
      const int stop = std::min(int(t), 3);
      const float f = t - stop;
      // Confidence 0.25 gives weight 0.5, halfway from grey to the ramp colour.
      const float weight = std::clamp(map.confidenceAt(y, x) / kFullColourConfidence, 0.0f, 1.0f);
      for (int c = 0; c < 3; ++c) {
        const float colour = kStops[stop][c] + f * (kStops[stop + 1][c] - kStops[stop][c]);
        line[3 * x + c] = uchar(std::lround(kGrey + weight * (colour - kGrey)));
      }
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
    // Drops the temporary output and leaves any file already at path as it was.
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}
