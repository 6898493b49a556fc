// The band encoder's lines must come back unchanged through the decoder's
// line rules, in both coding modes, for lines that exercise every branch:
// runs (short, long, to the line end), escapes, predictions and k updates.
#include <gtest/gtest.h>

#include <random>

#include "crx_band_encoder.h"
#include "crx_test_decoder.h"

namespace {

using Lines = std::vector<std::vector<int32_t>>;

enum class Pattern { Noise, Sparse, Runs, Flat, Escapes, Edges };

Lines makeLines(Pattern pattern, int cols, int rows, uint32_t seed) {
  std::mt19937 rng(seed);
  Lines lines(rows, std::vector<int32_t>(cols, 0));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      int32_t& v = lines[r][c];
      switch (pattern) {
        case Pattern::Noise:
          v = int32_t(rng() % 4001) - 2000;
          break;
        case Pattern::Sparse:
          v = rng() % 9 == 0 ? int32_t(rng() % 61) - 30 : 0;
          break;
        case Pattern::Runs:
          v = ((c / (1 + r % 7)) % 5 == 0) ? int32_t(rng() % 5) - 2 : (r % 3 == 0 ? 0 : 7);
          break;
        case Pattern::Flat:
          v = r % 2 ? 0 : -8192;
          break;
        case Pattern::Escapes:
          v = rng() % 4 == 0 ? int32_t(rng() % 200001) - 100000 : int32_t(rng() % 3) - 1;
          break;
        case Pattern::Edges:
          v = (c == 0 || c == cols - 1) ? 5000 : (c == cols / 2 ? -1 : 0);
          break;
      }
    }
  return lines;
}

struct Case {
  Pattern pattern;
  int cols;
  int rows;
};

class CrxBandCoderTest : public ::testing::TestWithParam<std::tuple<Case, bool>> {};

TEST_P(CrxBandCoderTest, LinesSurviveTheDecoder) {
  const auto [c, partial] = GetParam();
  const Lines lines = makeLines(c.pattern, c.cols, c.rows, 1234u + c.cols * 7u + c.rows);
  forge::CrxBandEncoder encoder(c.cols, c.rows, partial);
  for (const auto& line : lines) encoder.encodeLine(line.data());
  const std::vector<uint8_t> bytes = encoder.finish();

  crx_test::LineDecoder decoder(bytes.data(), bytes.size(), c.cols, c.rows, partial);
  for (int r = 0; r < c.rows; ++r) ASSERT_EQ(decoder.line(), lines[r]) << "row " << r;
  EXPECT_GT(decoder.bitsRead() + 8, bytes.size() * 8) << "trailing bytes the decoder never needs";
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, CrxBandCoderTest,
    ::testing::Combine(::testing::Values(Case{Pattern::Noise, 37, 9}, Case{Pattern::Sparse, 300, 12},
                                         Case{Pattern::Runs, 129, 15}, Case{Pattern::Flat, 70000, 3},
                                         Case{Pattern::Escapes, 64, 6}, Case{Pattern::Edges, 23, 5},
                                         Case{Pattern::Noise, 1, 6}, Case{Pattern::Sparse, 2, 9},
                                         Case{Pattern::Runs, 3, 9}),
                       ::testing::Bool()));

TEST(CrxBandCoder, FirstSampleOfALosslessPlaneIsA21BitEscape) {
  // A first value far from zero (a black level of 2048 centred on 8192)
  // cannot be a short Rice code with k = 0: after the run-mode "no run" bit
  // the stream holds 41 zeros, a one and the 21-bit code.
  const std::vector<int32_t> line(44, 2048 - 8192);
  forge::CrxBandEncoder encoder(44, 1, true);
  encoder.encodeLine(line.data());
  const std::vector<uint8_t> bytes = encoder.finish();
  crx_test::BitReader bits(bytes.data(), bytes.size());
  for (int i = 0; i < 42; ++i) ASSERT_EQ(bits.bit(), 0u) << "bit " << i;
  EXPECT_EQ(bits.bit(), 1u);
  EXPECT_EQ(bits.bits(21), 2u * 6144u - 1u);
}

TEST(CrxBandCoder, RejectsARowBeyondTheBand) {
  forge::CrxBandEncoder encoder(30, 1, false);
  const std::vector<int32_t> line(30, 1);
  encoder.encodeLine(line.data());
  EXPECT_THROW(encoder.encodeLine(line.data()), std::logic_error);
}

TEST(CrxBandCoder, RejectsAValueBeyondThe21BitEscape) {
  forge::CrxBandEncoder encoder(30, 1, false);
  std::vector<int32_t> line(30, 0);
  line[3] = 1 << 21;
  EXPECT_THROW(encoder.encodeLine(line.data()), std::runtime_error);
}

}  // namespace
