#pragma once

#include <cstddef>
#include <string>

// Colour and geometry data of one Dual Pixel body. Hue/saturation and look
// tables are (hue shift in degrees, saturation scale, value scale) triples,
// ordered by value division, then hue division, then saturation division.
struct camera_profile_t {
  std::string make;
  std::string model;  // matched as a suffix of the camera name
  int rawWidth;
  int rawHeight;
  int activeArea[4];  // top, left, bottom, right
  int cropOrigin[2];  // horizontal, vertical
  int cropSize[2];    // width, height
  int illuminant1;
  float colorMatrix1[9];
  float forwardMatrix1[9];
  int illuminant2;
  float colorMatrix2[9];
  float forwardMatrix2[9];
  int lookDivisions[3];    // hue, saturation, value
  int hueSatDivisions[3];  // hue, saturation, value
  size_t hueSat1Count;
  const double* hueSat1;
  size_t hueSat2Count;
  const double* hueSat2;
  size_t lookCount;
  const double* look;
};
