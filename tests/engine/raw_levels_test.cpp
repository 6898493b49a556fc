#include "convert/raw_levels.h"
#include "pipeline/cr2_work_items.h"

#include <gtest/gtest.h>

TEST(RawLevelsTest, OverexposedFromThousandPixelsAtTheWhiteLevel) {
  TWD_Histogram histogram{};
  histogram[15000] = 999;
  EXPECT_FALSE(isOverexposed(histogram, 15000));
  histogram[16383] = 1;
  EXPECT_TRUE(isOverexposed(histogram, 15000));
  EXPECT_FALSE(isOverexposed(histogram, 15001));  // 999 below it do not count
  // Above 14 bits nothing can clip.
  histogram[16399] = 5000;
  EXPECT_FALSE(isOverexposed(histogram, 16384));
}

TEST(RawLevelsTest, WhiteLevelOfEachMode) {
  TWD_Histogram histogram{};
  histogram[16100] = 500;
  EXPECT_EQ(whiteLevel(DataMaxWhite, 15000, 13000, histogram), 15000);
  histogram[16000] = 1;
  EXPECT_EQ(whiteLevel(DataMaxWhite, 15000, 13000, histogram), 16000);
  EXPECT_EQ(whiteLevel(DataMaxWhite, 16200, 13000, histogram), 16200);  // the scan stops at the white level
  EXPECT_EQ(whiteLevel(DataMaxWhite, 16500, 13000, histogram), 16500);  // above 14 bits: the white level
  EXPECT_EQ(whiteLevel(SpecularWhite, 15000, 13000, histogram), 15000);
  EXPECT_EQ(whiteLevel(FormatMaxWhite, 15000, 13000, histogram), 16383);
}

// "Normal White" takes the maker note's normal level where it is a plausible
// level, and the specular one where it is not.
TEST(RawLevelsTest, NormalWhiteOnlyWhenPlausible) {
  const TWD_Histogram histogram{};
  const struct {
    int normal;
    int written;
  } cases[] = {{13432, 13432}, {15000, 15000}, {4096, 4096}, {4095, 15000}, {0, 15000}, {15001, 15000}, {-5, 15000}};
  for (const auto& c : cases) EXPECT_EQ(whiteLevel(NormalWhite, 15000, c.normal, histogram), c.written) << c.normal;
}
