// The small value classes of the layer: rectangles with overflow checks, EXIF
// exposure snapping, orientations, streams, hue/saturation maps.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "dng/dng_auto_ptr.h"
#include "dng/dng_exception.h"
#include "dng/dng_exif.h"
#include "dng/dng_hue_sat_map.h"
#include "dng/dng_memory_stream.h"
#include "dng/dng_orientation.h"
#include "dng/dng_rect.h"

namespace {

// The rectangles are top, left, bottom, right. The span from INT_MIN + 1 to INT_MAX overflows a
// signed 32-bit difference, so W() and H() must throw dng_error_overflow with these exact
// messages.
TEST(DngRect, ImpossibleRectanglesThrowTheOverflowMessages) {
  const dng_rect wide(0, INT_MIN + 1, 10, INT_MAX);
  try {
    wide.W();
    FAIL();
  } catch (const dng_exception& e) {
    EXPECT_EQ(e.ErrorCode(), dng_error_overflow);
    EXPECT_STREQ(e.what(), "Overflow computing rectangle width");
  }
  const dng_rect tall(INT_MIN + 1, 0, INT_MAX, 10);
  try {
    tall.H();
    FAIL();
  } catch (const dng_exception& e) {
    EXPECT_STREQ(e.what(), "Overflow computing rectangle height");
  }
  EXPECT_EQ(dng_rect(10, 10, 5, 5).W(), 0u);  // inverted: empty, not huge
  // Width is right minus left: 8352 - 128 = 8224.
  EXPECT_EQ(dng_rect(96, 128, 5586, 8352).W(), 8224u);
}

// One exposure input: the time in seconds, whether to snap it, and the numerator and denominator
// expected to be stored.
struct ExposureCase {
  double seconds;
  bool snap;
  uint32_t n, d;
};

TEST(DngExif, ExposureTimeSnapsToTheShutterSeriesAndKeepsShutterSpeedValue) {
  // Times near a standard shutter speed snap to it: 0.5/100 becomes 1/200, and 1/200 times 1.004
  // is still 1/200. Times off the series keep a fixed denominator, such as 7.5 s as 7500/1000 and
  // 0.0123 s as 12300/1000000. With snapping off, 1/203 stays exact.
  const ExposureCase cases[] = {
      {0.5 / 100, true, 1, 200},    {0.5 / 125, true, 1, 250},  {0.5 / 30, true, 1, 60},
      {0.5 / 8000, true, 1, 16000}, {0.5 * 1.0, true, 1, 2},    {0.5 * 30, true, 15, 1},
      {0.5 * 0.8, true, 4, 10},     {0.5 * 1.6, true, 8, 10},   {1.0 / 200.0 * 1.004, true, 1, 200},
      {7.5, true, 7500, 1000},      {1.0 / 203, false, 1, 203}, {0.0123, true, 12300, 1000000},
  };
  for (const ExposureCase& c : cases) {
    dng_exif x;
    x.SetExposureTime(c.seconds, c.snap);
    EXPECT_EQ(x.fExposureTime.n, c.n) << c.seconds;
    EXPECT_EQ(x.fExposureTime.d, c.d) << c.seconds;
    // The shutter speed is the APEX value -log2 of the stored rational, not of the input; for
    // example, 1/200 gives about 7.644.
    EXPECT_NEAR(x.fShutterSpeedValue.As_real64(), -std::log2(double(c.n) / c.d), 1e-6) << c.seconds;
  }
  dng_exif x;
  x.SetExposureTime(1.0 / 100);
  // A zero time invalidates both rationals instead of keeping the earlier 1/100.
  x.SetExposureTime(0.0);
  EXPECT_FALSE(x.fExposureTime.IsValid());
  EXPECT_FALSE(x.fShutterSpeedValue.IsValid());
}

TEST(DngExif, CloneIsIndependent) {
  dng_exif a;
  a.fMake = "Canon";
  a.SetExposureTime(1.0 / 100);
  // Clone returns a separate object, so changing the copy's time must leave the original's 1/100
  // in place.
  AutoPtr<dng_exif> b(a.Clone());
  b->SetExposureTime(0.5 / 100);
  EXPECT_EQ(a.fExposureTime.d, 100u);
  EXPECT_EQ(b->fExposureTime.d, 200u);
  EXPECT_EQ(b->fMake, "Canon");
}

TEST(DngDateTime, ParsesOnlyRealDates) {
  dng_date_time dt;
  // 2024 is a leap year, so 29 February is accepted and formats back unchanged.
  EXPECT_TRUE(dt.Parse("2024:02:29 23:59:59"));
  EXPECT_EQ(dt.Format(), "2024:02:29 23:59:59");
  // Rejected inputs: 29 February in a non-leap year, month 13, blank fields, hour 24, an all-zero
  // date, and a date without a time. Each failure must also leave the object invalid.
  for (const char* bad : {"2023:02:29 10:00:00", "2023:13:01 10:00:00", "    :  :     :  :  ", "2023:05:01 24:00:00",
                          "0000:00:00 00:00:00", "2023:05:01"}) {
    dng_date_time other;
    EXPECT_FALSE(other.Parse(bad)) << bad;
    EXPECT_FALSE(other.IsValid()) << bad;
  }
  dng_date_time_info info;
  info.SetOffset("+02:00");
  EXPECT_EQ(info.Offset(), "+02:00");
  // An offset without sign and two-digit hour is refused and clears the earlier "+02:00" to empty.
  info.SetOffset("2:00");
  EXPECT_EQ(info.Offset(), "");
  // Trailing spaces are trimmed from the subseconds.
  info.SetSubseconds("25  ");
  EXPECT_EQ(info.Subseconds(), "25");
}

TEST(DngOrientation, TiffValuesOfTheFourRotations) {
  // Quarter turns 0 to 3 map to TIFF orientations 1, 6, 3 and 8, and an out-of-range count yields
  // Normal.
  EXPECT_EQ(dng_orientation::AdobeToDNG(0).GetTIFF(), 1u);
  EXPECT_EQ(dng_orientation::AdobeToDNG(1).GetTIFF(), 6u);
  EXPECT_EQ(dng_orientation::AdobeToDNG(2).GetTIFF(), 3u);
  EXPECT_EQ(dng_orientation::AdobeToDNG(3).GetTIFF(), 8u);
  EXPECT_EQ(dng_orientation::AdobeToDNG(99), dng_orientation::Normal());
  for (uint32_t tiff = 1; tiff <= 8; ++tiff) EXPECT_EQ(dng_orientation::TIFFtoDNG(tiff).GetTIFF(), tiff);
}

TEST(DngStreams, MemoryStreamAcrossBlocksInBothByteOrders) {
  // A 16-byte block size spreads the 80 bytes written below over five blocks, so the reads cross
  // block boundaries.
  dng_memory_stream s(gDefaultDNGMemoryAllocator(), 16);
  s.SetBigEndian();
  // Word i is 0x01020304 times i, so the word at offset 4 is 0x01020304.
  for (uint32_t i = 0; i < 20; ++i) s.Put_uint32(0x01020304u * i);
  EXPECT_EQ(s.Length(), 80u);
  s.SetReadPosition(4);
  EXPECT_EQ(s.Get_uint32(), 0x01020304u);
  s.SetReadPosition(4);
  EXPECT_EQ(s.Get_uint8(), 1u);
  // Switching byte order affects only reads: the stored bytes stay big-endian, so the same word
  // now reads back byte-swapped.
  s.SetLittleEndian();
  s.SetReadPosition(4);
  EXPECT_EQ(s.Get_uint32(), 0x04030201u);
  AutoPtr<dng_memory_block> block(s.AsMemoryBlock(gDefaultDNGMemoryAllocator()));
  EXPECT_EQ(block->LogicalSize(), 80u);
  EXPECT_EQ(block->Buffer_uint8()[79], 0x4Cu);  // 0x01020304 * 19 = 0x1326394C, big-endian
  // Only two bytes remain from offset 78, so a four-byte read must throw dng_error_end_of_file.
  s.SetReadPosition(78);
  try {
    s.Get_uint32();
    FAIL();
  } catch (const dng_exception& e) {
    EXPECT_EQ(e.ErrorCode(), dng_error_end_of_file);
  }
}

TEST(DngHueSatMap, StoresValueOuterHueMiddleSaturationInner) {
  dng_hue_sat_map map;
  // 3 hue by 2 saturation by 2 value divisions give 12 entries.
  map.SetDivisions(3, 2, 2);
  EXPECT_EQ(map.DeltasCount(), 12u);
  dng_hue_sat_map::HSBModify m;
  m.fHueShift = 7;
  map.SetDeltaKnownWriteable(2, 1, 1, m);
  // The index is (value * hue divisions + hue) * saturation divisions + saturation. For hue 2,
  // saturation 1, value 1 that is (1*3+2)*2+1 = 11.
  EXPECT_EQ(map.Deltas()[(1 * 3 + 2) * 2 + 1].fHueShift, 7.0f);
  // Entries never set keep a saturation scale of 1.
  EXPECT_EQ(map.Deltas()[0].fSatScale, 1.0f);
  // Hue 3 is past the three hue divisions, so the write throws.
  EXPECT_THROW(map.SetDeltaKnownWriteable(3, 0, 0, m), dng_exception);
}

}  // namespace

namespace {

TEST(DngStreams, MemoryStreamFillsGapsWithZeros) {
  dng_memory_stream s(gDefaultDNGMemoryAllocator(), 8);
  s.Put_uint8(0xAA);
  // Moving the write position past the end and then writing extends the stream to 21 bytes, and
  // bytes 1 to 19 must read back as zero.
  s.SetWritePosition(20);
  s.Put_uint8(0xBB);
  std::vector<uint8_t> bytes(s.Length());
  s.CopyToMemory(bytes.data());
  std::vector<uint8_t> expected(21, 0);
  expected[0] = 0xAA;
  expected[20] = 0xBB;
  EXPECT_EQ(bytes, expected);
}

}  // namespace
