// The CRX bit reader and line decoders on hand-made bit strings: escapes,
// windows of the file, zero runs that reach the end of a band, run mode at
// line ends, width-1 bands and the near-lossless (rounded) coders.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "decoders/crx_bitstream.h"
#include "decoders/crx_line_decoder.h"
#include "decoders/crx_quant.h"
#include "sensa/sensa_datastream.h"
#include "sensa/sensa_errors.h"

namespace {

// "1 0000 01" style strings (blanks ignored) to bytes, padded with zero bits.
std::vector<uint8_t> bitString(const std::string& text) {
  std::vector<uint8_t> bytes;
  int count = 0;
  for (char ch : text) {
    if (ch != '0' && ch != '1') continue;
    if (count % 8 == 0) bytes.push_back(0);
    if (ch == '1') bytes.back() |= uint8_t(0x80 >> (count % 8));
    ++count;
  }
  return bytes;
}

std::string zeros(int n) {
  return std::string(size_t(n), '0');
}

// A band of `cols` x `rows` over `bytes`, with its own line buffers.
struct TestBand {
  std::vector<uint8_t> data;
  std::vector<int32_t> store, kStore, out;
  CrxBandParam param;

  TestBand(const std::vector<uint8_t>& bytes, int cols, int rows, bool partial, int roundingMask = 0)
      : data(bytes), store(2 * size_t(cols + 2), 0), kStore(size_t(cols), 0), out(size_t(cols), 0) {
    param.cols = cols;
    param.rows = rows;
    param.partialCoding = partial;
    param.roundingMask = roundingMask;
    param.lineStore = store.data();
    param.kStore = partial ? nullptr : kStore.data();
    param.bitStream.openMemory(data.data(), data.size());
  }
  int next() { return crxDecodeLine(&param, out.data()); }
};

TEST(CrxBitstream, RiceCodesEscapeAtTheLimitEvenWhenThePrefixRunsLonger) {
  // 41 zeros: escape to a 21-bit literal; 44 zeros: still the escape path (the
  // count stops at the limit); 3 zeros with k = 2: (3 << 2) | 0b10.
  const std::string literal = "000000000000000101101";  // 45
  std::vector<uint8_t> bytes = bitString(zeros(41) + "1" + literal + zeros(44) + "1" + literal + "0001 10");
  CrxBitstream bs;
  bs.openMemory(bytes.data(), bytes.size());
  EXPECT_EQ((crxRiceCode<41, 21>(bs, 0)), 45u);
  EXPECT_EQ((crxRiceCode<41, 21>(bs, 5)), 45u);
  EXPECT_EQ((crxRiceCode<41, 21>(bs, 2)), 14u);
  EXPECT_FALSE(bs.exhausted);

  // Quantisation parameters escape after 23 zeros to 8 bits.
  bytes = bitString(zeros(23) + "1 11111110" + "01 1");
  bs.openMemory(bytes.data(), bytes.size());
  EXPECT_EQ(crxReadQP(bs, 0), 254u);
  EXPECT_EQ(crxReadQP(bs, 1), 3u);
}

TEST(CrxBitstream, AZeroRunToTheEndOfTheBandEndsQuickly) {
  // An all-zero band, long enough to need several file windows.
  std::vector<uint8_t> file(3 * kCrxWindowBytes + 100, 0);
  Sensa_buffer_datastream stream(file.data(), file.size());
  std::vector<uint8_t> window(kCrxWindowBytes);
  CrxBitstream bs;
  bs.open(&stream, window.data(), 50, int64_t(file.size()) - 50);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(bs.zeros(41), 41u);
  EXPECT_TRUE(bs.exhausted);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  // A band of zeros fails its first line instead of decoding garbage.
  TestBand band(std::vector<uint8_t>(64, 0), 16, 4, true);
  EXPECT_EQ(band.next(), -1);
}

TEST(CrxBitstream, ReadsAcrossFileWindowsAndFailsWhereTheFileEnds) {
  // Bytes 0, 1, 2 ... from offset 10: 16-bit reads see each pair in order,
  // across the 64 KiB window boundaries.
  std::vector<uint8_t> file(10 + 2 * kCrxWindowBytes + 6);
  for (size_t i = 10; i < file.size(); ++i) file[i] = uint8_t(i - 10);
  Sensa_buffer_datastream stream(file.data(), file.size());
  std::vector<uint8_t> window(kCrxWindowBytes);
  CrxBitstream bs;
  bs.open(&stream, window.data(), 10, int64_t(file.size()) - 10);
  bool inOrder = true;
  for (size_t i = 0; i + 1 < file.size() - 10; i += 2)
    inOrder = inOrder && bs.bits(16) == ((uint32_t(uint8_t(i)) << 8) | uint8_t(i + 1));
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(bs.bits(8), 0u);  // past the band: zero bits

  // A band said to continue past the end of the file: the read that yields
  // nothing is an end-of-input failure.
  CrxBitstream beyond;
  EXPECT_THROW(beyond.open(&stream, window.data(), int64_t(file.size()) + 4, 100), Sensa_exceptions);
  CrxBitstream tail;
  tail.open(&stream, window.data(), int64_t(file.size()) - 2, 2 + 2 * int64_t(kCrxWindowBytes));
  try {
    tail.bits(32);
    FAIL() << "reading on past the file did not fail";
  } catch (Sensa_exceptions kind) {
    EXPECT_EQ(kind, SENSA_EXCEPTION_IO_EOF);
  }
}

TEST(CrxLineDecoder, TopLineOfZerosIsOneRunToTheLineEnd) {
  // Run flag, then 1 bits adding 1, 1, 1, 1, 2 and 2; the last passes the line
  // end, so the run stops there and no suffix follows.
  TestBand band(bitString("1 111111"), 8, 1, true);
  ASSERT_EQ(band.next(), 0);
  EXPECT_EQ(band.out, std::vector<int32_t>(8, 0));
  EXPECT_EQ(band.param.lineCurrent[9], 1);  // right guard of an exact line: last + 1
  EXPECT_EQ(band.param.runState, 5);
  EXPECT_EQ(band.next(), -1);  // no line left in the band
}

TEST(CrxLineDecoder, RunWhoseSuffixPassesTheLineEndFailsTheLine) {
  // Line 1 (12 wide): a run to the end that leaves run state 7. Line 2: a run
  // of 1 + 2 + 4 + 4 = 11, then the 2-bit suffix of state 10 adds 3: 14 > 12.
  TestBand band(bitString("1 11111111"
                          "1 111 0 11"),
                12, 2, true);
  ASSERT_EQ(band.next(), 0);
  EXPECT_EQ(band.param.runState, 7);
  EXPECT_EQ(band.next(), -1);
}

TEST(CrxLineDecoder, WidthOneBands) {
  // Exact: the top value is predicted from the zero guard (code 3 = -2); the
  // next line's single value from the median of -2, -2, 0 with k = 1 (code 1).
  TestBand exact(bitString("0001"
                           "1 1"),
                 1, 2, true);
  ASSERT_EQ(exact.next(), 0);
  EXPECT_EQ(exact.out[0], -2);
  ASSERT_EQ(exact.next(), 0);
  EXPECT_EQ(exact.out[0], -3);

  // Without reference: one symbol predicted from 0.
  TestBand direct(bitString("01"), 1, 1, false);
  ASSERT_EQ(direct.next(), 0);
  EXPECT_EQ(direct.out[0], -1);
}

TEST(CrxLineDecoder, ValueAfterARunIsNeverZeroWithoutReference) {
  // No run (flag 0), then code 0: -1 without reference, the prediction (0)
  // with partial coding.
  TestBand direct(bitString("0 1"
                            "1"
                            "01"),
                  3, 1, false);
  ASSERT_EQ(direct.next(), 0);
  EXPECT_EQ(direct.out, (std::vector<int32_t>{-1, 0, -1}));

  TestBand exact(bitString("0 1"
                           "1"
                           "1"),
                 3, 1, true);
  ASSERT_EQ(exact.next(), 0);
  EXPECT_EQ(exact.out, (std::vector<int32_t>{0, 0, 0}));
}

TEST(CrxLineDecoder, RoundedLinesScaleBySteps) {
  // Rounding mask 1: a symbol s adds 2s + (s >> 31).
  // Top line: no run, code 3 (s = -2) gives -5; left -5 is outside the mask,
  // so code 0 with k = 1 keeps -5; the last value adds code 1 (s = -1) to the
  // zero in its slot: -3.
  // Line 2: flat above and left, so a run of one (-5); a symbol predicted from
  // above (-5, code 0); the last value from the median of -5, -3, -5 = -3
  // plus code 1: -6.
  TestBand band(bitString("0 0001 10 01"
                          "10 1 01"),
                3, 2, true, 1);
  ASSERT_EQ(band.next(), 0);
  EXPECT_EQ(band.out, (std::vector<int32_t>{-5, -5, -3}));
  EXPECT_EQ(band.param.lineCurrent[4], -2);
  ASSERT_EQ(band.next(), 0);
  EXPECT_EQ(band.out, (std::vector<int32_t>{-5, -5, -6}));
}

}  // namespace
