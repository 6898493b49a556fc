#pragma once
// The colour description of a preview block's "colr" box.

#include <cstdint>
#include <vector>

struct mp4_color_profile {
  int32_t profileKind = 0;       // 0 none, 1 nclx code points, 2 embedded ICC profile
  uint16_t colourPrimaries = 0;  // ITU-T H.273 codes
  uint16_t transferCharacteristics = 0;
  uint16_t matrixCoefficients = 0;
  bool fullRange = true;
  std::vector<uint8_t> iccBytes;  // when profileKind is 2

  // Resets to the defaults, then reads a colr payload: "nclx" with its three
  // codes and range flag, or "rICC"/"prof" with the profile bytes. Payloads
  // too short for their kind leave the defaults.
  void parsefrom(const uint8_t* payload, uint32_t length);
};
