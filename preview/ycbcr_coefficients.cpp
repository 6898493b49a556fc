#include "ycbcr_coefficients.h"

#include <cmath>

YCbCr_to_RGB_coefficients YCbCr_to_RGB_coefficients::defaults() {
  YCbCr_to_RGB_coefficients c;
  c.valid = true;
  c.r_cr = 1.402f;
  c.g_cb = -0.344136f;
  c.g_cr = -0.714136f;
  c.b_cb = 1.772f;
  return c;
}

primaries get_colour_primaries(uint16_t code) {
  // {gx, gy, bx, by, rx, ry, wx, wy}
  auto make = [](float gx, float gy, float bx, float by, float rx, float ry, float wx, float wy) {
    primaries p;
    p.valid = true;
    p.gx = gx, p.gy = gy, p.bx = bx, p.by = by, p.rx = rx, p.ry = ry, p.wx = wx, p.wy = wy;
    return p;
  };
  constexpr float d65x = 0.3127f, d65y = 0.3290f;
  switch (code) {
    case 1:  // BT.709
      return make(0.300f, 0.600f, 0.150f, 0.060f, 0.640f, 0.330f, d65x, d65y);
    case 4:  // BT.470 System M, illuminant C
      return make(0.21f, 0.71f, 0.14f, 0.08f, 0.67f, 0.33f, 0.310f, 0.316f);
    case 5:  // BT.470 System B, G
      return make(0.29f, 0.60f, 0.15f, 0.06f, 0.64f, 0.33f, d65x, d65y);
    case 6:  // SMPTE 170M
    case 7:  // SMPTE 240M
      return make(0.310f, 0.595f, 0.155f, 0.070f, 0.630f, 0.340f, d65x, d65y);
    case 8:  // generic film, illuminant C
      return make(0.243f, 0.692f, 0.145f, 0.049f, 0.681f, 0.319f, 0.310f, 0.316f);
    case 9:  // BT.2020, BT.2100
      return make(0.170f, 0.797f, 0.131f, 0.046f, 0.708f, 0.292f, d65x, d65y);
    case 10:  // SMPTE ST 428-1 (CIE 1931 XYZ)
      return make(0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f / 3, 1.0f / 3);
    case 11:  // SMPTE RP 431-2 (DCI-P3)
      return make(0.265f, 0.690f, 0.150f, 0.060f, 0.680f, 0.320f, 0.314f, 0.351f);
    case 12:  // SMPTE EG 432-1 (P3 D65)
      return make(0.265f, 0.690f, 0.150f, 0.060f, 0.680f, 0.320f, d65x, d65y);
    case 22:  // EBU Tech. 3213-E
      return make(0.295f, 0.605f, 0.155f, 0.077f, 0.630f, 0.340f, d65x, d65y);
    default:
      return primaries();
  }
}

namespace {

// H.273 chromaticity-derived luma coefficients, in double precision.
std::pair<float, float> derivedKrKb(const primaries& p) {
  if (!p.valid) return {0, 0};
  const double xr = p.rx, yr = p.ry, zr = 1 - (xr + yr);
  const double xg = p.gx, yg = p.gy, zg = 1 - (xg + yg);
  const double xb = p.bx, yb = p.by, zb = 1 - (xb + yb);
  const double xw = p.wx, yw = p.wy, zw = 1 - (xw + yw);
  const double denom = yw * (xr * (yg * zb - yb * zg) + xg * (yb * zr - yr * zb) + xb * (yr * zg - yg * zr));
  if (denom == 0) return {0, 0};
  const double kr = yr * (xw * (yg * zb - yb * zg) + yw * (xb * zg - xg * zb) + zw * (xg * yb - xb * yg)) / denom;
  const double kb = yb * (xw * (yr * zg - yg * zr) + yw * (xg * zr - xr * zg) + zw * (xr * yg - xg * yr)) / denom;
  return {static_cast<float>(kr), static_cast<float>(kb)};
}

}  // namespace

std::pair<float, float> get_Kr_Kb(uint16_t matrixCoefficients, uint16_t colourPrimaries) {
  switch (matrixCoefficients) {
    case 1:
      return {0.2126f, 0.0722f};
    case 4:
      return {0.30f, 0.11f};
    case 5:
    case 6:
      return {0.299f, 0.114f};
    case 7:
      return {0.212f, 0.087f};
    case 9:
    case 10:
      return {0.2627f, 0.0593f};
    case 12:
    case 13:
      return derivedKrKb(get_colour_primaries(colourPrimaries));
    default:
      return {0, 0};
  }
}

YCbCr_to_RGB_coefficients get_YCbCr_to_RGB_coefficients(uint16_t matrixCoefficients, uint16_t colourPrimaries) {
  YCbCr_to_RGB_coefficients c;
  const auto [kr, kb] = get_Kr_Kb(matrixCoefficients, colourPrimaries);
  // Coefficients that leave no share for green (or none for red or blue)
  // cannot describe a picture.
  if (!(kr > 0 && kb > 0 && kr + kb < 1)) return c;
  c.valid = true;
  c.r_cr = 2 * (1 - kr);
  c.b_cb = 2 * (1 - kb);
  c.g_cr = 2 * kr * (1 - kr) / (kr + kb - 1);
  c.g_cb = 2 * kb * (1 - kb) / (kr + kb - 1);
  return c;
}
