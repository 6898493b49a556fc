#pragma once
// The Canon maker note: a plain IFD (no header) whose offsets count from the
// start of the enclosing TIFF structure. It carries the shot information, the
// serial and model numbers, the CameraInfo block with the orientation byte, the
// aspect crop, the sensor geometry and the ColorData record.

#include <cstdint>
#include <vector>

#include "dng/tiff_writer.h"
#include "forge_shot.h"

namespace forge {

namespace canon_tag {
constexpr uint16_t kShotInfo = 0x0004;
constexpr uint16_t kFirmware = 0x0007;
constexpr uint16_t kSerialNumber = 0x000C;
constexpr uint16_t kCameraInfo = 0x000D;
constexpr uint16_t kModelId = 0x0010;
constexpr uint16_t kLensModel = 0x0095;
constexpr uint16_t kAspectInfo = 0x009A;
constexpr uint16_t kSensorInfo = 0x00E0;
constexpr uint16_t kColorData = 0x4001;
}  // namespace canon_tag

// Byte offsets inside the CameraInfo block of recent bodies: it starts with the
// word 0xAAAA; the 0xBBBB word marks where the search for the orientation record
// (the 32-bit value 0x101, then the orientation byte) begins.
constexpr size_t kCameraInfoSize = 1536;
constexpr size_t kCameraInfoMarkerOffset = 0x100;
constexpr size_t kCameraInfoOrientationRecordOffset = 0x120;

std::vector<uint8_t> makeCameraInfo(const ForgeShot& shot);

twindle::TiffIfd makeCanonMakerNote(const ForgeShot& shot);

}  // namespace forge
