/*
 * Checks the parallax scene. Six planes tile the visible area with fixed disparities, one of them
 * flat. Frame two is view A, and frame one is the sum of both views within the noise model's
 * bound, except where the highlight clips. View B shows each textured plane's texture shifted by
 * its disparity, and the CR2 writer lists the planes in its truth JSON.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "cr2_command.h"
#include "cr2_writer.h"
#include "cr3_command.h"
#include "forge_test_files.h"
#include "frame_synth.h"
#include "parallax_scene.h"
#include "scene_options.h"
#include "truth_writer.h"

namespace {

using forge::FrameSynthOptions;
using forge::ParallaxPlane;
using forge::ParallaxScene;

FrameSynthOptions sceneOptions() {
  return forge_test::sceneOptions(forge::FrameScene::Parallax, 5);
}

// True when the site lies less than margin pixels beyond the clip disk's radius, measured from its
// centre.
bool nearClip(const ParallaxScene& scene, int row, int col, double margin) {
  const double dr = row - scene.clip().centerRow, dc = col - scene.clip().centerCol;
  return std::sqrt(dr * dr + dc * dc) < scene.clip().radius + margin;
}

// The noise model's deviates are sums of four uniforms: never beyond 2 * sqrt(3)
// standard deviations. Half a unit more for rounding.
double noiseBound(double photonUnits, double readNoise) {
  // 3.4642 is 2 * sqrt(3), and the deviation is taken as sqrt(photonUnits / 3) plus the read
  // noise. For example, 300 units with read noise 6 give 3.4642 * 16 + 0.5, about 55.9.
  return 3.4642 * (std::sqrt(photonUnits / 3.0) + readNoise) + 0.5;
}

TEST(ParallaxScene, PlanesTileTheVisibleAreaWithTheirDisparities) {
  const FrameSynthOptions o = sceneOptions();
  const ParallaxScene scene(o);
  ASSERT_EQ(scene.planes().size(), 6u);
  std::vector<double> disparities;
  long long area = 0;
  int flat = 0;
  for (const ParallaxPlane& p : scene.planes()) {
    disparities.push_back(p.disparity);
    area += static_cast<long long>(p.width) * p.height;
    EXPECT_EQ(p.left % 2, 0);
    EXPECT_EQ(p.top % 2, 0);
    EXPECT_GE(p.width, 96);
    if (!p.textured) ++flat;
  }
  // Areas adding up to the visible area, plus exactly one owner per site on the 7-pixel grid
  // below, show the planes tile it without overlaps.
  EXPECT_EQ(area, static_cast<long long>(o.visibleWidth) * o.visibleHeight);
  EXPECT_EQ(disparities, (std::vector<double>{-4, -1.5, 0, 2.5, 5, 0}));
  EXPECT_EQ(flat, 1);
  for (int row = o.visibleTop; row < o.visibleTop + o.visibleHeight; row += 7)
    for (int col = o.visibleLeft; col < o.visibleLeft + o.visibleWidth; col += 7) {
      int owners = 0;
      for (const ParallaxPlane& p : scene.planes()) owners += p.contains(row, col);
      ASSERT_EQ(owners, 1) << row << "," << col;
    }

  FrameSynthOptions tiny = o;
  tiny.visibleWidth = 286;
  // With a visible width of 286 the constructor refuses to lay out the planes.
  EXPECT_THROW(ParallaxScene{tiny}, std::invalid_argument);
}

TEST(ParallaxScene, FrameTwoIsViewAAndFrameOneTheSumOfBothViewsWithinTheirNoise) {
  const FrameSynthOptions o = sceneOptions();
  const ParallaxScene scene(o);
  const std::vector<forge::ForgeFrame> frames = forge::synthesizeFrames(o);
  ASSERT_EQ(frames.size(), 2u);
  int clipped = 0;
  for (int row = 0; row < o.height; ++row) {
    for (int col = 0; col < o.width; ++col) {
      const double black = o.blacks[forge::rggbChannel(row, col)];
      const double a = scene.viewSignal(0, row, col), b = scene.viewSignal(1, row, col);
      const int v1 = frames[0].at(row, col), v2 = frames[1].at(row, col);
      ASSERT_LT(v2, o.whiteLevel) << row << "," << col;
      // Frame two's black-subtracted sample must equal view A's signal within the bound for read
      // noise 6.
      ASSERT_LE(std::abs(v2 - black - a), noiseBound(a, 6.0)) << row << "," << col;
      if (v1 >= o.whiteLevel) {
        ASSERT_TRUE(nearClip(scene, row, col, 0.0)) << "frame 1 clips off the highlight at " << row << "," << col;
        ++clipped;
        continue;
      }
      // Unclipped frame one is the sum of both views, each with read noise 3, so their bounds add.
      ASSERT_LE(std::abs(v1 - black - a - b), noiseBound(a, 3.0) + noiseBound(b, 3.0)) << row << "," << col;
    }
  }
  EXPECT_GT(clipped, 100);
}

// Catmull-Rom interpolation, at a continuous column, of the CFA colour whose
// samples lie on columns of the given parity (two columns apart).
double sameColourAt(const std::vector<double>& line, int parity, double col) {
  // base is the nearest same-parity column at or below col, and t is the fraction of the
  // two-column step. For example, col 7.5 with parity 1 gives base 7 and t 0.25.
  const double base = std::floor((col - parity) / 2.0) * 2.0 + parity;
  const double t = (col - base) / 2.0;
  const int i = static_cast<int>(base);
  // Reads two same-colour neighbours on each side, so columns i - 2 to i + 4 must lie inside line.
  const double p0 = line[i - 2], p1 = line[i], p2 = line[i + 2], p3 = line[i + 4];
  return p1 + 0.5 * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)));
}

TEST(ParallaxScene, ViewsShowOneTextureShiftedByThePlanesDisparity) {
  const FrameSynthOptions o = sceneOptions();
  const ParallaxScene scene(o);
  for (const ParallaxPlane& p : scene.planes()) {
    // A flat plane is sampled every fifth row and second column. The reference is the plane's
    // first column on the same row parity, which holds because p.top is even.
    if (!p.textured) {
      // Flat: view A divided by its share is one level per colour.
      for (int row = p.top; row < p.top + p.height; row += 5)
        for (int col = p.left; col < p.left + p.width; col += 2)
          ASSERT_NEAR(scene.viewSignal(0, row, col) / scene.splitAt(row, col),
                      scene.viewSignal(0, p.top + row % 2, p.left) / scene.splitAt(p.top + row % 2, p.left), 1e-6);
      continue;
    }
    // Per row, both views divided by their share: view B at x + d must be view A
    // at x. Interpolated within one colour, the error at the true shift is
    // clearly the smallest among shifts half a pixel off.
    double error[3] = {0, 0, 0};
    for (int row = p.top + 40; row < p.top + p.height - 40; row += 3) {
      // Indexed by absolute column, with zeros outside the plane. The 16-column margin keeps
      // shifts up to 5.5 plus the interpolation's reach inside the plane.
      std::vector<double> a(o.width, 0.0), b(o.width, 0.0);
      for (int col = p.left; col < p.left + p.width; ++col) {
        a[col] = scene.viewSignal(0, row, col) / scene.splitAt(row, col);
        // View B is divided by the complementary share, 1 - split, so both views of a textured
        // plane reduce to one texture.
        b[col] = scene.viewSignal(1, row, col) / (1.0 - scene.splitAt(row, col));
      }
      for (int col = p.left + 16; col < p.left + p.width - 16; ++col) {
        if (nearClip(scene, row, col, 8.0)) continue;
        for (int k = 0; k < 3; ++k) {
          // k = 0, 1, 2 try disparity - 0.5, disparity and disparity + 0.5; sameColourAt follows
          // col's parity, so the same colour is compared.
          const double diff = a[col] - sameColourAt(b, col & 1, col + p.disparity + 0.5 * (k - 1));
          error[k] += diff * diff;
        }
        // Whole even shifts keep the colour: no interpolation, exact agreement.
        if (std::fmod(p.disparity, 2.0) == 0.0) {
          ASSERT_NEAR(a[col], b[col + int(p.disparity)], 1e-6 * a[col]);
        }
      }
    }
    // In summed squared error, the true shift must beat each half-pixel-off shift by a factor of
    // four.
    EXPECT_LT(error[1] * 4, error[0]) << "plane of disparity " << p.disparity;
    EXPECT_LT(error[1] * 4, error[2]) << "plane of disparity " << p.disparity;
  }
}

// Gives the truth test a scratch folder for the CR2 and its truth JSON.
class ParallaxTruth : public forge_test::ScratchFolder {};

TEST_F(ParallaxTruth, CommandsTakeTheSceneAndTheTruthListsThePlanes) {
  EXPECT_EQ(forge::parseCr2CommandLine({"a.CR2", "--scene", "parallax"}).options.scene, forge::FrameScene::Parallax);
  EXPECT_EQ(forge::parseCr3CommandLine({"a.CR3", "--scene", "parallax"}).options.scene, forge::FrameScene::Parallax);

  forge::Cr2ForgeOptions options;
  options.width = 800;
  options.height = 540;
  options.scene = forge::FrameScene::Parallax;
  // writeCr2 writes the file and a truth JSON beside it, at the path that truthJsonPath derives
  // from the CR2 path.
  const forge::Cr2ForgeResult result = forge::writeCr2(options, path("p.CR2"));
  ASSERT_TRUE(result.parallax.has_value());
  // The first plane starts at the sensor area's left edge.
  EXPECT_EQ(result.parallax->planes().front().left, result.shot.sensorArea.left);
  std::ifstream in(forge::truthJsonPath(path("p.CR2")));
  std::stringstream text;
  text << in.rdbuf();
  const std::string json = text.str();
  // The JSON is checked by text search, so these needles depend on its exact formatting, such as
  // one space after each colon.
  EXPECT_NE(json.find("\"parallax\""), std::string::npos);
  EXPECT_NE(json.find("\"disparity\": -1.5"), std::string::npos);
  EXPECT_NE(json.find("\"disparity\": 2.5"), std::string::npos);
  EXPECT_NE(json.find("\"textured\": false"), std::string::npos);
  EXPECT_NE(json.find("\"frame1Clip\""), std::string::npos);
  EXPECT_NE(json.find("\"left\": " + std::to_string(result.parallax->planes()[4].left)), std::string::npos);
}

}  // namespace
