#pragma once
// Image orientation. The internal code counts quarter turns clockwise (0 normal,
// 1 = 90 CW, 2 = 180, 3 = 90 CCW; +4 for the mirrored forms); the file stores
// the TIFF Orientation value (1, 6, 3, 8, ...).

#include "dng/dng_types.h"

class dng_orientation {
 public:
  enum : uint32 {
    kNormal = 0,
    kRotate90CW = 1,
    kRotate180 = 2,
    kRotate90CCW = 3,
    kMirror = 4,
    kMirror90CW = 5,
    kMirror180 = 6,
    kMirror90CCW = 7,
  };

  dng_orientation() = default;

  static dng_orientation Normal() { return dng_orientation(kNormal); }
  static dng_orientation Rotate90CW() { return dng_orientation(kRotate90CW); }
  static dng_orientation Rotate180() { return dng_orientation(kRotate180); }
  static dng_orientation Rotate90CCW() { return dng_orientation(kRotate90CCW); }
  // From the internal code 0..7; other values give Normal.
  static dng_orientation AdobeToDNG(uint32 code);
  // From a TIFF Orientation value 1..8; other values give Normal.
  static dng_orientation TIFFtoDNG(uint32 tiff);

  uint32 GetAdobe() const { return fCode; }
  // The TIFF Orientation value: 1 normal, 6 rotate 90 CW, 3 rotate 180, 8 rotate 90 CCW, ...
  uint32 GetTIFF() const;

  bool operator==(const dng_orientation& o) const { return fCode == o.fCode; }
  bool operator!=(const dng_orientation& o) const { return fCode != o.fCode; }

 private:
  explicit dng_orientation(uint32 code) : fCode(code) {}
  uint32 fCode = kNormal;
};
