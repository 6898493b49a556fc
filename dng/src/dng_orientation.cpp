/*
 * Maps between internal orientation codes 0..7 and TIFF Orientation values through kTiffOfCode.
 * For example, code 1 is TIFF 6, and any unknown input maps to the normal orientation.
 */
#include "dng/dng_orientation.h"

namespace {

// TIFF Orientation value of each internal code 0..7.
constexpr uint32 kTiffOfCode[8] = {1, 6, 3, 8, 2, 7, 4, 5};

}  // namespace

dng_orientation dng_orientation::AdobeToDNG(uint32 code) {
  return dng_orientation(code < 8 ? code : kNormal);
}

dng_orientation dng_orientation::TIFFtoDNG(uint32 tiff) {
  for (uint32 code = 0; code < 8; ++code) {
    if (kTiffOfCode[code] == tiff) return dng_orientation(code);
  }
  return Normal();
}

uint32 dng_orientation::GetTIFF() const {
  // fCode must be below 8 for this lookup.
  return kTiffOfCode[fCode];
}
