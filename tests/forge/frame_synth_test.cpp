/*
 * Checks synthesizeFrames on a small 240 x 160 layout. The same options and seed give identical
 * frames, while another seed or the other frame differs. Samples outside the visible area stay
 * near their channel's black. A highlight disk clips only in frame one, and elsewhere frame two
 * holds half of frame one's signal. Inconsistent options throw invalid_argument.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "frame_synth.h"

namespace {

using forge::FrameSynthOptions;
using forge::synthesizeFrames;

// The visible area spans columns 16 to 236 and rows 8 to 158 of the 240 x 160 frame, with even
// offsets. blacks holds one level per RGGB channel and is indexed by rggbChannel.
FrameSynthOptions smallOptions() {
  FrameSynthOptions o;
  o.width = 240;
  o.height = 160;
  o.visibleLeft = 16;
  o.visibleTop = 8;
  o.visibleWidth = 220;
  o.visibleHeight = 150;
  o.blacks = {510, 512, 513, 515};
  o.whiteLevel = 15000;
  o.frameCount = 2;
  o.seed = 42;
  return o;
}

// Half-open test: row 8 and column 16 are inside, while row 158 (8 + 150) and column 236 (16 +
// 220) are not.
bool inVisible(const FrameSynthOptions& o, int row, int col) {
  return row >= o.visibleTop && row < o.visibleTop + o.visibleHeight && col >= o.visibleLeft &&
         col < o.visibleLeft + o.visibleWidth;
}

TEST(FrameSynth, IsDeterministicPerSeed) {
  const FrameSynthOptions o = smallOptions();
  const auto a = synthesizeFrames(o);
  const auto b = synthesizeFrames(o);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_TRUE(a[0].samples == b[0].samples);
  EXPECT_TRUE(a[1].samples == b[1].samples);
  // The two frames of one run must differ, so frame two is not a copy of frame one.
  EXPECT_FALSE(a[0].samples == a[1].samples);

  FrameSynthOptions other = o;
  other.seed = 43;
  EXPECT_FALSE(synthesizeFrames(other)[0].samples == a[0].samples);
  other.frameCount = 1;
  EXPECT_EQ(synthesizeFrames(other).size(), 1u);
}

TEST(FrameSynth, BordersSitAtTheChannelBlackAndNeverReachZero) {
  const FrameSynthOptions o = smallOptions();
  for (const forge::ForgeFrame& frame : synthesizeFrames(o)) {
    ASSERT_EQ(frame.samples.size(), size_t(o.width) * o.height);
    std::array<double, 4> sum{};
    std::array<int, 4> count{};
    for (int row = 0; row < o.height; ++row) {
      for (int col = 0; col < o.width; ++col) {
        if (inVisible(o, row, col)) continue;
        const int c = forge::rggbChannel(row, col);
        const int v = frame.at(row, col);
        // Border samples are never zero and stay within 8 of their channel black; below, each
        // channel's mean must also land within half a unit of it.
        ASSERT_GT(v, 0);
        ASSERT_LE(std::abs(v - o.blacks[c]), 8) << row << "," << col;
        sum[c] += v;
        ++count[c];
      }
    }
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(sum[c] / count[c], o.blacks[c], 0.5) << "channel " << c;
  }
}

TEST(FrameSynth, HighlightClipsInFrameOneOnlyAndFrameTwoCarriesHalfTheSignal) {
  const FrameSynthOptions o = smallOptions();
  const auto frames = synthesizeFrames(o);
  const forge::HighlightDisk disk = forge::highlightDiskFor(o);
  int clippedInside = 0, inside = 0;
  double signal1 = 0, signal2 = 0;
  for (int row = 0; row < o.height; ++row) {
    for (int col = 0; col < o.width; ++col) {
      const int v1 = frames[0].at(row, col), v2 = frames[1].at(row, col);
      // Checked before the visible-area filter, so frame two stays under white everywhere,
      // including the borders and the disk.
      EXPECT_LT(v2, o.whiteLevel) << "frame 2 clips at " << row << "," << col;
      if (!inVisible(o, row, col)) continue;
      if (disk.contains(row, col)) {
        ++inside;
        // Every visible site inside the disk must read exactly the white level in frame one.
        clippedInside += v1 == o.whiteLevel;
        continue;
      }
      ASSERT_LT(v1, o.whiteLevel) << "frame 1 clips outside the highlight";
      const int black = o.blacks[forge::rggbChannel(row, col)];
      signal1 += v1 - black;
      signal2 += v2 - black;
    }
  }
  EXPECT_GT(inside, 100);
  EXPECT_EQ(clippedInside, inside);
  // Over the unclipped visible sites, frame two's black-subtracted sum must be half of frame
  // one's, within 0.02.
  EXPECT_NEAR(signal2 / signal1, 0.5, 0.02);
}

TEST(FrameSynth, RejectsInconsistentOptions) {
  struct Case {
    const char* what;
    void (*change)(FrameSynthOptions&);
  };
  // Each case breaks one field of otherwise valid options; for example, visibleWidth equal to
  // width runs past the edge because visibleLeft is 16. SCOPED_TRACE tags any failure with the
  // case's text.
  const Case cases[] = {
      {"visible area past the right edge", [](FrameSynthOptions& o) { o.visibleWidth = o.width; }},
      {"odd visible left", [](FrameSynthOptions& o) { o.visibleLeft = 15; }},
      {"three frames", [](FrameSynthOptions& o) { o.frameCount = 3; }},
      {"white above 14 bits", [](FrameSynthOptions& o) { o.whiteLevel = 20000; }},
      {"black too close to white", [](FrameSynthOptions& o) { o.blacks[2] = 14500; }},
      {"black of zero", [](FrameSynthOptions& o) { o.blacks[0] = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameSynthOptions o = smallOptions();
    c.change(o);
    EXPECT_THROW(synthesizeFrames(o), std::invalid_argument);
  }
}

}  // namespace
