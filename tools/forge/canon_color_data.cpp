#include "canon_color_data.h"

#include <stdexcept>
#include <string>

namespace forge {

ColorDataLayout colorDataLayout(int version, uint16_t subVersion) {
  switch (version) {
    case 9:
      return {9, 1816, 0x8E, 0x110, 0x214, 0x630, 0x638, 0x292, 12};
    case 10:
      return {10, 1770, 0xAA, 0x12C, 0x230, 0x64C, 0x654, 0x2AE, 12};
    case 11:
      if (subVersion == 65 || subVersion == 66) return {11, 3778, 0xD2, 0xDC, 0x280, 0x520, 0x528, 0x2FE, 2};
      break;
    case 12:
      return {12, 1890, 0xD2, 0xDC, 0x280, 0x520, 0x528, 0x2FE, 12};
    default:
      break;
  }
  throw std::invalid_argument("the forge writes ColorData versions 9, 10, 12 and 11 with sub-version 65 or 66, not " +
                              std::to_string(version) + " sub-version " + std::to_string(subVersion));
}

namespace {

void putRggb(std::vector<uint16_t>& words, int byteOffset, const std::array<uint16_t, 4>& rggb) {
  for (int i = 0; i < 4; ++i) words[byteOffset / 2 + i] = rggb[i];
}

}  // namespace

std::vector<uint16_t> makeColorData(const ForgeShot& shot) {
  const ColorDataLayout layout = colorDataLayout(shot.colorDataVersion, shot.colorDataSubVersion);
  std::vector<uint16_t> words(layout.words, 0);
  words[0] = shot.colorDataSubVersion;

  // As shot, its temperature, then the Auto and the Measured levels (both the
  // as-shot levels here) with one unused word between them.
  int at = layout.asShot;
  putRggb(words, at, shot.asShot.rggb);
  words[(at + 8) / 2] = shot.asShot.temperature;
  putRggb(words, at + 10, shot.asShot.rggb);
  putRggb(words, at + 20, shot.asShot.rggb);

  // Presets follow; in the layouts where they start inside the as-shot record
  // (versions 11 and 12), they take the place of its later words.
  at = layout.presets;
  for (int i = 0; i < 6; ++i) {
    if (i == 5) at += layout.flashGap - 2;
    putRggb(words, at, shot.wbPresets[i].rggb);
    words[(at + 8) / 2] = shot.wbPresets[i].temperature;
    at += 10;
  }

  at = layout.temperatureTable;
  for (const ForgeColorTemperatureRecord& record : shot.temperatureTable) {
    words[at / 2] = 0;
    words[at / 2 + 1] = record.redResponse;
    words[at / 2 + 2] = record.blueResponse;
    words[at / 2 + 3] = record.temperature;
    at += 8;
  }

  putRggb(words, layout.black, shot.blacks);
  putRggb(words, layout.secondBlack, shot.blacks);
  words[layout.white / 2] = shot.normalWhite;
  words[layout.white / 2 + 1] = shot.specularWhite;
  return words;
}

}  // namespace forge
