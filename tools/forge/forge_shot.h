#pragma once
// Everything a forged raw file says about its shot: identification, capture data,
// levels, white balance and geometry. The CR2 and CR3 writers put these values
// into their TIFF blocks and maker notes, and the truth files repeat them.

#include <array>
#include <cstdint>
#include <string>

#include "dng/tiff_writer.h"
#include "frame_synth.h"

namespace forge {

// A rectangle with inclusive borders, as Canon's sensor information states it.
struct ForgeRect {
  int left = 0;
  int top = 0;
  int right = -1;
  int bottom = -1;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

// One white-balance preset of the colour data: channel levels R, G, G2, B and
// the preset's colour temperature.
struct ForgeWbLevels {
  std::array<uint16_t, 4> rggb{};
  uint16_t temperature = 0;
};

// One record of the colour data's temperature table.
struct ForgeColorTemperatureRecord {
  uint16_t temperature = 0;
  uint16_t redResponse = 0;  // the as-shot multiplier is 1024 / this
  uint16_t blueResponse = 0;
};

struct ForgeShot {
  std::string make = "Canon";
  std::string model = "Canon EOS 5D Mark IV";
  uint32_t canonModelId = 0x80000349;
  uint32_t bodySerial = 3120450012u;  // maker-note number; EXIF 0xA431 is its decimal text
  std::string firmware = "Firmware Version 1.1.2";
  std::string software = "1.1.2";
  std::string lensModel = "EF24-70mm f/2.8L II USM";
  std::string dateTime = "2023:05:01 10:20:30";  // DateTime, DateTimeOriginal, DateTimeDigitized
  std::string artist;                            // IFD0 Artist and Copyright; empty ones are not written
  std::string copyright;

  twindle::TiffRational exposureTime{1, 125};
  twindle::TiffRational fNumber{56, 10};
  twindle::TiffRational focalLength{50, 1};
  uint16_t iso = 400;

  uint16_t orientation = 1;           // EXIF 1, 3, 6 or 8
  uint8_t cameraInfoOrientation = 0;  // Canon CameraInfo byte: 0 none, 1 rotated 90 CW, 2 rotated 270 CW

  std::array<uint16_t, 4> blacks{2046, 2048, 2049, 2051};  // R, G, G2, B on a 14-bit scale
  uint16_t normalWhite = 13432;
  uint16_t specularWhite = 15823;

  ForgeWbLevels asShot{{2133, 1024, 1024, 1607}, 5200};
  // Daylight, Shade, Cloudy, Tungsten, white Fluorescent, Flash.
  std::array<ForgeWbLevels, 6> wbPresets{{
      {{2070, 1024, 1024, 1590}, 5200},
      {{2410, 1024, 1024, 1340}, 7000},
      {{2245, 1024, 1024, 1450}, 6000},
      {{1430, 1024, 1024, 2480}, 3200},
      {{1800, 1024, 1024, 2190}, 4000},
      {{2230, 1024, 1024, 1460}, 6100},
  }};
  std::array<ForgeColorTemperatureRecord, 15> temperatureTable{};  // filled by makeDefaultShot

  int colorDataVersion = 9;  // 9, 10, 11 (sub-versions 65 and 66) or 12
  uint16_t colorDataSubVersion = 10;

  int rawWidth = 6880;
  int rawHeight = 4544;
  ForgeRect sensorArea{136, 42, 6879, 4543};  // maker-note tag 0xE0; the visible area
  // Maker-note tag 0x9A: aspect code (0 = 3:2) and the crop relative to the sensor area.
  uint32_t aspectCode = 0;
  uint32_t cropWidth = 6720;
  uint32_t cropHeight = 4480;
  uint32_t cropLeft = 12;
  uint32_t cropTop = 10;
};

// The maker-note orientation byte that goes with an EXIF orientation.
uint8_t cameraInfoOrientationFor(uint16_t exifOrientation);

// The synthesis settings of a shot's raw frames: its geometry, visible area and
// levels on the 14-bit scale, with the caller's frame count, seed and scene.
FrameSynthOptions frameSynthOptionsFor(const ForgeShot& shot, int frameCount, uint64_t seed, FrameScene scene);

// A body's full raw size and the offsets of its visible area.
struct ForgeBodyGeometry {
  int rawWidth = 0;
  int rawHeight = 0;
  int visibleLeft = 0;
  int visibleTop = 0;
};

// A shot of a body at the given raw size (the full size or a reduced one): the
// visible area keeps the body's masked borders scaled to the size (even offsets,
// at least 8 columns and 4 rows), the aspect crop is a centred 3:2 rectangle
// inside it, and the temperature table is filled. Throws std::invalid_argument
// for sizes too small to hold borders and a picture.
ForgeShot makeDefaultShot(const std::string& make, const std::string& model, uint32_t canonModelId,
                          const ForgeBodyGeometry& body, int rawWidth, int rawHeight);

}  // namespace forge
