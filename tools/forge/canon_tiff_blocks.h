#pragma once
// The TIFF directories Canon raw files carry, and complete little-endian TIFF
// blocks ("II*\0", IFD at 8) of them as CR3's CMT1..CMT4 boxes hold them.

#include <cstdint>
#include <vector>

#include "dng/tiff_writer.h"
#include "forge_shot.h"

namespace forge {

namespace tiff_tag {
constexpr uint16_t kImageWidth = 0x0100;
constexpr uint16_t kImageHeight = 0x0101;
constexpr uint16_t kBitsPerSample = 0x0102;
constexpr uint16_t kCompression = 0x0103;
constexpr uint16_t kPhotometric = 0x0106;
constexpr uint16_t kMake = 0x010F;
constexpr uint16_t kModel = 0x0110;
constexpr uint16_t kStripOffsets = 0x0111;
constexpr uint16_t kOrientation = 0x0112;
constexpr uint16_t kSamplesPerPixel = 0x0115;
constexpr uint16_t kRowsPerStrip = 0x0116;
constexpr uint16_t kStripByteCounts = 0x0117;
constexpr uint16_t kXResolution = 0x011A;
constexpr uint16_t kYResolution = 0x011B;
constexpr uint16_t kPlanarConfiguration = 0x011C;
constexpr uint16_t kResolutionUnit = 0x0128;
constexpr uint16_t kSoftware = 0x0131;
constexpr uint16_t kDateTime = 0x0132;
constexpr uint16_t kArtist = 0x013B;
constexpr uint16_t kCopyright = 0x8298;
constexpr uint16_t kJpegInterchangeFormat = 0x0201;
constexpr uint16_t kJpegInterchangeFormatLength = 0x0202;
constexpr uint16_t kExifIfd = 0x8769;
constexpr uint16_t kGpsIfd = 0x8825;
constexpr uint16_t kCr2Slices = 0xC640;

constexpr uint16_t kExposureTime = 0x829A;
constexpr uint16_t kFNumber = 0x829D;
constexpr uint16_t kExposureProgram = 0x8822;
constexpr uint16_t kIsoSpeed = 0x8827;
constexpr uint16_t kExifVersion = 0x9000;
constexpr uint16_t kDateTimeOriginal = 0x9003;
constexpr uint16_t kDateTimeDigitized = 0x9004;
constexpr uint16_t kExposureBias = 0x9204;
constexpr uint16_t kMeteringMode = 0x9207;
constexpr uint16_t kFlash = 0x9209;
constexpr uint16_t kFocalLength = 0x920A;
constexpr uint16_t kMakerNote = 0x927C;
constexpr uint16_t kColorSpace = 0xA001;
constexpr uint16_t kPixelXDimension = 0xA002;
constexpr uint16_t kPixelYDimension = 0xA003;
constexpr uint16_t kBodySerialNumber = 0xA431;
constexpr uint16_t kLensModel = 0xA434;

constexpr uint16_t kGpsVersionId = 0x0000;
}  // namespace tiff_tag

// IFD0's identification entries: Make, Model, Orientation, resolution, Software
// (when not empty), DateTime, and Artist and Copyright (when not empty). Image entries are the caller's.
twindle::TiffIfd makePrimaryIfd(const ForgeShot& shot);

// The EXIF IFD's entries without the maker note: exposure, aperture, ISO, the
// capture dates, focal length, colour space, picture size, serial and lens.
twindle::TiffIfd makeExifIfd(const ForgeShot& shot);

twindle::TiffIfd makeGpsIfd(const ForgeShot& shot);

// A complete TIFF block whose IFD0 is `ifd`.
std::vector<uint8_t> makeTiffBlock(const twindle::TiffIfd& ifd);

std::vector<uint8_t> makeCmt1Block(const ForgeShot& shot);  // IFD0
std::vector<uint8_t> makeCmt2Block(const ForgeShot& shot);  // EXIF IFD
std::vector<uint8_t> makeCmt3Block(const ForgeShot& shot);  // Canon maker note
std::vector<uint8_t> makeCmt4Block(const ForgeShot& shot);  // GPS IFD

}  // namespace forge
