// The forward 5/3 transform with tile-edge extras must be undone exactly by
// the decoder's inverse, for every tile size modulo 8 and 1 to 3 levels,
// with and without neighbours on each side.
#include <gtest/gtest.h>

#include <random>

#include "crx_wavelet.h"

namespace {

std::vector<int32_t> makePlane(int cols, int rows, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<int32_t> plane(static_cast<size_t>(cols) * rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      plane[static_cast<size_t>(r) * cols + c] =
          (r * 37 + c * 11) % 3000 - 6000 + int32_t(rng() % 801) - 400 + ((c / 9 + r / 5) % 4 == 0 ? 12000 : 0);
  return plane;
}

struct Layout {
  int planeCols, planeRows, tileCols, tileRows, levels;
};

class CrxWaveletTest : public ::testing::TestWithParam<Layout> {};

TEST_P(CrxWaveletTest, InverseRestoresEveryTile) {
  const Layout l = GetParam();
  const std::vector<int32_t> plane = makePlane(l.planeCols, l.planeRows, 77u + l.tileCols);
  const int across = (l.planeCols + l.tileCols - 1) / l.tileCols;
  const int down = (l.planeRows + l.tileRows - 1) / l.tileRows;
  for (int ty = 0; ty < down; ++ty)
    for (int tx = 0; tx < across; ++tx) {
      forge::CrxTileRect rect;
      rect.x = tx * l.tileCols;
      rect.y = ty * l.tileRows;
      rect.width = tx + 1 < across ? l.tileCols : l.planeCols - rect.x;
      rect.height = ty + 1 < down ? l.tileRows : l.planeRows - rect.y;
      if (across > 1) rect.neighbours |= (tx + 1 < across ? 1 : 0) | (tx > 0 ? 2 : 0);
      if (down > 1) rect.neighbours |= (ty + 1 < down ? 4 : 0) | (ty > 0 ? 8 : 0);
      const auto bands = forge::crxForwardWavelet(plane.data(), l.planeCols, l.planeRows, rect, l.levels);
      const std::vector<int32_t> back = forge::crxInverseWavelet(bands, rect, l.levels);
      for (int r = 0; r < rect.height; ++r)
        for (int c = 0; c < rect.width; ++c)
          ASSERT_EQ(back[static_cast<size_t>(r) * rect.width + c],
                    plane[static_cast<size_t>(rect.y + r) * l.planeCols + rect.x + c])
              << "tile " << tx << "," << ty << " at " << r << "," << c;
    }
}

std::vector<Layout> layouts() {
  std::vector<Layout> out;
  for (int levels = 1; levels <= 3; ++levels) {
    for (int mod = 0; mod < 8; ++mod)
      out.push_back({3 * (40 + mod) + 25, 2 * (48 + mod) + 30, 40 + mod, 48 + mod, levels});
    out.push_back({97, 61, 97, 61, levels});  // one tile, odd sizes
    out.push_back({22, 22, 22, 22, levels});  // the smallest tile
  }
  out.push_back({300, 200, 150, 100, 0});  // no levels: the bands are the tile
  return out;
}

INSTANTIATE_TEST_SUITE_P(Layouts, CrxWaveletTest, ::testing::ValuesIn(layouts()));

TEST(CrxBandGeometry, OneTileHasNoExtras) {
  const auto bands = forge::crxBandGeometry(101, 67, 3, 0);
  ASSERT_EQ(bands.size(), 10u);
  // Finest level: floor/ceil halves of 101 x 67.
  EXPECT_EQ(bands[9].cols, 50);
  EXPECT_EQ(bands[9].rows, 33);
  EXPECT_EQ(bands[8].cols, 51);
  EXPECT_EQ(bands[7].rows, 34);
  EXPECT_EQ(bands[0].cols, 13);  // 101 -> 51 -> 26 -> 13
  EXPECT_EQ(bands[0].rows, 9);   // 67 -> 34 -> 17 -> 9
  for (const auto& b : bands) EXPECT_EQ(b.extraLeft + b.extraRight + b.extraAbove + b.extraBelow, 0);
}

TEST(CrxBandGeometry, TwoTilesAcrossShareExtraColumns) {
  // Width 42 (mod 8 = 2) with two levels: the left tile's finest bands gain
  // 1 high and 2 low columns on the right; the right tile's high bands gain
  // one column on the left at every level.
  const auto left = forge::crxBandGeometry(42, 30, 2, forge::kCrxNeighbourRight);
  EXPECT_EQ(left[6].cols, 21 + 1);
  EXPECT_EQ(left[5].cols, 21 + 2);
  EXPECT_EQ(left[3].cols, 10 + 2);
  EXPECT_EQ(left[2].cols, 11 + 1);
  EXPECT_EQ(left[0].cols, 11 + 1);
  EXPECT_EQ(left[6].rows, 15);
  const auto right = forge::crxBandGeometry(42, 30, 2, forge::kCrxNeighbourLeft);
  EXPECT_EQ(right[6].cols, 22);
  EXPECT_EQ(right[6].extraLeft, 1);
  EXPECT_EQ(right[5].cols, 21);
  EXPECT_EQ(right[3].cols, 11);
  EXPECT_EQ(right[0].cols, 11);
}

}  // namespace
