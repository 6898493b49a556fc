// Damaged and crafted CRX frames: every bound of the frame header, the band
// data and the quantisation arithmetic ends in a documented error code or a
// reported data error, never in a crash, a hang or a read outside the sample.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "crx_test_support.h"
#include "decoders/crx_image.h"
#include "decoders/crx_quant.h"

#ifdef TWINDLE_HAVE_FORGE
#include "forge/crx_frame_encoder.h"
#endif

namespace {

TEST(CrxQuantisation, StepShiftsStayInRangeAndNegativeParametersCountAsZero) {
  EXPECT_EQ(crxQuantStep(4, 1), 1u);
  EXPECT_EQ(crxQuantStep(40, 1), 64u);  // 40 / 6 = 6: no shift
  EXPECT_EQ(crxQuantStep(47, 1), 72u << 1);
  EXPECT_EQ(crxQuantStep(36, 4), 57u >> 5);    // 36 / 4 = 9: entry 3, shifted by 6 - 1
  EXPECT_EQ(crxQuantStep(229, 1), 45u << 31);  // 229 / 6 - 6 = 32: the shift stops at 31
  EXPECT_EQ(crxQuantStep(-7, 1), crxQuantStep(0, 1));
}

TEST(CrxQuantisation, DequantisationMultipliesInSixtyFourBits) {
  // An escape (42 zero bits, a one) to the 21-bit literal 2^21 - 1, i.e. the
  // value -2^20, times step(100) = 65536 leaves 32 bits: the product
  // saturates instead of overflowing.
  std::vector<uint8_t> data = {0, 0, 0, 0, 0, 0x3F, 0xFF, 0xFF};
  std::vector<int32_t> store(6, 0), line(1, 0);
  CrxBandParam param;
  param.cols = 1;
  param.rows = 1;
  param.partialCoding = true;
  param.lineStore = store.data();
  param.bitStream.openMemory(data.data(), data.size());
  CrxSubband band;
  band.lineState = &param;
  band.lineBuffer = line.data();
  band.bandCols = 1;
  band.bandRows = 1;
  band.qpValue = 100;
  ASSERT_EQ(crxDecodeLineWithIQuantization(&band, nullptr), 0);
  EXPECT_EQ(line[0], INT_MIN);
}

#ifdef TWINDLE_HAVE_FORGE

uint32_t readBe32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}
void writeBe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// A one-tile lossless frame: tile header at 0, plane p's header at 12 + 24p,
// its band header at 24 + 24p; 108 header bytes, then plane 0's band data.
constexpr int kWidth = 64, kHeight = 48;
constexpr size_t kHeaderBytes = 108;
constexpr size_t kBand0Header = 24;

struct Forged {
  std::vector<uint16_t> picture;
  forge::CrxEncodedFrame frame;
};

const Forged& losslessFrame() {
  static const Forged forged = [] {
    Forged f;
    f.picture = crxTestPicture(kWidth, kHeight, 14, 3);
    forge::CrxEncodeOptions options;
    f.frame = forge::encodeCrxFrame(f.picture.data(), kWidth, kHeight, options);
    return f;
  }();
  return forged;
}

struct Corruption {
  const char* name;
  std::function<void(std::vector<uint8_t>& cmp1, std::vector<uint8_t>& sample, CrxDecodeSettings& settings)> apply;
  int expectedCode;
};

class CrxDamagedFrame : public ::testing::TestWithParam<Corruption> {};

TEST_P(CrxDamagedFrame, EndsInItsErrorCode) {
  const Forged& forged = losslessFrame();
  ASSERT_EQ(forged.frame.frameHeaderSize, kHeaderBytes);
  std::vector<uint8_t> cmp1 = forged.frame.cmp1, sample = forged.frame.sample;
  CrxDecodeSettings settings;
  GetParam().apply(cmp1, sample, settings);
  for (unsigned threads : {1u, 4u}) {
    settings.threads = threads;
    EXPECT_EQ(decodeCrxSample(cmp1, sample, settings).code, GetParam().expectedCode) << threads << " threads";
  }
}

const Corruption kCorruptions[] = {
    {"TileSignature", [](auto&, auto& s, auto&) { s[1] = 0x09; }, SENSA_IO_ERROR},
    {"TileIndex", [](auto&, auto& s, auto&) { s[9] = 1; }, SENSA_IO_ERROR},
    {"TileBytesPastTheSample", [](auto&, auto& s, auto&) { writeBe32(s, 4, 0xFFFFFFF0u); }, SENSA_IO_ERROR},
    {"PlaneIndex", [](auto&, auto& s, auto&) { s[12 + 24 + 8] ^= 0x30; }, SENSA_IO_ERROR},
    {"PlaneBytesPastTheSample", [](auto&, auto& s, auto&) { writeBe32(s, 12 + 4, 0x7FFFFFFFu); }, SENSA_IO_ERROR},
    {"RoundingWithoutPartialCoding", [](auto&, auto& s, auto&) { s[12 + 8] = (s[12 + 8] & 0xF0) | 0x02; },
     SENSA_IO_ERROR},
    {"PaddingLargerThanTheBand",
     [](auto&, auto& s, auto&) {
       s[kBand0Header + 9] |= 0x07;
       s[kBand0Header + 10] = 0xFF;
       s[kBand0Header + 11] = 0xFF;
     },
     SENSA_IO_ERROR},
    {"BandPastTheSample", [](auto&, auto& s, auto&) { writeBe32(s, kBand0Header + 4, 0x7FFFFFFFu); }, SENSA_IO_ERROR},
    {"SampleCutInsideTheLastBand", [](auto&, auto& s, auto&) { s.resize(s.size() - 40); }, SENSA_IO_ERROR},
    {"HeaderEndsBeforeTheLastPlane", [](auto&, auto&, auto& c) { c.frameHeaderSize = int(kHeaderBytes) - 12; },
     SENSA_IO_ERROR},
    {"HeaderLongerThanTheFile", [](auto&, auto& s, auto& c) { c.frameHeaderSize = int(s.size()) + 64; },
     SENSA_IO_ERROR},
    // CMP1 tile width 42: 21 samples per plane, below the 22 minimum.
    {"TileOf21", [](auto& m, auto&, auto&) { writeBe32(m, 16, 42); }, SENSA_IO_ERROR},
    // The YCbCr coding needs a buffer of 4 planes x 2 bytes per sample.
    {"YCbCrBufferOverTheMemoryLimit",
     [](auto& m, auto&, auto& c) {
       m[26] = uint8_t(0x30 | (m[26] & 0x0F));
       c.maxRawMemoryMb = 0;
     },
     SENSA_TOO_BIG},
};

INSTANTIATE_TEST_SUITE_P(Headers, CrxDamagedFrame, ::testing::ValuesIn(kCorruptions),
                         [](const ::testing::TestParamInfo<Corruption>& info) { return std::string(info.param.name); });

TEST(CrxDamagedBands, AnAllZeroBandFailsOnlyItsPlane) {
  const Forged& forged = losslessFrame();
  std::vector<uint8_t> sample = forged.frame.sample;
  const size_t coded = readBe32(sample, kBand0Header + 4);
  std::fill(sample.begin() + kHeaderBytes, sample.begin() + long(kHeaderBytes + coded), 0);
  for (unsigned threads : {1u, 4u}) {
    const CrxDecodeResult result = decodeCrxSample(forged.frame.cmp1, sample, threads);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.dataErrors, 1u);
    // Planes 1..3 (all but the red sites) decode as forged; the red sites the
    // damaged band leaves undecoded read 0, not what the buffer held before.
    size_t wrong = 0, unset = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const uint16_t sample = result.raw[size_t(y) * kWidth + x];
        if ((y & 1) || (x & 1))
          wrong += sample != forged.picture[size_t(y) * kWidth + x];
        else
          unset += sample != 0;
      }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(unset, 0u);
  }
}

TEST(CrxDamagedBands, HeaderWalkStopsAtTheTileCount) {
  // A surplus tile header after the last plane is never read as a tile.
  const Forged& forged = losslessFrame();
  std::vector<uint8_t> sample = forged.frame.sample;
  const uint8_t surplus[12] = {0xFF, 0x01, 0x00, 0x08, 0, 0, 0, 0, 0x00, 0x01, 0, 0};
  sample.insert(sample.begin() + long(kHeaderBytes), surplus, surplus + 12);
  CrxDecodeSettings settings;
  settings.frameHeaderSize = int(kHeaderBytes) + 12;
  const CrxDecodeResult result = decodeCrxSample(forged.frame.cmp1, sample, settings);
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.raw, forged.picture);
}

TEST(CrxConversion, CodingType1WritesSignedSamples) {
  // The same bands read as coding type 1: the centred values themselves, as
  // two's-complement 16-bit samples.
  const Forged& forged = losslessFrame();
  std::vector<uint8_t> cmp1 = forged.frame.cmp1;
  cmp1[26] = uint8_t(0x10 | (cmp1[26] & 0x0F));
  const CrxDecodeResult result = decodeCrxSample(cmp1, forged.frame.sample, 1);
  ASSERT_EQ(result.code, 0);
  size_t wrong = 0;
  for (size_t i = 0; i < forged.picture.size(); ++i)
    wrong += result.raw[i] != uint16_t(int16_t(int(forged.picture[i]) - 8192));
  EXPECT_EQ(wrong, 0u);
}

TEST(CrxConversion, CodingType3ConvertsYCbCrToTheFourSites) {
  // Planes Y = 100, Cb = D = Cr = 0 (centred): every site becomes
  // 100 + 2^13 for a 14-bit median depth; Cr = 40 moves red by
  // 1510 * 40 / 1024 and both greens by half of -585 * 40 / 512.
  std::vector<uint16_t> picture(size_t(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      picture[size_t(y) * kWidth + x] = uint16_t(8192 + ((y & 1) == 0 && (x & 1) == 0 ? 100 : 0) +
                                                 ((y & 1) == 1 && (x & 1) == 1 && x >= kWidth / 2 ? 40 : 0));
  const forge::CrxEncodedFrame frame = forge::encodeCrxFrame(picture.data(), kWidth, kHeight, {});
  std::vector<uint8_t> cmp1 = frame.cmp1;
  cmp1[26] = uint8_t(0x30 | (cmp1[26] & 0x0F));
  for (unsigned threads : {1u, 4u}) {
    const CrxDecodeResult result = decodeCrxSample(cmp1, frame.sample, threads);
    ASSERT_EQ(result.code, 0);
    // Left half: Cr = 0.
    EXPECT_EQ(result.raw[0], 8292);
    EXPECT_EQ(result.raw[1], 8292);
    EXPECT_EQ(result.raw[kWidth], 8292);
    EXPECT_EQ(result.raw[kWidth + 1], 8292);
    // Right half, Cr = 40: t = 8292 * 1024; red (t + 60400 + 512) >> 10 = 8351;
    // g = t - 23400 -> G2 = ((g + 512) >> 9) & ~1 = 16538, greens (16538 + 1) >> 1 = 8269.
    const size_t right = kWidth / 2;
    EXPECT_EQ(result.raw[right], 8351);
    EXPECT_EQ(result.raw[right + 1], 8269);
    EXPECT_EQ(result.raw[kWidth + right], 8269);
    EXPECT_EQ(result.raw[kWidth + right + 1], 8292);
  }
}

#endif  // TWINDLE_HAVE_FORGE

}  // namespace
