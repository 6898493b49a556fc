#pragma once
// Canon's ColorData record (maker-note tag 0x4001): white-balance levels,
// presets, the colour-temperature table, channel blacks and white levels, at
// offsets that depend on the record's version (chosen by its length in words).

#include <cstdint>
#include <vector>

#include "forge_shot.h"

namespace forge {

struct ColorDataLayout {
  int version = 0;
  int words = 0;   // the record length that selects the version
  int asShot = 0;  // byte offsets from the record's start
  int presets = 0;
  int temperatureTable = 0;
  int black = 0;
  int white = 0;
  int secondBlack = 0;
  int flashGap = 0;  // bytes between the Fluorescent and the Flash preset
};

// Layouts the forge writes: versions 9, 10 and 12, and 11 for sub-versions 65 and
// 66. Throws std::invalid_argument for others.
ColorDataLayout colorDataLayout(int version, uint16_t subVersion);

// The record as 16-bit words, for the shot's colour-data version.
std::vector<uint16_t> makeColorData(const ForgeShot& shot);

}  // namespace forge
