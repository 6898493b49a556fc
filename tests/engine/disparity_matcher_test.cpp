/*
 * Tests the disparity matcher and the building of view B. The ParallaxMap fixture builds a forged
 * parallax scene once per suite. It turns frame one into view B by taking frame two from it,
 * measures frame two as view A against view B and back, and keeps both maps for every test. Each
 * of those tests compares map samples with the scene's planes, skipping plane edges and the
 * surroundings of the clipped disc. StripeViews makes small shifted views without the forge, so
 * that sign, edge and texture cases can be checked on known shifts. The last tests cover refused
 * inputs and the exact arithmetic of view B.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame_synth.h"
#include "parallax_scene.h"
#include "views/disparity_matcher.h"
#include "views/dual_pixel_views.h"

namespace {

using twindle::CfaFrame;
using twindle::CfaRect;
using twindle::DisparityMap;
using twindle::DisparityView;

// The colour of each of the four CFA pattern positions, with 1 standing for both greens.
constexpr std::array<int, 4> kRggb{0, 1, 1, 2};

forge::FrameSynthOptions sceneOptions() {
  forge::FrameSynthOptions o;
  o.width = 1600;
  o.height = 1080;
  o.visibleLeft = 32;
  o.visibleTop = 10;
  o.visibleWidth = 1568;
  o.visibleHeight = 1070;
  o.blacks = {2046, 2048, 2049, 2051};
  o.whiteLevel = 15823;
  o.seed = 11;
  o.scene = forge::FrameScene::Parallax;
  return o;
}

// Both frames share the forge's per-position blacks, and the clip and white levels are both its
// white level.
twindle::ViewBLevels viewBLevels(const forge::FrameSynthOptions& o) {
  twindle::ViewBLevels levels;
  for (int p = 0; p < 4; ++p) levels.black1[p] = levels.black2[p] = o.blacks[p];
  levels.clip1 = o.whiteLevel;
  levels.whiteValue = o.whiteLevel;
  return levels;
}

// The view reads the samples in place, with a row stride of one full row, so the vector must
// outlive every use of the view.
DisparityView viewOf(const std::vector<uint16_t>& samples, const forge::FrameSynthOptions& o) {
  DisparityView view;
  view.frame = CfaFrame{samples.data(), o.width, o.height, o.width};
  for (int p = 0; p < 4; ++p) view.black[p] = o.blacks[p];
  view.clipLevel = o.whiteLevel;
  return view;
}

// The map's area as a DNG default crop would give it: inside the visible area.
CfaRect mapArea(const forge::FrameSynthOptions& o) {
  // Fields are top, left, width, height: with the scene's options this is 26, 48, 1536, 1038, a
  // 16-pixel border inside the visible area, giving a 768 by 519 map of 2 by 2 quads.
  return {o.visibleTop + 16, o.visibleLeft + 16, o.visibleWidth - 32, o.visibleHeight - 32};
}

// One forged parallax scene, its view B and both maps (A against B, B against A).
class ParallaxMap : public ::testing::Test {
 protected:
  // Runs once for all ParallaxMap tests: view B starts as a copy of frame one and is rewritten in
  // place from frame two, so frame one's samples stay untouched for the clipping test.
  static void SetUpTestSuite() {
    options = new forge::FrameSynthOptions(sceneOptions());
    scene = new forge::ParallaxScene(*options);
    frames = new std::vector<forge::ForgeFrame>(forge::synthesizeFrames(*options));
    viewB = new std::vector<uint16_t>(frames->at(0).samples);
    const CfaFrame frame2{frames->at(1).samples.data(), options->width, options->height, options->width};
    twindle::makeViewBInPlace(viewB->data(), options->width, frame2, viewBLevels(*options), 2);
    twindle::DisparitySettings settings;
    settings.threads = 2;
    const DisparityView a = viewOf(frames->at(1).samples, *options), b = viewOf(*viewB, *options);
    // The map measures A against B; swapped measures B against A over the same area and settings.
    map = new DisparityMap(twindle::measureDisparity(a, b, kRggb, mapArea(*options), settings));
    swapped = new DisparityMap(twindle::measureDisparity(b, a, kRggb, mapArea(*options), settings));
  }
  // Deletes in the reverse order of creation.
  static void TearDownTestSuite() {
    delete swapped;
    delete map;
    delete viewB;
    delete frames;
    delete scene;
    delete options;
  }

  // Raw position of a map sample's quad centre.
  static double rowOf(int y) { return mapArea(*options).top + 2 * y + 0.5; }
  // Map sample x covers raw columns left + 2x and left + 2x + 1, so its centre is at left + 2x +
  // 0.5; map column 0 is raw 48.5 here.
  static double colOf(int x) { return mapArea(*options).left + 2 * x + 0.5; }
  // True when the quad centre lies at least margin raw pixels inside the plane's rectangle on all
  // four sides.
  static bool inside(const forge::ParallaxPlane& p, int y, int x, double margin) {
    return rowOf(y) >= p.top + margin && rowOf(y) <= p.top + p.height - 1 - margin && colOf(x) >= p.left + margin &&
           colOf(x) <= p.left + p.width - 1 - margin;
  }
  // Distance from the quad centre to the edge of the scene's clipped disc, negative inside it.
  static double clipDistance(int y, int x) {
    return std::hypot(rowOf(y) - scene->clip().centerRow, colOf(x) - scene->clip().centerCol) - scene->clip().radius;
  }

  static forge::FrameSynthOptions* options;
  static forge::ParallaxScene* scene;
  static std::vector<forge::ForgeFrame>* frames;
  static std::vector<uint16_t>* viewB;
  static DisparityMap* map;
  static DisparityMap* swapped;
};

forge::FrameSynthOptions* ParallaxMap::options = nullptr;
forge::ParallaxScene* ParallaxMap::scene = nullptr;
std::vector<forge::ForgeFrame>* ParallaxMap::frames = nullptr;
std::vector<uint16_t>* ParallaxMap::viewB = nullptr;
DisparityMap* ParallaxMap::map = nullptr;
DisparityMap* ParallaxMap::swapped = nullptr;

// Takes a copy so the caller's order is kept; for an even count it returns the upper of the two
// middle values, and it needs a non-empty vector.
double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

TEST_F(ParallaxMap, TexturedPlanesAreMeasuredToATenthOfAPixelWithConfidence) {
  for (const forge::ParallaxPlane& p : scene->planes()) {
    if (!p.textured) continue;
    std::vector<double> errors;
    int within = 0, confident = 0;
    for (int y = 0; y < map->height; ++y)
      for (int x = 0; x < map->width; ++x) {
        // Skips quads within 8 pixels of the plane's edges and within 24 pixels outside the
        // clipped disc, or inside it, where windows mix other depths or clipped sites.
        if (!inside(p, y, x, 8.0) || clipDistance(y, x) < 24.0) continue;
        const double error = std::abs(map->disparityAt(y, x) - p.disparity);
        errors.push_back(error);
        // An error of at most half a pixel counts as within; confidence of 0.5 or more counts as
        // confident.
        within += error <= 0.5;
        confident += map->confidenceAt(y, x) >= 0.5;
      }
    // More than 10000 kept samples are needed for the percentages to mean anything.
    ASSERT_GT(errors.size(), 10000u);
    const double n = double(errors.size());
    std::printf("plane %+.1f: %zu samples, median error %.3f, within 0.5 %.2f%%, confident %.2f%%\n", p.disparity,
                errors.size(), median(errors), 100.0 * within / n, 100.0 * confident / n);
    EXPECT_LE(median(errors), 0.1) << "plane of disparity " << p.disparity;
    EXPECT_GE(within / n, 0.95) << "plane of disparity " << p.disparity;
    EXPECT_GE(confident / n, 0.90) << "plane of disparity " << p.disparity;
  }
}

TEST_F(ParallaxMap, FlatPlaneHasNoConfidence) {
  for (const forge::ParallaxPlane& p : scene->planes()) {
    if (p.textured) continue;
    int samples = 0, low = 0;
    for (int y = 0; y < map->height; ++y)
      for (int x = 0; x < map->width; ++x) {
        if (!inside(p, y, x, 8.0)) continue;
        ++samples;
        // Untextured planes give the matcher nothing to lock onto, so at least 80% of their
        // samples must report confidence 0.2 or less.
        low += map->confidenceAt(y, x) <= 0.2;
      }
    ASSERT_GT(samples, 10000);
    std::printf("flat plane: %.2f%% at confidence 0.2 or below\n", 100.0 * low / samples);
    EXPECT_GE(double(low) / samples, 0.8);
  }
}

TEST_F(ParallaxMap, SwappingTheViewsTurnsTheSign) {
  for (const forge::ParallaxPlane& p : scene->planes()) {
    if (!p.textured) continue;
    std::vector<double> sums, swappedValues;
    for (int y = 0; y < map->height; ++y)
      for (int x = 0; x < map->width; ++x) {
        if (!inside(p, y, x, 8.0) || clipDistance(y, x) < 24.0) continue;
        // For each site the two directions should cancel, so the sum's magnitude stays near zero
        // even where a value is off.
        sums.push_back(std::abs(map->disparityAt(y, x) + swapped->disparityAt(y, x)));
        swappedValues.push_back(swapped->disparityAt(y, x));
      }
    EXPECT_NEAR(median(swappedValues), -p.disparity, 0.1) << "plane of disparity " << p.disparity;
    EXPECT_LT(median(sums), 0.1) << "plane of disparity " << p.disparity;
  }
}

TEST_F(ParallaxMap, ClippedSitesAndTheirWindowsHaveNeitherDisparityNorConfidence) {
  const CfaRect area = mapArea(*options);
  int clippedQuads = 0;
  for (int y = 0; y < map->height; ++y)
    for (int x = 0; x < map->width; ++x) {
      bool clips = false;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx)
          clips |= frames->at(0).at(area.top + 2 * y + dy, area.left + 2 * x + dx) >= options->whiteLevel;
      if (!clips) continue;
      ++clippedQuads;
      // Such quads must carry exactly zero confidence and zero disparity.
      ASSERT_EQ(map->confidenceAt(y, x), 0.0f) << y << "," << x;
      ASSERT_EQ(map->disparityAt(y, x), 0.0f) << y << "," << x;
    }
  // Guards against the scene producing no clipped quads, which would make the loop check nothing.
  EXPECT_GT(clippedQuads, 50);
}

// Synthetic views without the forge: view A at column x shows a smooth pattern
// at x + d/2, view B at x - d/2, on the green sites and the others alike, with
// a little deterministic noise.
struct StripeViews {
  // 320 by 320 samples; measure() maps the central 256 by 256 area, which gives 128 by 128 quads.
  static constexpr int kSize = 320;
  std::vector<uint16_t> a, b;

  template <typename Pattern>
  StripeViews(double disparity, const Pattern& pattern) : a(kSize * kSize), b(kSize * kSize) {
    // A fixed linear congruential sequence, so the noise repeats from run to run: the top byte
    // over 64, minus 2, lies in -2 to about +2.
    uint32_t state = 12345;
    const auto noise = [&] {
      state = state * 1664525u + 1013904223u;
      return double(state >> 24) / 64.0 - 2.0;
    };
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        // Both views sit on an offset of 512, matching the black level used in measure(); view B
        // has 0.8 of A's contrast, so matching must not rely on equal levels.
        a[y * kSize + x] = uint16_t(std::lround(512 + pattern(y, x + disparity / 2) + noise()));
        b[y * kSize + x] = uint16_t(std::lround(512 + 0.8 * pattern(y, x - disparity / 2) + noise()));
      }
  }
  DisparityMap measure(bool swapped = false) const {
    DisparityView va, vb;
    va.frame = CfaFrame{a.data(), kSize, kSize, kSize};
    vb.frame = CfaFrame{b.data(), kSize, kSize, kSize};
    va.black = vb.black = {512, 512, 512, 512};
    twindle::DisparitySettings settings;
    // The area {32, 32, 256, 256} leaves a 32-pixel margin all round, so every window is whole.
    return swapped ? twindle::measureDisparity(vb, va, kRggb, {32, 32, 256, 256}, settings)
                   : twindle::measureDisparity(va, vb, kRggb, {32, 32, 256, 256}, settings);
  }
};

TEST(DisparityMatcher, MeasuresHorizontalShiftsWithTheirSignAndNothingAlongRows) {
  const auto across = [](double y, double x) {
    return 1500 + 600 * std::sin(x / 3.1 + 0.02 * y) + 400 * std::sin(x / 7.3 + 1.0) + 200 * std::cos(x / 1.7);
  };
  // Negative, zero and positive shifts, each measured in both directions, where swapping must flip
  // the sign.
  for (double d : {-3.5, 0.0, 2.0, 4.5}) {
    const StripeViews views(d, across);
    for (bool swapped : {false, true}) {
      const DisparityMap map = views.measure(swapped);
      ASSERT_EQ(map.width, 128);
      ASSERT_EQ(map.height, 128);
      std::vector<double> values;
      int confident = 0;
      // Only the central 96 by 96 of the 128 by 128 map is scored, 9216 values, of which more than
      // 90% must be confident.
      for (int y = 16; y < 112; ++y)
        for (int x = 16; x < 112; ++x) {
          values.push_back(map.disparityAt(y, x));
          confident += map.confidenceAt(y, x) >= 0.5;
        }
      EXPECT_NEAR(median(values), swapped ? -d : d, 0.1) << "disparity " << d << (swapped ? ", views swapped" : "");
      EXPECT_GT(confident, int(values.size() * 9 / 10)) << "disparity " << d;
    }
  }
  // Over the whole frame the windows are cut at its edges: still numbers, in range.
  const StripeViews views(2.0, across);
  DisparityView va, vb;
  va.frame = CfaFrame{views.a.data(), StripeViews::kSize, StripeViews::kSize, StripeViews::kSize};
  vb.frame = CfaFrame{views.b.data(), StripeViews::kSize, StripeViews::kSize, StripeViews::kSize};
  va.black = vb.black = {512, 512, 512, 512};
  // The area is the whole 320 by 320 frame, a 160 by 160 map whose edge windows fall partly
  // outside the samples.
  const DisparityMap whole = twindle::measureDisparity(va, vb, kRggb, {0, 0, StripeViews::kSize, StripeViews::kSize},
                                                       twindle::DisparitySettings());
  for (size_t i = 0; i < whole.confidence.size(); ++i) {
    ASSERT_TRUE(whole.confidence[i] >= 0.0f && whole.confidence[i] <= 1.0f) << i;
    ASSERT_TRUE(std::isfinite(whole.disparity[i])) << i;
  }
  EXPECT_NEAR(whole.disparityAt(0, 80), 2.0, 0.25);  // the first row, its windows cut in half

  // Stripes along the rows: no horizontal texture, no confidence.
  const StripeViews rows(3.0, [](double y, double) { return 1500 + 800 * std::sin(y / 2.3); });
  const DisparityMap map = rows.measure();
  float highest = 0.0f;
  for (float c : map.confidence) highest = std::max(highest, c);
  EXPECT_LT(highest, 0.2f);
}

TEST(DisparityMatcher, RefusesViewsAndAreasThatDoNotFit) {
  std::vector<uint16_t> samples(128 * 128, 1000), smaller(128 * 96, 1000);
  DisparityView a, b, c;
  a.frame = b.frame = CfaFrame{samples.data(), 128, 128, 128};
  c.frame = CfaFrame{smaller.data(), 128, 96, 128};
  const twindle::DisparitySettings settings;
  // A view of 96 rows against one of 128 must be refused.
  EXPECT_THROW(twindle::measureDisparity(a, c, kRggb, {0, 0, 64, 64}, settings), std::invalid_argument);
  // Left 70 plus width 64 runs past the 128-wide frame.
  EXPECT_THROW(twindle::measureDisparity(a, b, kRggb, {0, 70, 64, 64}, settings), std::invalid_argument);
  // An area only 16 wide must be refused.
  EXPECT_THROW(twindle::measureDisparity(a, b, kRggb, {0, 0, 16, 64}, settings), std::invalid_argument);
  // A pattern without colour 1 must be refused.
  EXPECT_THROW(twindle::measureDisparity(a, b, {0, 0, 2, 2}, {0, 0, 64, 64}, settings), std::invalid_argument);
  // Identical flat views have no texture, so every sample must read zero disparity with zero
  // confidence.
  const DisparityMap flat = twindle::measureDisparity(a, b, kRggb, {0, 0, 128, 128}, settings);
  for (float v : flat.confidence) ASSERT_EQ(v, 0.0f);
  for (float v : flat.disparity) ASSERT_EQ(v, 0.0f);
}

TEST(DualPixelViews, ViewBIsFrameOneLessFrameTwoOnFrameTwosBlackAndWhiteWhereFrameOneClips) {
  // Frame 1 and frame 2 with their own blacks per CFA position, some sites clipped.
  const int width = 64, height = 32;
  std::vector<uint16_t> frame1(width * height), frame2(width * height);
  twindle::ViewBLevels levels;
  // Each pattern position has its own black in each frame, so a mix-up of positions shows as an
  // off-by-a-few value.
  levels.black1 = {2040, 2050, 2045, 2060};
  levels.black2 = {2030, 2055, 2041, 2070};
  levels.clip1 = 15000;
  levels.whiteValue = 15100;
  for (int i = 0; i < width * height; ++i) {
    // Frame two runs from 1990 to 7989, partly below its blacks of 2030 to 2070; frame one adds up
    // to 8999 on top, capped at 16383.
    frame2[i] = uint16_t(1990 + (i * 37) % 6000);  // some below black: noise
    frame1[i] = uint16_t(std::min(16383, frame2[i] + (i * 101) % 9000));
  }
  // Two sites forced to clip: one exactly at clip1, which counts, and one at the sensor maximum.
  frame1[5] = 15000;
  frame1[6] = 16383;
  for (bool subtract : {false, true}) {
    levels.subtractBlack = subtract;
    std::vector<uint16_t> viewB = frame1;
    const uint64_t clipped =
        twindle::makeViewBInPlace(viewB.data(), width, CfaFrame{frame2.data(), width, height, width}, levels, 3);
    uint64_t expectedClipped = 0;
    for (int row = 0; row < height; ++row)
      for (int col = 0; col < width; ++col) {
        const int i = row * width + col, p = twindle::cfaPosition(row, col);
        if (frame1[i] >= levels.clip1) {
          ++expectedClipped;
          ASSERT_EQ(viewB[i], levels.whiteValue);
          continue;
        }
        // For example with blacks 2040 and 2030, frame one 3000 and frame two 2500: b = 960 - 470
        // = 490, stored as 490 when black is subtracted and as 2520 otherwise.
        const int b = (frame1[i] - levels.black1[p]) - (frame2[i] - levels.black2[p]);
        // Frame one is never below frame two on unclipped sites, so b plus frame two's black stays
        // above zero here and the max never clamps.
        ASSERT_EQ(viewB[i], std::max(0, subtract ? b : b + levels.black2[p])) << row << "," << col;
        // A and B over view A's black rebuild frame 1 over its own.
        if (!subtract) {
          // With the black kept, view B's signal plus view A's signal over frame two's black gives
          // back frame one's signal exactly.
          ASSERT_EQ((viewB[i] - levels.black2[p]) + (frame2[i] - levels.black2[p]), frame1[i] - levels.black1[p]);
        }
      }
    EXPECT_EQ(clipped, expectedClipped);
    // At least the two forced sites must be counted as clipped.
    EXPECT_GE(clipped, 2u);
  }
  // A white value above 65535 cannot be stored in 16-bit samples and must be refused.
  levels.whiteValue = 70000;
  std::vector<uint16_t> viewB = frame1;
  EXPECT_THROW(twindle::makeViewBInPlace(viewB.data(), width, CfaFrame{frame2.data(), width, height, width}, levels, 1),
               std::invalid_argument);
}

}  // namespace
