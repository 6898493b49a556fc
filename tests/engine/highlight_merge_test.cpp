/*
 * Checks the highlight merge, which fills frame 1's clipped samples from frame 2 scaled by a
 * per-colour ratio map, and puts all samples onto a 16-bit merged scale. The fixture synthesises
 * one forged highlight scene and merges it once in SetUpTestSuite. Frames, output and result are
 * kept in static pointers that each TEST_F reads, and the scene object supplies the noiseless
 * signal and the true split between the frames. Parameterised cases rerun the merge on scenes that
 * clip up to the picture edge and record their error figures. Small PlainPair frames cover pairs
 * without usable clipping, and the last tests corrupt frame 2 or pass malformed arguments.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert/highlight_merge.h"
#include "convert/ratio_map.h"
#include "frame_synth.h"
#include "highlight_scene.h"

namespace {

using twindle::CfaFrame;
using twindle::CfaRect;
using twindle::FramePairLevels;
using twindle::HighlightMergeResult;
using twindle::HighlightMergeSettings;

// A sample of s raw units above black carries a photon-noise variance of s / 3 units squared; the
// read noise adds 6 units of standard deviation on top of it.
constexpr double kElectronsPerUnit = 3.0;  // the forge scene's photon noise
constexpr double kReadNoise = 6.0;

// The visible area is inset by 32 columns on the left and 16 rows on the top. Because 1232 = 1280
// - 48 and 840 = 864 - 24, that leaves 16 columns on the right and 8 rows at the bottom. Each CFA
// position gets its own black, and the fixed seed makes the noise repeat from run to run.
forge::FrameSynthOptions sceneOptions() {
  forge::FrameSynthOptions o;
  o.width = 1280;
  o.height = 864;
  o.visibleLeft = 32;
  o.visibleTop = 16;
  o.visibleWidth = 1232;
  o.visibleHeight = 840;
  o.blacks = {2046, 2048, 2049, 2051};
  o.whiteLevel = 15823;
  o.seed = 7;
  o.scene = forge::FrameScene::Highlights;
  return o;
}

CfaFrame viewOf(const forge::ForgeFrame& frame) {
  // The pitch equals the width, since forged frames are stored as packed rows.
  return {frame.samples.data(), frame.width, frame.height, frame.width};
}

FramePairLevels levelsOf(const forge::FrameSynthOptions& o) {
  FramePairLevels levels;
  // Both frames share the same per-position blacks and the same white, so any difference between
  // them comes from the split alone.
  for (int p = 0; p < 4; ++p) levels.black1[p] = levels.black2[p] = o.blacks[p];
  levels.white1 = levels.white2 = o.whiteLevel;
  return levels;
}

CfaRect areaOf(const forge::FrameSynthOptions& o) {
  // CfaRect takes top and left first, the reverse of the options' left/top naming.
  return {o.visibleTop, o.visibleLeft, o.visibleWidth, o.visibleHeight};
}

// One forged scene merged once, shared by the tests that only read it.
class HighlightMerge : public ::testing::Test {
 protected:
  // Everything is heap-allocated once for the whole suite. merged has frame 1's size and is
  // written with a pitch of width, which is the same layout that out() reads back.
  static void SetUpTestSuite() {
    options = new forge::FrameSynthOptions(sceneOptions());
    scene = new forge::HighlightScene(*options);
    frames = new std::vector<forge::ForgeFrame>(forge::synthesizeFrames(*options));
    merged = new std::vector<uint16_t>(frames->at(0).samples.size());
    HighlightMergeSettings settings;
    settings.threads = 2;
    result = new HighlightMergeResult(twindle::mergeHighlights(viewOf(frames->at(0)), viewOf(frames->at(1)),
                                                               levelsOf(*options), areaOf(*options), merged->data(),
                                                               options->width, settings));
  }
  // Freed in the reverse order of creation.
  static void TearDownTestSuite() {
    delete result;
    delete merged;
    delete frames;
    delete scene;
    delete options;
  }

  static uint16_t sample(int frame, int row, int col) { return frames->at(frame).at(row, col); }
  // The row is widened to size_t before it is multiplied by the pitch.
  static uint16_t out(int row, int col) { return (*merged)[static_cast<size_t>(row) * options->width + col]; }
  // The noiseless truth on the merged scale.
  static double truthOut(int row, int col) {
    // scene->signal is in raw units above black, so the truth is mapped with the same black and
    // scale that the merge reports.
    return result->levels.blackLevel + result->levels.scale * scene->signal(row, col);
  }
  // Standard deviation of ratio-scaled frame 2 there, on the merged scale.
  static double frame2Sigma(int row, int col) {
    const double share = scene->signal(row, col) * scene->splitAt(row, col);
    return result->levels.scale / scene->splitAt(row, col) *
           std::sqrt(share / kElectronsPerUnit + kReadNoise * kReadNoise);
  }
  static bool inArea(int row, int col) {
    const forge::FrameSynthOptions& o = *options;
    return row >= o.visibleTop && row < o.visibleTop + o.visibleHeight && col >= o.visibleLeft &&
           col < o.visibleLeft + o.visibleWidth;
  }

  static forge::FrameSynthOptions* options;
  static forge::HighlightScene* scene;
  static std::vector<forge::ForgeFrame>* frames;
  static std::vector<uint16_t>* merged;
  static HighlightMergeResult* result;
};

forge::FrameSynthOptions* HighlightMerge::options = nullptr;
forge::HighlightScene* HighlightMerge::scene = nullptr;
std::vector<forge::ForgeFrame>* HighlightMerge::frames = nullptr;
std::vector<uint16_t>* HighlightMerge::merged = nullptr;
HighlightMergeResult* HighlightMerge::result = nullptr;

TEST_F(HighlightMerge, RatioMapMatchesTheForgedSplitWithinOnePercent) {
  const twindle::RatioMap& map = result->ratios;
  // A position of each colour near a block centre: red on even/even, green on
  // even/odd, blue on odd/odd.
  const int rowOffset[3] = {0, 0, 1}, colOffset[3] = {0, 1, 1};
  int cells = 0;
  for (int colour = 0; colour < 3; ++colour) {
    ASSERT_TRUE(map.hasColour(colour));
    // The highlights cover blocks that must be filled from their neighbours.
    EXPECT_LT(map.measuredCells(colour), map.cellsAcross() * map.cellsDown());
    EXPECT_GT(map.measuredCells(colour), map.cellsAcross() * map.cellsDown() / 2);
    for (int i = 0; i < map.cellsDown(); ++i) {
      for (int j = 0; j < map.cellsAcross(); ++j) {
        // & ~1 rounds the centre down to an even row or column, so adding the offset lands on the
        // wanted colour.
        const int row = (static_cast<int>(map.cellCentreRow(i)) & ~1) + rowOffset[colour];
        const int col = (static_cast<int>(map.cellCentreCol(j)) & ~1) + colOffset[colour];
        // The map stores frame 1 over frame 2, which is the inverse of the forged split.
        const double expected = 1.0 / scene->splitAt(row, col);
        EXPECT_NEAR(map.cell(colour, i, j) / expected, 1.0, 0.01) << "colour " << colour << " block " << i << "," << j;
        ++cells;
      }
    }
  }
  // The blocks counted here are measured and filled ones alike, across all three colours.
  EXPECT_GT(cells, 3 * 400);
  // Between block centres, per pixel, as the merge reads it.
  for (int row = options->visibleTop; row < options->visibleTop + options->visibleHeight; row += 37) {
    for (int col = options->visibleLeft; col < options->visibleLeft + options->visibleWidth; col += 41) {
      const int colour = forge::HighlightScene::colourAt(row, col);
      EXPECT_NEAR(map.at(colour, row, col) * scene->splitAt(row, col), 1.0, 0.01) << row << "," << col;
    }
  }
}

TEST_F(HighlightMerge, ClippedSamplesFollowTheUnclippedTruthWithinTheNoise) {
  const FramePairLevels levels = levelsOf(*options);
  double normalisedSum = 0, normalisedSquares = 0;
  int count = 0, frame2ClippedSeen = 0;
  // The loop covers the whole frame, not just the visible area, so the clipping counts below are
  // compared against totals over every sample.
  for (int row = 0; row < options->height; ++row) {
    for (int col = 0; col < options->width; ++col) {
      // Only samples where frame 1 reached its white are checked here.
      if (sample(0, row, col) < levels.white1) continue;
      if (sample(1, row, col) >= levels.white2) {
        // The glint: nothing is known above frame 2's clipping, so it is white.
        EXPECT_EQ(out(row, col), result->levels.whiteLevel);
        ++frame2ClippedSeen;
        continue;
      }
      const double sigma = frame2Sigma(row, col);
      const double residual = out(row, col) - truthOut(row, col);
      // This is a hard bound for each sample: 5 sigma plus one unit for rounding to the integer
      // output.
      ASSERT_LE(std::fabs(residual), 5 * sigma + 1) << row << "," << col;
      // The sums of z-scores and of their squares give the mean and the spread of the residuals in
      // units of frame 2's own noise.
      normalisedSum += residual / sigma;
      normalisedSquares += residual * residual / (sigma * sigma);
      ++count;
    }
  }
  ASSERT_GT(count, 20000);
  EXPECT_GT(frame2ClippedSeen, 100);
  // The merge counts frame 1 as clipped whether or not frame 2 also clips there, so its count
  // equals both groups together.
  EXPECT_EQ(static_cast<uint64_t>(count + frame2ClippedSeen), result->frame1Clipped);
  EXPECT_EQ(static_cast<uint64_t>(frame2ClippedSeen), result->frame2Clipped);
  // No bias and no more spread than frame 2's own noise.
  EXPECT_LT(std::fabs(normalisedSum / count), 0.15);
  // A mean square near 1 means the fill adds no noise beyond frame 2's own; 1.15 allows for
  // sampling scatter.
  EXPECT_LT(normalisedSquares / count, 1.15);
}

TEST_F(HighlightMerge, SamplesBelowTheKneeAreFrame1Rescaled) {
  const FramePairLevels levels = levelsOf(*options);
  const HighlightMergeSettings settings;
  int count = 0;
  for (int row = 0; row < options->height; ++row) {
    for (int col = 0; col < options->width; ++col) {
      const int p = twindle::cfaPosition(row, col);
      const int s1 = sample(0, row, col) - levels.black1[p];
      // Samples at or above the knee start, taken as a fraction of frame 1's range at that CFA
      // position, are left to the other tests.
      if (s1 >= settings.kneeStart * (levels.white1 - levels.black1[p])) continue;
      // Samples under black give a negative value, so the expected output is clamped at 0, just as
      // the output itself must be.
      const double expected = std::max(0.0, result->levels.blackLevel + result->levels.scale * s1);
      // The 0.51 tolerance allows only for rounding to an integer.
      ASSERT_NEAR(out(row, col), expected, 0.51) << row << "," << col;
      ++count;
    }
  }
  // At least 80% of all samples must fall under the knee, so the check covers most of the frame.
  EXPECT_GT(count, options->width * options->height * 8 / 10);
}

TEST_F(HighlightMerge, BlockMeansFollowTheTruthAcrossTheClippingBoundary) {
  // 16 x 16 blocks wherever the scene comes near or past frame 1's clipping; a
  // seam along the boundary would show as blocks off the truth.
  const FramePairLevels levels = levelsOf(*options);
  int checked = 0, straddling = 0;
  for (int top = options->visibleTop; top + 16 <= options->visibleTop + options->visibleHeight; top += 16) {
    for (int left = options->visibleLeft; left + 16 <= options->visibleLeft + options->visibleWidth; left += 16) {
      for (int colour = 0; colour < 3; ++colour) {
        double sumOut = 0, sumTruth = 0, variance = 0;
        int n = 0, clipped = 0, near = 0;
        bool frame2Clips = false;
        for (int row = top; row < top + 16; ++row) {
          for (int col = left; col < left + 16; ++col) {
            if (forge::HighlightScene::colourAt(row, col) != colour) continue;
            const int p = twindle::cfaPosition(row, col);
            // Blocks that touch frame 2's clipping are skipped below, because their output there
            // is forced to white and does not follow the truth.
            if (sample(1, row, col) >= levels.white2) frame2Clips = true;
            if (sample(0, row, col) >= levels.white1) ++clipped;
            // near compares the noiseless signal with 60% of frame 1's range, which selects blocks
            // close to or past clipping.
            if (scene->signal(row, col) >= 0.6 * (levels.white1 - levels.black1[p])) ++near;
            sumOut += out(row, col);
            sumTruth += truthOut(row, col);
            variance += std::pow(frame2Sigma(row, col), 2);
            ++n;
          }
        }
        if (near == 0 || frame2Clips) continue;
        // Straddling blocks hold both clipped and unclipped frame-1 sites of one colour, which is
        // where a seam would appear.
        if (clipped > 0 && clipped < n) ++straddling;
        const double meanTruth = sumTruth / n;
        // The tolerance is four standard deviations of the block mean, sqrt(sum of variances) / n,
        // plus 0.4% of the truth. For example, 64 sites with sigma 100 each give sqrt(640000) / 64
        // = 12.5, and so 50 units plus 0.004 × mean.
        const double tolerance = 4 * std::sqrt(variance) / n + 0.004 * meanTruth;
        EXPECT_NEAR(sumOut / n, meanTruth, tolerance) << "block at " << top << "," << left << " colour " << colour;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 300);
  EXPECT_GT(straddling, 50);
}

TEST_F(HighlightMerge, InPlaceAndOnOneThreadGivesTheSameFrame) {
  // A copy of frame 1 serves as both input and output, so the merge must read each sample before
  // it overwrites it.
  std::vector<uint16_t> inPlace = frames->at(0).samples;
  HighlightMergeSettings settings;
  settings.threads = 1;
  const HighlightMergeResult single =
      twindle::mergeHighlights({inPlace.data(), options->width, options->height, options->width}, viewOf(frames->at(1)),
                               levelsOf(*options), areaOf(*options), inPlace.data(), options->width, settings);
  // The results must be bit-identical to the two-thread, out-of-place run, so neither the thread
  // count nor merging in place changes a single value.
  EXPECT_TRUE(inPlace == *merged);
  EXPECT_EQ(single.levels.scale, result->levels.scale);
  EXPECT_EQ(single.frame1Clipped, result->frame1Clipped);
}

TEST_F(HighlightMerge, LevelsAndBaselineExposureRenderAsBrightAsFrame1) {
  const twindle::MergedLevels& levels = result->levels;
  const FramePairLevels pair = levelsOf(*options);
  EXPECT_EQ(levels.whiteLevel, 65535);
  // The brightest value frame 2 can record maps onto the white level.
  double range = 0;
  // Each CFA position is weighed by its own colour's largest ratio over frame 2's range. The
  // largest product is the brightest frame-1-equivalent value that frame 2 can record.
  for (int p = 0; p < 4; ++p)
    range = std::max(range, result->ratios.maxRatio(pair.colour[p]) * double(pair.white2 - pair.black2[p]));
  EXPECT_NEAR(levels.range, range, 1e-6 * range);
  EXPECT_NEAR(levels.blackLevel + levels.scale * range, 65535, 1e-6);
  // Black 2046 is the lowest of the four blacks; the merged black is that pedestal on the merged
  // scale.
  EXPECT_NEAR(levels.blackLevel, levels.scale * 2046, 0.5);

  // A raw editor normalises by (value - black) / (white - black) and brightens by
  // 2^BaselineExposure; frame 1's DNG carries its own white and black.
  const double frame1Range = pair.white1 - pair.black1[0];
  const double frame1Exposure = 0.25;
  // For the renders to match, exposure must equal frame1Exposure + log2((white - black) / (scale ×
  // frame1Range)). The check that follows asserts exactly that equality for three signal levels.
  const double exposure = twindle::mergedBaselineExposure(frame1Exposure, frame1Range, levels);
  // More than half a stop above frame 1, because the merged range reaches further than frame 1's
  // white.
  EXPECT_GT(exposure, frame1Exposure + 0.5);
  for (int s1 : {100, 3000, 9000}) {
    const double frame1Rendered = s1 / frame1Range * std::exp2(frame1Exposure);
    const double mergedRendered = levels.scale * s1 / (levels.whiteLevel - levels.blackLevel) * std::exp2(exposure);
    EXPECT_NEAR(mergedRendered / frame1Rendered, 1.0, 1e-9);
  }
}

// Scenes whose frame 1 clips up to the edge of the picture area: no block of the
// ratio map is measurable between the clipped sites and the edge, so the map
// there is filled from what lies inland. In the mis-read sky, a patch amid the
// clipped sites has frames that agree (a ratio of 1, which no Dual Pixel site
// gives): its own sites hold no truth, but its ratio must not reach the sky
// around it. The figures are recorded as test properties (--gtest_output=xml
// shows them).
struct EdgeCase {
  // The name labels the printed parameter and the generated test name.
  const char* name;
  forge::FrameScene scene;
  int width, height;  // the visible area is inset by 32 columns and 16 rows
};

void PrintTo(const EdgeCase& c, std::ostream* os) {
  *os << c.name;
}

class HighlightMergeAtTheEdge : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(HighlightMergeAtTheEdge, ClippedSitesBoundaryBlocksAndColoursFollowTheTruth) {
  const EdgeCase& c = GetParam();
  forge::FrameSynthOptions o = sceneOptions();
  o.scene = c.scene;
  o.width = c.width;
  o.height = c.height;
  // These are the same insets as sceneOptions, 48 columns and 24 rows in all. For example, 1052 x
  // 600 leaves 1004 x 576 visible.
  o.visibleWidth = c.width - 48;
  o.visibleHeight = c.height - 24;
  const forge::HighlightScene scene(o);
  const std::vector<forge::ForgeFrame> frames = forge::synthesizeFrames(o);
  const FramePairLevels levels = levelsOf(o);
  std::vector<uint16_t> merged(frames[0].samples.size());
  HighlightMergeSettings settings;
  settings.threads = 2;
  const HighlightMergeResult result = twindle::mergeHighlights(viewOf(frames[0]), viewOf(frames[1]), levels, areaOf(o),
                                                               merged.data(), o.width, settings);
  // Merged value and truth above black, on the merged scale.
  const auto out = [&](int row, int col) {
    // The black is subtracted so that the ratios to the truth below compare signal alone, without
    // the pedestal.
    return merged[static_cast<size_t>(row) * o.width + col] - result.levels.blackLevel;
  };
  const auto truth = [&](int row, int col) { return result.levels.scale * scene.signal(row, col); };
  // This keeps sites that frame 1 clipped and frame 2 did not, and leaves out the misread patch,
  // whose own sites hold no truth.
  const auto clipped = [&](int row, int col) {
    return frames[0].at(row, col) >= levels.white1 && frames[1].at(row, col) < levels.white2 &&
           !scene.misread(row, col);
  };
  const int bottom = o.visibleTop + o.visibleHeight, right = o.visibleLeft + o.visibleWidth;

  // Every clipped site: the merged value over the truth.
  std::vector<double> errors;
  for (int row = o.visibleTop; row < bottom; ++row) {
    for (int col = o.visibleLeft; col < right; ++col) {
      if (clipped(row, col)) errors.push_back(std::fabs(out(row, col) / truth(row, col) - 1));
    }
  }
  ASSERT_GT(errors.size(), 5000u);
  std::sort(errors.begin(), errors.end());
  // The median and 90th percentile are taken from the sorted errors. With 6000 errors they are the
  // entries at indices 3000 and 5400.
  const double median = errors[errors.size() / 2], p90 = errors[errors.size() * 9 / 10];
  // The figures are recorded before the checks, so they appear in the XML output even when a check
  // fails.
  RecordProperty("clipped_sites", static_cast<int>(errors.size()));
  RecordProperty("median_error_percent", std::to_string(100 * median));
  RecordProperty("p90_error_percent", std::to_string(100 * p90));
  EXPECT_LT(median, 0.02);
  EXPECT_LT(p90, 0.06);

  // 8 x 8 blocks holding clipped and unclipped sites of one colour: the mean over
  // that colour's sites, where a seam along the boundary would show.
  double worstBlock = 0;
  int boundaryBlocks = 0;
  for (int top = o.visibleTop; top + 8 <= bottom; top += 8) {
    for (int left = o.visibleLeft; left + 8 <= right; left += 8) {
      for (int colour = 0; colour < 3; ++colour) {
        double sumOut = 0, sumTruth = 0;
        int inside = 0, outside = 0;
        for (int row = top; row < top + 8; ++row) {
          for (int col = left; col < left + 8; ++col) {
            if (forge::HighlightScene::colourAt(row, col) != colour || scene.misread(row, col)) continue;
            (frames[0].at(row, col) >= levels.white1 ? inside : outside)++;
            sumOut += out(row, col);
            sumTruth += truth(row, col);
          }
        }
        // Only blocks on the boundary, with sites of both kinds, are judged.
        if (inside == 0 || outside == 0) continue;
        ++boundaryBlocks;
        // The error is the ratio of the summed output to the summed truth, so noise largely
        // averages out across the block.
        const double error = std::fabs(sumOut / sumTruth - 1);
        worstBlock = std::max(worstBlock, error);
        EXPECT_LT(error, 0.03) << "block at " << top << "," << left << " colour " << colour;
      }
    }
  }
  RecordProperty("worst_boundary_block_percent", std::to_string(100 * worstBlock));
  EXPECT_GT(boundaryBlocks, 50);

  // 32 x 32 tiles where every colour clips at 64 sites or more: the gain of each
  // colour over its clipped sites; unequal gains would be a colour cast.
  double worstSpread = 0;
  int tiles = 0;
  for (int top = o.visibleTop; top + 32 <= bottom; top += 32) {
    for (int left = o.visibleLeft; left + 32 <= right; left += 32) {
      double sumOut[3] = {}, sumTruth[3] = {};
      int count[3] = {};
      for (int row = top; row < top + 32; ++row) {
        for (int col = left; col < left + 32; ++col) {
          if (!clipped(row, col)) continue;
          const int colour = forge::HighlightScene::colourAt(row, col);
          sumOut[colour] += out(row, col);
          sumTruth[colour] += truth(row, col);
          ++count[colour];
        }
      }
      // Every colour needs at least 64 clipped sites, or a gain taken from too few sites would be
      // dominated by noise.
      if (*std::min_element(count, count + 3) < 64) continue;
      ++tiles;
      double gains[3];
      for (int colour = 0; colour < 3; ++colour) gains[colour] = sumOut[colour] / sumTruth[colour];
      // The spread is the largest gain over the smallest, minus 1. For example, gains of 1.005 and
      // 0.998 give about 0.7%.
      const double spread = *std::max_element(gains, gains + 3) / *std::min_element(gains, gains + 3) - 1;
      worstSpread = std::max(worstSpread, spread);
      EXPECT_LT(spread, 0.01) << "tile at " << top << "," << left << ": red " << gains[0] << " green " << gains[1]
                              << " blue " << gains[2];
    }
  }
  RecordProperty("worst_colour_spread_percent", std::to_string(100 * worstSpread));
  EXPECT_GT(tiles, 3);
}

// There are three scenes, each at a full and a small size; the lambda turns each case's name into
// the test's name.
INSTANTIATE_TEST_SUITE_P(
    Scenes, HighlightMergeAtTheEdge,
    ::testing::Values(EdgeCase{"SkyAlongTheTop", forge::FrameScene::HighlightsTopEdge, 1280, 864},
                      EdgeCase{"SkySmallFrame", forge::FrameScene::HighlightsTopEdge, 1052, 600},
                      EdgeCase{"SkyWithAMisreadPatch", forge::FrameScene::HighlightsTopEdgeMisread, 1280, 864},
                      EdgeCase{"MisreadSkySmallFrame", forge::FrameScene::HighlightsTopEdgeMisread, 1052, 600},
                      EdgeCase{"PatchInTheCorner", forge::FrameScene::HighlightsCorner, 1280, 864},
                      EdgeCase{"PatchSmallFrame", forge::FrameScene::HighlightsCorner, 1052, 600}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

// A pair whose frame 1 never clips: frame 2 holds half of a gradient.
struct PlainPair {
  int width = 256, height = 192;
  std::vector<uint16_t> frame1, frame2;
  FramePairLevels levels;

  // Black 1024 and white 15000 leave a range of 13976. The signal is a ramp from 10% toward 100%
  // of fraction × 13976 across the columns, plus a fixed pattern from -4 to +4. Frame 2 receives
  // exactly half, so the true ratio is 2 everywhere. For example, fraction 0.7 peaks near 9750 and
  // never reaches white.
  explicit PlainPair(double fraction) : frame1(width * height), frame2(width * height) {
    for (int p = 0; p < 4; ++p) levels.black1[p] = levels.black2[p] = 1024;
    levels.white1 = levels.white2 = 15000;
    for (int row = 0; row < height; ++row) {
      for (int col = 0; col < width; ++col) {
        const double signal = fraction * 13976 * (0.1 + 0.9 * col / width) + ((row * 7 + col * 13) % 9) - 4;
        frame1[row * width + col] = static_cast<uint16_t>(1024 + std::lround(signal));
        frame2[row * width + col] = static_cast<uint16_t>(1024 + std::lround(signal * 0.5));
      }
    }
  }
  // All three views are whole packed frames with the pitch equal to the width.
  CfaFrame view1() const { return {frame1.data(), width, height, width}; }
  CfaFrame view2() const { return {frame2.data(), width, height, width}; }
  CfaRect area() const { return {0, 0, width, height}; }
};

TEST(HighlightMergePlain, AFrame1WithoutClippingComesOutRescaled) {
  const PlainPair pair(0.7);
  std::vector<uint16_t> out(pair.frame1.size());
  HighlightMergeSettings settings;
  // Without the pedestal the merged black is 0, so the expected output reduces to scale × (frame 1
  // - black).
  settings.keepBlackPedestal = false;
  const HighlightMergeResult result =
      twindle::mergeHighlights(pair.view1(), pair.view2(), pair.levels, pair.area(), out.data(), pair.width, settings);
  EXPECT_EQ(result.frame1Clipped, 0u);
  EXPECT_EQ(result.levels.blackLevel, 0);
  for (int colour : {0, 1, 2}) EXPECT_NEAR(result.ratios.maxRatio(colour), 2.0, 0.02);
  // Everything under the knee is frame 1 exactly; the few samples above it agree
  // with frame 1 within the rounding of frame 2.
  for (size_t i = 0; i < out.size(); ++i) {
    const double expected = result.levels.scale * (pair.frame1[i] - 1024);
    // Samples under 0.75 of the range must equal frame 1 rescaled and rounded. Above that, frame
    // 2's rounding of half a unit, doubled by the ratio of 2, is allowed on the merged scale.
    ASSERT_NEAR(out[i], expected, pair.frame1[i] - 1024 < 0.75 * 13976 ? 0.501 : 2 * result.levels.scale + 0.5) << i;
  }
}

TEST(HighlightMergePlain, FramesWithoutUsableSignalGetTheNominalRatio) {
  // At 0.005 the ramp peaks near 70 units, so frame 2 holds no more than about 40 units above
  // black.
  const PlainPair pair(0.005);  // frame 2 stays under its noise floor everywhere
  std::vector<uint16_t> out(pair.frame1.size());
  const HighlightMergeResult result = twindle::mergeHighlights(pair.view1(), pair.view2(), pair.levels, pair.area(),
                                                               out.data(), pair.width, HighlightMergeSettings());
  for (int colour : {0, 1, 2}) {
    EXPECT_EQ(result.ratios.measuredCells(colour), 0);
    EXPECT_EQ(result.ratios.maxRatio(colour), twindle::RatioMap::kNominalRatio);
  }
  // The map holds only three colours, so index 3 is not present.
  EXPECT_FALSE(result.ratios.hasColour(3));
}

TEST(HighlightMergePlain, BelowBlackWithoutPedestalIsZero) {
  PlainPair pair(0.5);
  pair.frame1[0] = 1000;  // under the black of 1024
  // The output is pre-filled with 7, so a sample that the merge left unwritten would not read as
  // 0.
  std::vector<uint16_t> out(pair.frame1.size(), 7);
  HighlightMergeSettings settings;
  settings.keepBlackPedestal = false;
  twindle::mergeHighlights(pair.view1(), pair.view2(), pair.levels, pair.area(), out.data(), pair.width, settings);
  EXPECT_EQ(out[0], 0);
  settings.keepBlackPedestal = true;
  const HighlightMergeResult kept =
      twindle::mergeHighlights(pair.view1(), pair.view2(), pair.levels, pair.area(), out.data(), pair.width, settings);
  EXPECT_GT(kept.levels.blackLevel, 0);
  // With the pedestal kept, the sample stays 24 raw units below black, shifted onto the merged
  // scale.
  EXPECT_NEAR(out[0], kept.levels.blackLevel - 24 * kept.levels.scale, 0.5);
}

TEST(HighlightMergeRatio, OutliersInFrame2DoNotMoveTheMap) {
  forge::FrameSynthOptions o = sceneOptions();
  o.seed = 11;
  std::vector<forge::ForgeFrame> frames = forge::synthesizeFrames(o);
  const forge::HighlightScene scene(o);
  // Hot, dead and random samples in 3% of frame 2.
  uint64_t state = 12345;
  for (uint16_t& v : frames[1].samples) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // About 3 in 100 samples are replaced by a value from 0 to 15999, which covers hot, dead and
    // in-between samples.
    if ((state >> 33) % 100 < 3) v = static_cast<uint16_t>((state >> 17) % 16000);
  }
  twindle::RatioMapSettings settings;
  settings.threads = 2;
  const twindle::RatioMap map =
      twindle::estimateRatioMap(viewOf(frames[0]), viewOf(frames[1]), levelsOf(o), areaOf(o), settings);
  // The check grid starts 8 inside the area and steps by 64 in both directions.
  for (int row = o.visibleTop + 8; row < o.visibleTop + o.visibleHeight; row += 64) {
    for (int col = o.visibleLeft + 8; col < o.visibleLeft + o.visibleWidth; col += 64) {
      const int colour = forge::HighlightScene::colourAt(row, col);
      EXPECT_NEAR(map.at(colour, row, col) * scene.splitAt(row, col), 1.0, 0.01) << row << "," << col;
    }
  }
}

// A defective area of 96 x 96 sites amid measured blocks, where frame 2 reads a
// fixed fraction of frame 1: all of it (a ratio no pair of photodiodes gives),
// or a share inside the physical bounds but far from the blocks around. Its
// blocks must be filled from their neighbours, not taken.
TEST(HighlightMergeRatio, DefectiveBlocksAreFilledFromTheirNeighbours) {
  const forge::FrameSynthOptions o = sceneOptions();
  const forge::HighlightScene scene(o);
  const std::vector<forge::ForgeFrame> healthy = forge::synthesizeFrames(o);
  const FramePairLevels levels = levelsOf(o);
  // The defect sits 600 rows and 560 columns into the visible area, over a region of unclipped
  // gradients.
  const int top = o.visibleTop + 600, left = o.visibleLeft + 560;  // unclipped gradients
  for (const double fraction : {1.0, 0.7}) {
    SCOPED_TRACE(fraction);
    // Each fraction starts again from the healthy frames, so the two defects never add up.
    std::vector<forge::ForgeFrame> frames = healthy;
    for (int row = top; row < top + 96; ++row) {
      for (int col = left; col < left + 96; ++col) {
        const int p = twindle::cfaPosition(row, col);
        // This is frame 1's signal above its own black at that CFA position; frame 2 is rewritten
        // as black2 plus fraction × this signal.
        const double s1 = frames[0].at(row, col) - levels.black1[p];
        frames[1].samples[static_cast<size_t>(row) * o.width + col] =
            static_cast<uint16_t>(levels.black2[p] + std::lround(fraction * s1));
      }
    }
    twindle::RatioMapSettings settings;
    settings.threads = 2;
    const twindle::RatioMap map =
        twindle::estimateRatioMap(viewOf(frames[0]), viewOf(frames[1]), levelsOf(o), areaOf(o), settings);
    // The checks run from 32 sites before the defect to 32 after it, every 8, which covers both
    // the defect and its neighbours.
    for (int row = top - 32; row < top + 128; row += 8) {
      for (int col = left - 32; col < left + 128; col += 8) {
        for (const int offset : {0, 1}) {  // red and green on even rows, green and blue on odd ones
          const int colour = forge::HighlightScene::colourAt(row + offset, col + offset);
          EXPECT_NEAR(map.at(colour, row + offset, col + offset) * scene.splitAt(row + offset, col + offset), 1.0, 0.01)
              << row + offset << "," << col + offset;
        }
      }
    }
  }
}

TEST(HighlightMergeRatio, RefusesFramesItCannotPair) {
  // Uniform frames of 64 x 32 are enough, since each call is meant to be rejected before any
  // merging.
  std::vector<uint16_t> a(64 * 32, 3000), b(64 * 32, 1500), out(64 * 32);
  const CfaFrame frame{a.data(), 64, 32, 64};
  FramePairLevels levels;
  levels.black1 = levels.black2 = {512, 512, 512, 512};
  levels.white1 = levels.white2 = 4000;
  const CfaRect whole{0, 0, 64, 32};
  struct Case {
    const char* what;
    CfaFrame frame2;
    FramePairLevels levels;
    CfaRect area;
    std::ptrdiff_t outPitch;
  };
  FramePairLevels lowWhite = levels;
  lowWhite.white2 = 512;
  FramePairLevels badColour = levels;
  badColour.colour[3] = 4;
  // Each case breaks one rule: frame 2 is 30 rows high; the area starting at column 8 reaches
  // column 72; white2 equals the black of 512; colour 4 is assigned to a CFA position; or the
  // output pitch of 32 is less than the width of 64.
  const Case cases[] = {
      {"frames of different sizes", {b.data(), 64, 30, 64}, levels, whole, 64},
      {"area past the right edge", {b.data(), 64, 32, 64}, levels, {0, 8, 64, 32}, 64},
      {"white not above black", {b.data(), 64, 32, 64}, lowWhite, whole, 64},
      {"colour out of range", {b.data(), 64, 32, 64}, badColour, whole, 64},
      {"output rows shorter than the frame", {b.data(), 64, 32, 64}, levels, whole, 32},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(
        twindle::mergeHighlights(frame, c.frame2, c.levels, c.area, out.data(), c.outPitch, HighlightMergeSettings()),
        std::invalid_argument)
        << c.what;
  }
  // In place only with the frame's own pitch.
  std::vector<uint16_t> wide(128 * 32, 3000);
  // Frame 1 has a pitch of 128, but the same buffer is passed as output with a pitch of 64.
  EXPECT_THROW(twindle::mergeHighlights({wide.data(), 64, 32, 128}, {b.data(), 64, 32, 64}, levels, whole, wide.data(),
                                        64, HighlightMergeSettings()),
               std::invalid_argument);
  HighlightMergeSettings inverted;
  // The knee must start below its end, so a start of 0.9 over an end of 0.8 is rejected.
  inverted.kneeStart = 0.9;
  inverted.kneeEnd = 0.8;
  EXPECT_THROW(twindle::mergeHighlights(frame, {b.data(), 64, 32, 64}, levels, whole, out.data(), 64, inverted),
               std::invalid_argument);
}

}  // namespace
