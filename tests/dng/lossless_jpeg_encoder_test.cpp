/*
 * Encodes synthetic samples with encodeLosslessJpeg and checks the result in three ways: a
 * separate test decoder must return the same header values and every sample, fixed byte positions
 * must show the marker order and table contents, and bad parameters must throw
 * std::invalid_argument. testSamples makes deterministic noisy data from a seed. The round-trip
 * test sweeps component counts, predictors 1 to 7, restart intervals and precisions 14, 16 and 2.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "dng/lossless_jpeg_encoder.h"
#include "ljpeg_test_decoder.h"

namespace {

using twindle::encodeLosslessJpeg;
using twindle::LosslessJpegParams;

// Smooth data with noise, plus single-sample spikes from 0 to the top of the range
// so that large differences (category 16 at 16 bits) occur.
std::vector<uint16_t> testSamples(const LosslessJpegParams& p, uint32_t seed) {
  // A fixed seed makes every run produce the same samples, so a failing case can be reproduced.
  std::mt19937 rng(seed);
  // Largest sample the precision allows: 16383 at 14 bits, 3 at 2 bits.
  const int top = (1 << p.precision) - 1;
  std::vector<uint16_t> s(static_cast<size_t>(p.width) * p.height * p.components);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width * p.components; ++x) {
      // Base level top/3, plus a ramp modulo top/4, plus noise 0..63. The max with 1 keeps
      // precision 2, where top/4 is 0, from taking a modulo by zero. There, 1 + 0 + noise is then
      // clamped to 3 below.
      int v = (top / 3) + (x * 37 + y * 11) % std::max(1, top / 4) + static_cast<int>(rng() % 64);
      // About one sample in 50 is forced to 0 or top, which produces the largest differences.
      if (rng() % 50 == 0) v = (rng() & 1) ? top : 0;
      // Samples are stored row by row with components interleaved within a line, and the clamp
      // keeps each one within the precision.
      s[static_cast<size_t>(y) * p.width * p.components + x] = static_cast<uint16_t>(std::min(v, top));
    }
  }
  return s;
}

// restartLines counts whole lines and is turned into a restart interval in pixels before encoding.
struct RoundTripCase {
  int components, predictor, restartLines, precision;
};

TEST(LosslessJpegEncoder, RoundTripsThroughAStandardDecoder) {
  const RoundTripCase cases[] = {
      {2, 1, 0, 14},
      {4, 1, 0, 14},
      {1, 1, 0, 14},
      {2, 2, 0, 14},
      {4, 3, 0, 14},
      {2, 4, 0, 14},
      {4, 5, 0, 14},
      {2, 6, 0, 14},
      {4, 7, 0, 14},
      // Restart intervals: predictors reset, and the first line of each interval
      // is predicted from the left only.
      {4, 1, 3, 14},
      {2, 4, 1, 14},
      {4, 6, 5, 14},
      // 16-bit samples reach the difference 32768, coded without extra bits.
      {2, 1, 0, 16},
      {1, 4, 2, 16},
      {1, 7, 0, 2},
  };
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "components " << c.components << " predictor " << c.predictor
                                    << " restart lines " << c.restartLines << " precision " << c.precision);
    LosslessJpegParams p;
    p.width = 37;
    p.height = 23;
    p.components = c.components;
    p.precision = c.precision;
    p.predictor = c.predictor;
    // Three lines of width 37 give an interval of 111; 0 means no restart markers.
    p.restartInterval = c.restartLines * p.width;
    // The seed depends on the predictor, so each predictor is tried on different data.
    const std::vector<uint16_t> samples = testSamples(p, 7u + c.predictor);
    const std::vector<uint8_t> stream = encodeLosslessJpeg(p, samples);

    const forge_test::DecodedLosslessJpeg decoded = forge_test::decodeLosslessJpeg(stream);
    EXPECT_EQ(decoded.width, p.width);
    EXPECT_EQ(decoded.height, p.height);
    EXPECT_EQ(decoded.components, p.components);
    EXPECT_EQ(decoded.precision, p.precision);
    EXPECT_EQ(decoded.predictor, p.predictor);
    EXPECT_EQ(decoded.restartInterval, p.restartInterval);
    // One Huffman table is expected per component.
    EXPECT_EQ(decoded.tableCounts.size(), static_cast<size_t>(p.components));
    // Exact equality of every sample is the lossless check.
    EXPECT_TRUE(decoded.samples == samples);
  }
}

TEST(LosslessJpegEncoder, DifferenceOf32768IsCodedWithoutExtraBits) {
  LosslessJpegParams p;
  p.width = 16;
  p.height = 2;
  p.precision = 16;
  std::vector<uint16_t> samples(32);
  // Samples alternate between 0 and 32768, so each horizontal difference is ±32768, which is 32768
  // modulo 2^16.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 2) ? 32768 : 0;
  const std::vector<uint8_t> stream = encodeLosslessJpeg(p, samples);
  EXPECT_TRUE(forge_test::decodeLosslessJpeg(stream).samples == samples);
  // Every difference is 32768 modulo 2^16, except where the second line starts
  // below the first: the table must hold category 16.
  const std::vector<uint8_t> counts(stream.begin() + 7, stream.begin() + 7 + 16);
  int symbols = 0;
  for (uint8_t c : counts) symbols += c;
  // The symbol list starts right after the counts, at 7 + 16 = 23.
  const std::vector<uint8_t> list(stream.begin() + 23, stream.begin() + 23 + symbols);
  EXPECT_NE(std::find(list.begin(), list.end(), 16), list.end());
}

TEST(LosslessJpegEncoder, HeaderPrecedesEntropyDataInCanonOrder) {
  LosslessJpegParams p;
  p.width = 8;
  p.height = 4;
  p.components = 4;
  const std::vector<uint8_t> s = encodeLosslessJpeg(p, testSamples(p, 1));
  // SOI, then DHT right away (byte 12 sits inside its code counts, never a TIFF mark).
  ASSERT_GE(s.size(), 14u);
  EXPECT_EQ(s[0], 0xFF);
  EXPECT_EQ(s[1], 0xD8);
  EXPECT_EQ(s[2], 0xFF);
  EXPECT_EQ(s[3], 0xC4);
  EXPECT_FALSE((s[12] == 'I' && s[13] == 'I') || (s[12] == 'M' && s[13] == 'M'));
}

TEST(LosslessJpegEncoder, RejectsInconsistentParameters) {
  LosslessJpegParams good;
  good.width = 4;
  good.height = 2;
  good.components = 2;
  const std::vector<uint16_t> samples(16, 100);
  // The unchanged parameters must encode, so each failure below comes only from its own change.
  ASSERT_NO_THROW(encodeLosslessJpeg(good, samples));

  struct Case {
    const char* what;
    LosslessJpegParams params;
    std::vector<uint16_t> samples;
  };
  std::vector<Case> cases;
  // Copies `good`, applies one change and records the case with its samples.
  auto with = [&](const char* what, auto change, std::vector<uint16_t> s) {
    LosslessJpegParams p = good;
    change(p);
    cases.push_back({what, p, std::move(s)});
  };
  with(
      "predictor 0", [](LosslessJpegParams& p) { p.predictor = 0; }, samples);
  with(
      "predictor 8", [](LosslessJpegParams& p) { p.predictor = 8; }, samples);
  // 40 samples equal 4 × 2 × 5, so only the component count is wrong.
  with(
      "5 components", [](LosslessJpegParams& p) { p.components = 5; }, std::vector<uint16_t>(40, 1));
  // An interval of 3 pixels is not a multiple of the width 4.
  with(
      "restart not whole lines", [](LosslessJpegParams& p) { p.restartInterval = 3; }, samples);
  // One sample short of 4 × 2 × 2 = 16.
  with(
      "too few samples", [](LosslessJpegParams&) {}, std::vector<uint16_t>(15, 1));
  // 16384 is above the range of the precision that `good` leaves at its default.
  with(
      "sample above precision", [](LosslessJpegParams&) {}, std::vector<uint16_t>(16, 1 << 14));
  with("zero width", [](LosslessJpegParams& p) { p.width = 0; }, {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(encodeLosslessJpeg(c.params, c.samples), std::invalid_argument);
  }
}

}  // namespace
