/*
 * Feeds byte buffers to dng_info::Parse through a local helper and checks the EXIF that comes out.
 * The inputs are a forged CR2, a hand-built big-endian TIFF whose IFD0 points to EXIF and GPS
 * sub-IFDs, that same TIFF with an out-of-range EXIF pointer, and inputs that are not TIFF at all.
 * Each parse builds its own host, stream and info and returns the EXIF by value, so the tests
 * share no state.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dng/dng_exception.h"
#include "dng/dng_info.h"
#include "dng/dng_stream.h"
#include "forge/cr2_writer.h"

namespace {

// Any dng_exception thrown by Parse leaves this helper unchanged, and the refusal test below
// relies on catching it from here.
dng_exif parse(const std::vector<uint8_t>& bytes) {
  dng_host host;
  dng_stream stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
  dng_info info;
  info.Parse(host, stream);
  return *info.fExif;
}

TEST(DngInfo, ReadsTheExifOfAForgedCr2) {
  forge::Cr2ForgeOptions options;
  options.width = 512;
  options.height = 256;
  options.writeTruth = false;
  std::vector<uint8_t> bytes;
  // result.shot holds the values the forge encoded into the bytes, and the expectations below use
  // them as the reference.
  const forge::Cr2ForgeResult result = forge::buildCr2(options, bytes);
  const dng_exif x = parse(bytes);
  EXPECT_EQ(x.fMake, "Canon");
  EXPECT_EQ(x.fModel, result.shot.model);
  // The original date and the modification date are both expected to equal the single shot date,
  // each formatted back to a string.
  EXPECT_EQ(x.fDateTimeOriginal.DateTime().Format(), result.shot.dateTime);
  EXPECT_EQ(x.fDateTime.DateTime().Format(), result.shot.dateTime);
  EXPECT_EQ(x.fExposureTime.n, result.shot.exposureTime.numerator);
  EXPECT_EQ(x.fExposureTime.d, result.shot.exposureTime.denominator);
  // The F-number is compared as a real rather than as n and d, so any rational equal to 5.6
  // passes.
  EXPECT_DOUBLE_EQ(x.fFNumber.As_real64(), 5.6);
  EXPECT_EQ(x.fISOSpeedRatings[0], result.shot.iso);
  EXPECT_EQ(x.fCameraSerialNumber, std::to_string(result.shot.bodySerial));
  EXPECT_EQ(x.fLensName, result.shot.lensModel);
}

// A big-endian TIFF: IFD0 with Make and the EXIF and GPS pointers.
std::vector<uint8_t> bigEndianTiff(uint32_t exifPointer) {
  // 'MM' selects big-endian byte order and 42 is the TIFF magic number. The last four bytes place
  // IFD0 at offset 8, directly after the header.
  std::vector<uint8_t> b = {'M', 'M', 0, 42, 0, 0, 0, 8};
  // Both appenders write the most significant byte first to match the MM header, and u32 is two
  // u16 calls with the high half first.
  auto u16 = [&](uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  };
  auto u32 = [&](uint32_t v) {
    u16(v >> 16);
    u16(v & 0xFFFF);
  };
  // IFD0 at 8: 3 entries -> ends at 8 + 2 + 36 + 4 = 50
  u16(3);
  // Make is type 2 (ASCII) with count 4, so 'ABC' and its NUL fill the 4-byte value field inline
  // and no offset is needed.
  u16(0x010F), u16(2), u32(4), b.insert(b.end(), {'A', 'B', 'C', 0});
  // EXIF IFD pointer as a LONG: the tests pass 50, where the EXIF IFD below starts, or an offset
  // far past the end.
  u16(0x8769), u16(4), u32(1), u32(exifPointer);
  u16(0x8825), u16(4), u32(1), u32(68);
  u32(0);
  // EXIF IFD at 50: ISO 3200 -> ends at 50 + 2 + 12 + 4 = 68
  u16(1);
  // ISO as SHORT count 1: the value takes the first two bytes of the field and the trailing zero
  // pads it to four.
  u16(0x8827), u16(3), u32(1), u16(3200), u16(0);
  u32(0);
  // GPS IFD at 68: altitude 35/2 (value at 86)
  u16(1);
  // GPSAltitude is type 5 (RATIONAL), whose eight bytes do not fit inline. The entry therefore
  // holds offset 86 = 68 + 2 + 12 + 4, where numerator and denominator are appended after the
  // terminator.
  u16(0x0006), u16(5), u32(1), u32(86);
  u32(0);
  // 35/2 = 17.5, the altitude the test expects; the buffer ends at 94 bytes.
  u32(35), u32(2);
  return b;
}

TEST(DngInfo, ReadsBigEndianExifAndGps) {
  const dng_exif x = parse(bigEndianTiff(50));
  EXPECT_EQ(x.fMake, "ABC");
  EXPECT_EQ(x.fISOSpeedRatings[0], 3200u);
  EXPECT_DOUBLE_EQ(x.fGPSAltitude.As_real64(), 17.5);
}

TEST(DngInfo, BrokenExifPointerKeepsIfd0) {
  // 0x7FFFFFF0 lies far past the 94-byte buffer. Parsing must still succeed, keeping Make from
  // IFD0 while ISO stays at 0.
  const dng_exif x = parse(bigEndianTiff(0x7FFFFFF0));
  EXPECT_EQ(x.fMake, "ABC");
  EXPECT_EQ(x.fISOSpeedRatings[0], 0u);
}

TEST(DngInfo, RefusesWhatIsNotTiff) {
  // The cases are: no bytes, a header cut short, an unknown byte-order mark, a wrong magic number,
  // an IFD0 offset past the end, and an entry count with no entries behind it. Each must throw
  // dng_error_bad_format, and any return counts as a failure.
  const std::vector<std::vector<uint8_t>> inputs = {
      {},
      {'I', 'I', 42, 0},
      {'X', 'X', 42, 0, 8, 0, 0, 0},
      {'I', 'I', 43, 0, 8, 0, 0, 0},
      {'I', 'I', 42, 0, 0xF0, 0, 0, 0},           // IFD0 outside the data
      {'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xFF},  // 65535 entries announced, none there
  };
  for (const auto& bytes : inputs) {
    try {
      parse(bytes);
      ADD_FAILURE() << "parsed " << bytes.size() << " bytes";
    } catch (const dng_exception& e) {
      EXPECT_EQ(e.ErrorCode(), dng_error_bad_format);
    }
  }
}

}  // namespace
