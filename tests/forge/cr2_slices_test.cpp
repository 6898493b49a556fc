#include <gtest/gtest.h>

#include <stdexcept>

#include "cr2_slices.h"

namespace {

using forge::Cr2Slices;
using forge::ForgeFrame;

ForgeFrame numberedFrame(int width, int height) {
  ForgeFrame f;
  f.width = width;
  f.height = height;
  f.samples.resize(size_t(width) * height);
  for (size_t i = 0; i < f.samples.size(); ++i) f.samples[i] = static_cast<uint16_t>(i % 65521 + 1);
  return f;
}

// Scatters a slice-ordered stream back into a frame the way CR2 readers do:
// sample index -> slice, then row and column within the slice; 3984-wide frames
// move every sample two raster places back and drop what falls before the start.
ForgeFrame scatter(const std::vector<uint16_t>& stream, int width, int height, const Cr2Slices& s) {
  ForgeFrame f;
  f.width = width;
  f.height = height;
  f.samples.assign(size_t(width) * height, 0);
  for (size_t idx = 0; idx < stream.size(); ++idx) {
    size_t i = idx / (size_t(s.width) * height);
    const bool last = i >= size_t(s.count);
    if (last) i = s.count;
    const int sliceWidth = last ? s.lastWidth : s.width;
    const size_t within = idx - i * size_t(s.width) * height;
    long long row = within / sliceWidth;
    long long col = within % sliceWidth + i * s.width;
    if (width == forge::kShiftedColumnsWidth) {
      col -= 2;
      if (col < 0) {
        col += width;
        --row;
      }
    }
    if (row >= 0 && row < height && col < width) f.samples[row * width + col] = stream[idx];
  }
  return f;
}

TEST(Cr2Slices, StreamScattersBackToTheFrame) {
  struct Case {
    int width, height;
    Cr2Slices slices;
  };
  const Case cases[] = {
      {64, 10, {1, 32, 32}},
      {100, 6, {2, 30, 40}},  // unequal last slice
      {90, 4, {5, 16, 10}},
      {forge::kShiftedColumnsWidth, 3, {1, 1992, 1992}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const ForgeFrame frame = numberedFrame(c.width, c.height);
    const ForgeFrame back = scatter(forge::sliceOrderedSamples(frame, c.slices), c.width, c.height, c.slices);
    ForgeFrame expected = frame;
    if (c.width == forge::kShiftedColumnsWidth) {
      // The shifted layout never delivers the last two samples.
      expected.samples[expected.samples.size() - 1] = 0;
      expected.samples[expected.samples.size() - 2] = 0;
    }
    EXPECT_TRUE(back.samples == expected.samples);
  }
}

TEST(Cr2Slices, DefaultHalvesAndRejectsSlicesThatMissTheWidth) {
  const Cr2Slices full = forge::defaultSlices(6880);
  EXPECT_EQ(full.count, 1);
  EXPECT_EQ(full.width, 3440);
  EXPECT_EQ(full.lastWidth, 3440);
  EXPECT_TRUE(forge::sliceProblem(forge::defaultSlices(601), 601).empty());

  const Cr2Slices bad[] = {{1, 3440, 3439}, {0, 3440, 3440}, {2, 1728, 0}, {1, 70000, 10}};
  for (const Cr2Slices& s : bad) {
    EXPECT_FALSE(forge::sliceProblem(s, 6880).empty());
    EXPECT_THROW(forge::sliceOrderedSamples(numberedFrame(6880, 1), s), std::invalid_argument);
  }
}

}  // namespace
