#include "views/disparity_picture.h"

#include "views/output_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <new>
#include <stdexcept>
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
// Fast, light compression: pictures of maps are large.
constexpr int kPngLevel = 1;
// 100 dots per inch, stated as the picture's resolution.
constexpr uint32_t kPixelsPerMetre = 3937;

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

twindle::IndexedPicture disparityPicture(const twindle::DisparityMap& map, float scale) {
  // An indexed picture, a third of the bytes of RGB to compress: entry 0 is grey,
  // then for each of 51 colours from -scale to +scale its 5 steps from faded
  // towards grey to full.
  constexpr int kColours = 51, kFades = 5;
  twindle::IndexedPicture picture;
  picture.width = map.width;
  picture.height = map.height;
  picture.indices.resize(size_t(map.width) * size_t(map.height));
  picture.palette.resize(1 + kColours * kFades);
  picture.palette[0].fill(uint8_t(kGrey));
  for (int i = 0; i < kColours; ++i) {
    const float t = float(i) / (kColours - 1) * 4.0f;  // 0 .. 4 over the stops
    const int stop = std::min(int(t), 3);
    const float f = t - stop;
    for (int fade = 1; fade <= kFades; ++fade) {
      const float weight = float(fade) / kFades;
      std::array<uint8_t, 3>& entry = picture.palette[1 + i * kFades + fade - 1];
      for (int c = 0; c < 3; ++c) {
        const float colour = kStops[stop][c] + f * (kStops[stop + 1][c] - kStops[stop][c]);
        entry[c] = uint8_t(std::lround(kGrey + weight * (colour - kGrey)));
      }
    }
  }
  const float toColour = (kColours - 1) / (2.0f * scale);
  const float toFade = kFades / kFullColourConfidence;
  for (int y = 0; y < map.height; ++y) {
    uint8_t* line = &picture.indices[size_t(y) * map.width];
    const float* disparity = &map.disparity[size_t(y) * map.width];
    const float* confidence = &map.confidence[size_t(y) * map.width];
    for (int x = 0; x < map.width; ++x) {
      const int colour = int(std::clamp((disparity[x] + scale) * toColour + 0.5f, 0.0f, float(kColours - 1)));
      const int fade = int(std::clamp(confidence[x] * toFade + 0.5f, 0.0f, float(kFades)));
      line[x] = uint8_t(fade == 0 ? 0 : 1 + colour * kFades + fade - 1);
    }
  }
  return picture;
}

bool writeDisparityPicture(const std::string& path, const twindle::DisparityMap& map, const std::string& sourceName,
                           std::string* error) {
  const float scale = disparityPictureScale(map);
  char scaleText[16];
  const auto scaleEnd =
      std::to_chars(scaleText, scaleText + sizeof scaleText, double(scale), std::chars_format::fixed, 1).ptr;
  const std::string scaleShown(scaleText, scaleEnd);
  twindle::PngSettings settings;
  settings.level = kPngLevel;
  settings.pixelsPerMetre = kPixelsPerMetre;
  settings.texts.push_back({"Description", "Disparity between the Dual Pixel views of " + sourceName +
                                               ", in sensor pixels: blue -" + scaleShown + ", green 0, red +" +
                                               scaleShown + "; grey where the confidence is low"});
  std::vector<uint8_t> png;
  try {
    png = twindle::encodeIndexedPng(disparityPicture(map, scale), settings);
  } catch (const std::bad_alloc&) {
    if (error) *error = "out of memory";
    return false;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
  twindle::OutputFile file;
  if (file.open(path) && file.write(png.data(), png.size()) && file.finish()) return true;
  if (error) *error = file.error();
  return false;
}
