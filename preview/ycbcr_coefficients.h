#pragma once
// ITU-T H.273 tables for turning Y'CbCr into R'G'B': luma coefficients per
// matrix code and the chromaticities of the colour-primaries codes.

#include <cstdint>
#include <utility>

struct primaries {
  bool valid = false;
  float gx = 0, gy = 0, bx = 0, by = 0, rx = 0, ry = 0, wx = 0, wy = 0;
};

struct YCbCr_to_RGB_coefficients {
  bool valid = false;
  float r_cr = 0, g_cb = 0, g_cr = 0, b_cb = 0;
  // BT.601, the coefficients used when a picture describes none.
  static YCbCr_to_RGB_coefficients defaults();
};

// Chromaticities of H.273 colour_primaries codes 1, 4..12 and 22; other codes
// give an invalid record.
primaries get_colour_primaries(uint16_t code);

// (Kr, Kb) of an H.273 matrix_coefficients code; codes 12 and 13 derive them
// from the colour primaries. (0, 0) when the codes define none.
std::pair<float, float> get_Kr_Kb(uint16_t matrixCoefficients, uint16_t colourPrimaries);

// The conversion factors for (Kr, Kb) of the two codes; invalid when there are none.
YCbCr_to_RGB_coefficients get_YCbCr_to_RGB_coefficients(uint16_t matrixCoefficients, uint16_t colourPrimaries);
