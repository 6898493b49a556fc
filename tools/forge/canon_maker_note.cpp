/*
 * Builds the Canon maker-note IFD from a ForgeShot. Small helpers turn exposure values into
 * Canon's logarithmic word units and pack the ShotInfo and SensorInfo word arrays, and
 * makeCameraInfo lays out the fixed-size CameraInfo block. makeCanonMakerNote then gathers these,
 * the ColorData record and a few scalar entries into one TiffIfd. Each word record stores its own
 * byte length in word 0.
 */
#include "canon_maker_note.h"

#include <cmath>

#include "byte_append.h"
#include "canon_color_data.h"

namespace forge {

namespace {

// A zero denominator gives 0.0 instead of dividing by zero.
double ratio(const twindle::TiffRational& r) {
  return r.denominator == 0 ? 0.0 : double(r.numerator) / r.denominator;
}

// Rounds unitsPerStop * log2(value) to the nearest integer, and narrows it through int16 so a
// negative result keeps its two's-complement bits in the word. For f/2.8 at 64 units per stop:
// log2(2.8) = 1.485, times 64 gives 95.06, so the word is 95. For 1/125 s at 32 units: log2(125) *
// 32 = 222.9, so the word is 223. Values of zero or below give 0.
uint16_t logUnits(double value, double unitsPerStop) {
  if (value <= 0) return 0;
  return static_cast<uint16_t>(static_cast<int16_t>(std::lround(unitsPerStop * std::log2(value))));
}

std::vector<uint16_t> makeShotInfo(const ForgeShot& shot) {
  // Thirty-four zeroed words; any field not set below stays 0. For ISO 400, words[2] = round(32 *
  // log2(128)) = 224, and 100 * 2^(224/32 - 5) gives back 400.
  std::vector<uint16_t> words(34, 0);
  // Byte length of the record: 34 words make 68.
  words[0] = static_cast<uint16_t>(words.size() * 2);
  // ISO is 100 * 2^((auto + base) / 32 - 5); the automatic part stays 0.
  words[2] = logUnits(shot.iso / 100.0 * 32.0, 32.0);
  words[4] = logUnits(ratio(shot.fNumber), 64.0);             // target aperture
  words[5] = logUnits(1.0 / ratio(shot.exposureTime), 32.0);  // target exposure time
  words[7] = 0;                                               // white balance: Auto
  // The actual aperture and exposure repeat the targets.
  words[21] = words[4];                                       // aperture
  words[22] = words[5];                                       // exposure time
  return words;
}

std::vector<uint16_t> makeSensorInfo(const ForgeShot& shot) {
  const ForgeRect& area = shot.sensorArea;
  std::vector<uint16_t> words(17, 0);
  words[0] = static_cast<uint16_t>(words.size() * 2);
  words[1] = static_cast<uint16_t>(shot.rawWidth);
  words[2] = static_cast<uint16_t>(shot.rawHeight);
  words[5] = static_cast<uint16_t>(area.left);
  words[6] = static_cast<uint16_t>(area.top);
  words[7] = static_cast<uint16_t>(area.right);
  words[8] = static_cast<uint16_t>(area.bottom);
  // The masked columns left of the picture, over its rows.
  words[9] = 0;
  words[10] = static_cast<uint16_t>(area.top);
  // The masked area ends one column before the picture's left edge, so left 136 gives columns
  // 0..135. A picture starting at column 0 gives 0 here rather than -1.
  words[11] = static_cast<uint16_t>(area.left > 0 ? area.left - 1 : 0);
  words[12] = static_cast<uint16_t>(area.bottom);
  return words;
}

}  // namespace

std::vector<uint8_t> makeCameraInfo(const ForgeShot& shot) {
  std::vector<uint8_t> block(kCameraInfoSize, 0);
  // Both marker words and the 32-bit record are stored little-endian. The orientation record at
  // 0x120 lies after the 0xBBBB marker at 0x100, so a search starting at the marker reaches it.
  twindle::storeLe16(&block[0], 0xAAAA);
  twindle::storeLe16(&block[kCameraInfoMarkerOffset], 0xBBBB);
  twindle::storeLe32(&block[kCameraInfoOrientationRecordOffset], 0x101);
  // The orientation byte sits directly after the 32-bit 0x101.
  block[kCameraInfoOrientationRecordOffset + 4] = shot.cameraInfoOrientation;
  return block;
}

twindle::TiffIfd makeCanonMakerNote(const ForgeShot& shot) {
  twindle::TiffIfd note;
  note.setShorts(canon_tag::kShotInfo, makeShotInfo(shot));
  note.setAscii(canon_tag::kFirmware, shot.firmware);
  note.setLong(canon_tag::kSerialNumber, shot.bodySerial);
  // The model number follows the CameraInfo so that readers holding the block
  // back until they know the model can then interpret it.
  note.setUndefined(canon_tag::kCameraInfo, makeCameraInfo(shot));
  note.setLong(canon_tag::kModelId, shot.canonModelId);
  if (!shot.lensModel.empty()) note.setAscii(canon_tag::kLensModel, shot.lensModel);
  // Five longs in this order: aspect code, crop width, crop height, crop left, crop top.
  note.setLongs(canon_tag::kAspectInfo,
                {shot.aspectCode, shot.cropWidth, shot.cropHeight, shot.cropLeft, shot.cropTop});
  note.setShorts(canon_tag::kSensorInfo, makeSensorInfo(shot));
  note.setShorts(canon_tag::kColorData, makeColorData(shot));
  return note;
}

}  // namespace forge
