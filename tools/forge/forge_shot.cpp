/*
 * Derives the settings of a forged shot from a body's geometry: the frame-synthesis options that
 * mirror the shot's geometry and levels, the maker-note orientation byte for an EXIF orientation,
 * and a default shot at a full or reduced raw size. For that default shot, the sensor area, the
 * 3:2 crop and the temperature table are computed here.
 */
#include "forge_shot.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace forge {

FrameSynthOptions frameSynthOptionsFor(const ForgeShot& shot, int frameCount, uint64_t seed, FrameScene scene) {
  FrameSynthOptions synth;
  synth.width = shot.rawWidth;
  synth.height = shot.rawHeight;
  synth.visibleLeft = shot.sensorArea.left;
  synth.visibleTop = shot.sensorArea.top;
  synth.visibleWidth = shot.sensorArea.width();
  synth.visibleHeight = shot.sensorArea.height();
  // Synthesis uses the specular white, not the normal white, as its clipping level, at a fixed
  // 14-bit depth.
  synth.bitDepth = 14;
  synth.blacks = shot.blacks;
  synth.whiteLevel = shot.specularWhite;
  synth.frameCount = frameCount;
  synth.seed = seed;
  synth.scene = scene;
  return synth;
}

uint8_t cameraInfoOrientationFor(uint16_t exifOrientation) {
  switch (exifOrientation) {
    case 6:
      return 1;
    case 8:
      return 2;
    default:
      return 0;  // the byte has no code for 180 degrees
  }
}

namespace {

// Rounds to the nearest even integer by rounding half the value: 135 gives 67.5, which rounds to
// 68, so the result is 136.
int evenRound(double v) {
  return 2 * static_cast<int>(std::lround(v / 2.0));
}

std::array<ForgeColorTemperatureRecord, 15> makeTemperatureTable() {
  // Warmer light needs more red gain and less blue gain: the responses fall for
  // red and rise for blue as the temperature climbs.
  std::array<ForgeColorTemperatureRecord, 15> table{};
  for (int i = 0; i < 15; ++i) {
    const double t = 2500.0 + i * 500.0;
    // x runs from 0 at 2500 to 1 at 9500, so the red response falls from 820 to 400 and the blue
    // response rises from 380 to 900.
    const double x = (t - 2500.0) / 7000.0;
    table[i].temperature = static_cast<uint16_t>(t);
    table[i].redResponse = static_cast<uint16_t>(std::lround(820.0 - 420.0 * x));
    table[i].blueResponse = static_cast<uint16_t>(std::lround(380.0 + 520.0 * x));
  }
  return table;
}

}  // namespace

ForgeShot makeDefaultShot(const std::string& make, const std::string& model, uint32_t canonModelId,
                          const ForgeBodyGeometry& body, int rawWidth, int rawHeight) {
  if (rawWidth < 64 || rawHeight < 32 || rawWidth > 65535 || rawHeight > 65535 || rawWidth % 2 != 0 ||
      rawHeight % 2 != 0)
    throw std::invalid_argument("raw size must be even, at least 64 x 32 and at most 65535 x 65535");
  ForgeShot shot;
  shot.make = make;
  shot.model = model;
  shot.canonModelId = canonModelId;
  shot.rawWidth = rawWidth;
  shot.rawHeight = rawHeight;
  shot.temperatureTable = makeTemperatureTable();

  int left = body.visibleLeft;
  int top = body.visibleTop;
  if (rawWidth != body.rawWidth || rawHeight != body.rawHeight) {
    left = std::max(8, evenRound(double(body.visibleLeft) * rawWidth / body.rawWidth));
    top = std::max(4, evenRound(double(body.visibleTop) * rawHeight / body.rawHeight));
  }
  shot.sensorArea = {left, top, rawWidth - 1, rawHeight - 1};

  // The recorded picture is 3:2, centred in the visible area on even offsets.
  const int visibleWidth = shot.sensorArea.width();
  const int visibleHeight = shot.sensorArea.height();
  // The width is made a multiple of 6, so its 3:2 height is a multiple of 4. If that height is too
  // tall, the height is cut to a multiple of 4 instead, which keeps the derived width a multiple
  // of 6.
  int cropWidth = visibleWidth - visibleWidth % 6;
  int cropHeight = cropWidth / 3 * 2;
  if (cropHeight > visibleHeight) {
    cropHeight = visibleHeight - visibleHeight % 4;
    cropWidth = cropHeight / 2 * 3;
  }
  const int blockWidth = visibleWidth / 96 * 96;
  if (rawWidth == body.rawWidth && rawHeight == body.rawHeight && blockWidth / 3 * 2 <= visibleHeight) {
    // Full size: the body's own crop, a whole number of 32-pixel blocks.
    cropWidth = blockWidth;
    cropHeight = blockWidth / 3 * 2;
  }
  shot.cropWidth = static_cast<uint32_t>(cropWidth);
  shot.cropHeight = static_cast<uint32_t>(cropHeight);
  // Each offset is half the spare margin, floored to an even number. A 6880 x 4544 body with
  // offsets 136 and 42 has a 6744 x 4502 visible area and a 6720 x 4480 crop, giving offsets 12
  // and 10.
  shot.cropLeft = static_cast<uint32_t>((visibleWidth - cropWidth) / 4 * 2);
  shot.cropTop = static_cast<uint32_t>((visibleHeight - cropHeight) / 4 * 2);
  return shot;
}

}  // namespace forge
