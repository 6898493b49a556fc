/*
 * Checks the highlight scenes that synthesizeFrames draws against HighlightScene, which reports
 * per site the signal, frame-one clipping, frame two's split share and the misread patch. Frame
 * one clips where the signal clearly exceeds the range and never where it is clearly below, and
 * frame two scales the signal by the per-colour split. The edge variants clip from the top edge or
 * the top-left corner, and the misread variant changes frame one only over its patch. Both command
 * parsers, and the CR2 writer, take the scene.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "cr2_command.h"
#include "cr2_writer.h"
#include "cr3_command.h"
#include "frame_synth.h"
#include "highlight_scene.h"
#include "scene_options.h"

namespace {

using forge::FrameSynthOptions;
using forge::HighlightScene;

FrameSynthOptions sceneOptions() {
  return forge_test::sceneOptions(forge::FrameScene::Highlights, 3);
}

TEST(HighlightScene, FramesClipWhereTheSceneSaysAndNowhereElse) {
  const FrameSynthOptions o = sceneOptions();
  const HighlightScene scene(o);
  const std::vector<forge::ForgeFrame> frames = forge::synthesizeFrames(o);
  ASSERT_EQ(frames.size(), 2u);
  // A second synthesis yields the same frame one, so the output is fixed for fixed options.
  EXPECT_TRUE(frames[0].samples == forge::synthesizeFrames(o)[0].samples);
  int clipped = 0, frame2Clipped = 0, redWithoutBlue = 0;
  for (int row = 0; row < o.height; ++row) {
    for (int col = 0; col < o.width; ++col) {
      // range is the headroom from the site's channel black up to white. Above 105 % of it frame
      // one must read exactly white, below 95 % it must not.
      const double range = o.whiteLevel - o.blacks[forge::rggbChannel(row, col)];
      const double signal = scene.signal(row, col);
      const int v1 = frames[0].at(row, col), v2 = frames[1].at(row, col);
      // Well clear of the clipping level, noise cannot change the verdict.
      if (signal > 1.05 * range) {
        ASSERT_EQ(v1, o.whiteLevel) << row << "," << col;
        ASSERT_TRUE(scene.clipsFrame1(row, col));
        ++clipped;
      } else if (signal < 0.95 * range) {
        ASSERT_LT(v1, o.whiteLevel) << row << "," << col;
      }
      if (v2 >= o.whiteLevel) ++frame2Clipped;
      // Frame two sees the signal scaled by the site's split, so it must stay under white wherever
      // that product is below 95 % of range.
      if (signal * scene.splitAt(row, col) < 0.95 * range) ASSERT_LT(v2, o.whiteLevel) << row << "," << col;
      // The lamp clips red but not blue: count quads whose red clips alone.
      if (forge::rggbChannel(row, col) == 0 && v1 >= o.whiteLevel && frames[0].at(row + 1, col + 1) < o.whiteLevel)
        ++redWithoutBlue;
    }
  }
  EXPECT_GT(clipped, o.visibleWidth * o.visibleHeight / 40);
  EXPECT_GT(frame2Clipped, 20);  // the glint
  // redWithoutBlue counted red sites (channel 0) that clip while the site one row down and one
  // column right, the blue of the same RGGB quad, stays under white.
  EXPECT_GT(redWithoutBlue, 200);
}

TEST(HighlightScene, Frame2CarriesTheSplitPerColourAcrossTheFrame) {
  const FrameSynthOptions o = sceneOptions();
  const HighlightScene scene(o);
  const std::vector<forge::ForgeFrame> frames = forge::synthesizeFrames(o);
  // The split runs from its left to its right value per colour.
  for (int colour = 0; colour < 3; ++colour) {
    // Picks a row and the first and last columns on the colour's own CFA phase: red on the even
    // row and column, green one column right, blue also one row down. last is the final
    // same-colour column of the visible width.
    const int row = o.visibleTop + o.visibleHeight / 2 + (colour == 2);
    const int first = o.visibleLeft + (colour != 0), last = o.visibleLeft + o.visibleWidth - 2 + (colour != 0);
    EXPECT_NEAR(scene.splitAt(row, first), scene.split().left[colour], 0.002);
    EXPECT_NEAR(scene.splitAt(row, last), scene.split().right[colour], 0.002);
  }
  // Red and blue start from different split values, so the split is not one value for all colours.
  EXPECT_NE(scene.split().left[0], scene.split().left[2]);
  // Unclipped 16 x 16 blocks: frame 2 over frame 1, per colour, is the split.
  int blocks = 0;
  // Takes 16 x 16 blocks every 32 pixels. Per colour, frame two's black-subtracted sum over frame
  // one's is compared with the mean split of the same sites.
  for (int top = o.visibleTop; top + 16 <= o.visibleTop + o.visibleHeight; top += 32) {
    for (int left = o.visibleLeft; left + 16 <= o.visibleLeft + o.visibleWidth; left += 32) {
      for (int colour = 0; colour < 3; ++colour) {
        double sum1 = 0, sum2 = 0, split = 0;
        int n = 0;
        bool clips = false;
        for (int row = top; row < top + 16; ++row) {
          for (int col = left; col < left + 16; ++col) {
            if (HighlightScene::colourAt(row, col) != colour) continue;
            const int black = o.blacks[forge::rggbChannel(row, col)];
            clips |= frames[0].at(row, col) >= o.whiteLevel;
            sum1 += frames[0].at(row, col) - black;
            sum2 += frames[1].at(row, col) - black;
            split += scene.splitAt(row, col);
            ++n;
          }
        }
        // Blocks holding any clipped frame-one sample are skipped, since clipping caps frame one
        // and would inflate the ratio. So are blocks averaging under 2000 units of signal.
        if (clips || sum1 < 2000.0 * n) continue;
        EXPECT_NEAR(sum2 / sum1, split / n, 0.006) << top << "," << left << " colour " << colour;
        ++blocks;
      }
    }
  }
  // More than 60 block and colour pairs must pass the filters, so the ratio check cannot succeed
  // on an empty set.
  EXPECT_GT(blocks, 60);
}

// The edge variants: where frame 1 clips (per colour), and frame 2's share.
TEST(HighlightScene, EdgeVariantsClipAgainstTheEdgePerColour) {
  for (const forge::FrameScene variant : {forge::FrameScene::HighlightsTopEdge, forge::FrameScene::HighlightsCorner}) {
    const bool sky = variant == forge::FrameScene::HighlightsTopEdge;
    SCOPED_TRACE(sky ? "sky" : "corner patch");
    FrameSynthOptions o = sceneOptions();
    o.scene = variant;
    const HighlightScene scene(o);
    const std::vector<forge::ForgeFrame> frames = forge::synthesizeFrames(o);
    const int top = o.visibleTop, left = o.visibleLeft;
    const int bottom = top + o.visibleHeight, right = left + o.visibleWidth;
    // clips reads frame one only; the loop further down checks that frame two never clips in these
    // variants.
    const auto clips = [&](int row, int col) { return frames[0].at(row, col) >= o.whiteLevel; };
    // Rows of the visible area's first column, and columns of its first row, that
    // clip, per colour at its own CFA phase.
    int clippedRows[3] = {}, clippedCols[3] = {};
    for (int colour = 0; colour < 3; ++colour) {
      // Same CFA phases as above: green and blue sit one column right, and blue one row down.
      const int rowPhase = colour == 2, colPhase = colour != 0;
      for (int row = top + rowPhase; row < bottom; row += 2) clippedRows[colour] += clips(row, left + colPhase);
      for (int col = left + colPhase; col < right; col += 2) clippedCols[colour] += clips(top + rowPhase, col);
      // Both top corners clip for the sky, only the top-left one for the patch.
      EXPECT_TRUE(clips(top + rowPhase, left + colPhase)) << "colour " << colour;
      // Each colour's top-right site clips only in the sky variant, and the bottom-left site clips
      // in neither.
      EXPECT_EQ(clips(top + rowPhase, right - 2 + colPhase), sky) << "colour " << colour;
      EXPECT_FALSE(clips(bottom - 2 + rowPhase, left + colPhase)) << "colour " << colour;
    }
    // Green and blue clip deeper than red; the sky clips all of the top edge,
    // the patch less of it in red.
    EXPECT_GT(clippedRows[1], clippedRows[0] + 20);
    EXPECT_GT(clippedRows[2], clippedRows[0] + 20);
    // In the sky, every same-colour site of the top row clips: visibleWidth / 2 of them, one per
    // column pair.
    for (int colour = 0; colour < 3; ++colour) EXPECT_EQ(clippedCols[colour] == o.visibleWidth / 2, sky) << colour;
    // The corner patch clips red along more than 20 fewer top-row sites than green.
    if (!sky) EXPECT_LT(clippedCols[0] + 20, clippedCols[1]);
    int frame1Clipped = 0;
    for (int row = 0; row < o.height; ++row) {
      for (int col = 0; col < o.width; ++col) {
        ASSERT_LT(frames[1].at(row, col), o.whiteLevel) << row << "," << col;
        frame1Clipped += clips(row, col);
      }
    }
    // Frame one clips over more than a fifth of the visible area for the sky, and more than a
    // twelfth for the patch.
    EXPECT_GT(frame1Clipped, o.visibleWidth * o.visibleHeight / (sky ? 5 : 12));
    // The share spans 0.40 to 0.58 across the width.
    const int middle = top + o.visibleHeight / 2;
    // Red sites at the left and right ends read 0.40 and 0.58. The site one row down and one
    // column right reads 0.52, so that colour ends at a different value.
    EXPECT_NEAR(scene.splitAt(middle, left), 0.40, 0.002);
    EXPECT_NEAR(scene.splitAt(middle, right - 2), 0.58, 0.002);
    EXPECT_NEAR(scene.splitAt(middle + 1, right - 1), 0.52, 0.002);
  }
}

// The mis-read sky is the sky with frame 1 replaced by frame 2's reading over a
// patch inside the clipped area, where both frames then read a level under
// three quarters of the range, low enough for their ratio to be measured.
TEST(HighlightScene, MisreadPatchChangesFrame1InsideTheClippedSkyOnly) {
  FrameSynthOptions o = sceneOptions();
  o.scene = forge::FrameScene::HighlightsTopEdge;
  const std::vector<forge::ForgeFrame> sky = forge::synthesizeFrames(o);
  o.scene = forge::FrameScene::HighlightsTopEdgeMisread;
  const HighlightScene scene(o);
  const std::vector<forge::ForgeFrame> frames = forge::synthesizeFrames(o);
  ASSERT_EQ(frames.size(), 2u);
  // The misread variant leaves frame two as it is: identical to the plain sky's.
  EXPECT_TRUE(frames[1].samples == sky[1].samples);
  int patchSites = 0;
  for (int row = 0; row < o.height; ++row) {
    for (int col = 0; col < o.width; ++col) {
      if (!scene.misread(row, col)) {
        // Away from the patch, frame one matches the plain sky sample for sample.
        ASSERT_EQ(frames[0].at(row, col), sky[0].at(row, col)) << row << "," << col;
        continue;
      }
      ++patchSites;
      const double range = o.whiteLevel - o.blacks[forge::rggbChannel(row, col)];
      // On the patch, frame one copies frame two exactly and stays under three quarters of the
      // range.
      ASSERT_EQ(frames[0].at(row, col), frames[1].at(row, col)) << row << "," << col;
      ASSERT_LT(frames[0].at(row, col) - o.blacks[forge::rggbChannel(row, col)], 0.75 * range) << row << "," << col;
      // The patch's green and blue sites were clipped in the plain sky; red sites are not checked
      // for this.
      if (HighlightScene::colourAt(row, col) != 0) ASSERT_EQ(sky[0].at(row, col), o.whiteLevel) << row << "," << col;
    }
  }
  EXPECT_EQ(patchSites, 80 * 40);
  o.scene = forge::FrameScene::HighlightsTopEdge;
  // The same site counts as misread only under the misread scene.
  EXPECT_FALSE(HighlightScene(o).misread(o.visibleTop + 100, o.visibleLeft + 220));
  EXPECT_TRUE(scene.misread(o.visibleTop + 100, o.visibleLeft + 220));
}

TEST(HighlightScene, CommandsAndWritersTakeTheScene) {
  // Both parsers map highlights, standard, highlights-top, highlights-top-misread and
  // highlights-corner; unknown or empty names throw.
  EXPECT_EQ(forge::parseCr2CommandLine({"a.CR2", "--scene", "highlights"}).options.scene,
            forge::FrameScene::Highlights);
  EXPECT_EQ(forge::parseCr3CommandLine({"a.CR3", "--scene", "standard"}).options.scene, forge::FrameScene::Standard);
  EXPECT_EQ(forge::parseCr2CommandLine({"a.CR2", "--scene", "highlights-top"}).options.scene,
            forge::FrameScene::HighlightsTopEdge);
  EXPECT_EQ(forge::parseCr3CommandLine({"a.CR3", "--scene", "highlights-top-misread"}).options.scene,
            forge::FrameScene::HighlightsTopEdgeMisread);
  EXPECT_EQ(forge::parseCr3CommandLine({"a.CR3", "--scene", "highlights-corner"}).options.scene,
            forge::FrameScene::HighlightsCorner);
  EXPECT_THROW(forge::parseCr2CommandLine({"a.CR2", "--scene", "sunset"}), std::invalid_argument);
  EXPECT_THROW(forge::parseCr3CommandLine({"a.CR3", "--scene", ""}), std::invalid_argument);

  forge::Cr2ForgeOptions options;
  options.width = 1024;
  options.height = 680;
  options.scene = forge::FrameScene::Highlights;
  std::vector<uint8_t> bytes;
  const forge::Cr2ForgeResult result = forge::buildCr2(options, bytes);
  // Rebuilds synthesis options from the shot the CR2 writer reports. Matching frames show buildCr2
  // drew them with this same layout, black and white levels, seed and scene.
  FrameSynthOptions synth;
  synth.width = result.shot.rawWidth;
  synth.height = result.shot.rawHeight;
  synth.visibleLeft = result.shot.sensorArea.left;
  synth.visibleTop = result.shot.sensorArea.top;
  synth.visibleWidth = result.shot.sensorArea.width();
  synth.visibleHeight = result.shot.sensorArea.height();
  synth.blacks = result.shot.blacks;
  synth.whiteLevel = result.shot.specularWhite;
  synth.seed = options.seed;
  synth.scene = forge::FrameScene::Highlights;
  const std::vector<forge::ForgeFrame> expected = forge::synthesizeFrames(synth);
  ASSERT_EQ(result.frames.size(), 2u);
  EXPECT_TRUE(result.frames[0].samples == expected[0].samples);
  EXPECT_TRUE(result.frames[1].samples == expected[1].samples);
}

}  // namespace
