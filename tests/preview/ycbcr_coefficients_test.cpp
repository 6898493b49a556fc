/*
 * Checks how H.273 matrix codes map to the luma coefficients Kr and Kb, and how those become
 * YCbCr-to-RGB factors. Codes 12 and 13 take their coefficients from the primaries passed as the
 * second argument, so both codes matter. Unsupported codes give 0, 0 and an invalid factor set.
 */
#include "ycbcr_coefficients.h"

#include <gtest/gtest.h>

namespace {

TEST(YCbCrCoefficients, MatrixCodesGiveTheirLumaCoefficients) {
  struct Case {
    uint16_t matrix;
    float kr, kb;
  };
  // Codes 5 and 6 share one pair, as do 9 and 10.
  for (const Case& c :
       {Case{1, 0.2126f, 0.0722f}, Case{4, 0.30f, 0.11f}, Case{5, 0.299f, 0.114f}, Case{6, 0.299f, 0.114f},
        Case{7, 0.212f, 0.087f}, Case{9, 0.2627f, 0.0593f}, Case{10, 0.2627f, 0.0593f}, Case{0, 0, 0}, Case{2, 0, 0},
        Case{8, 0, 0}, Case{11, 0, 0}, Case{14, 0, 0}, Case{255, 0, 0}}) {
    const auto [kr, kb] = get_Kr_Kb(c.matrix, 1);
    EXPECT_FLOAT_EQ(kr, c.kr) << "matrix " << c.matrix;
    EXPECT_FLOAT_EQ(kb, c.kb) << "matrix " << c.matrix;
  }
}

TEST(YCbCrCoefficients, ChromaticityDerivedCodesFollowThePrimaries) {
  for (uint16_t matrix : {12, 13}) {
    auto [kr, kb] = get_Kr_Kb(matrix, 1);
    EXPECT_NEAR(kr, 0.2126, 1e-4);
    EXPECT_NEAR(kb, 0.0722, 1e-4);
    std::tie(kr, kb) = get_Kr_Kb(matrix, 9);
    EXPECT_NEAR(kr, 0.2627, 1e-4);
    EXPECT_NEAR(kb, 0.0593, 1e-4);
    std::tie(kr, kb) = get_Kr_Kb(matrix, 2);  // unspecified primaries
    EXPECT_EQ(kr, 0.0f);
    EXPECT_EQ(kb, 0.0f);
  }
}

TEST(YCbCrCoefficients, PrimariesTableHoldsTheListedCodes) {
  // Codes missing from the table report valid false, including 13 and 21, which lie between listed
  // codes.
  for (uint16_t code : {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 22}) EXPECT_TRUE(get_colour_primaries(code).valid) << code;
  for (uint16_t code : {0, 2, 3, 13, 21, 23}) EXPECT_FALSE(get_colour_primaries(code).valid) << code;
  const primaries bt2020 = get_colour_primaries(9);
  EXPECT_FLOAT_EQ(bt2020.rx, 0.708f);
  EXPECT_FLOAT_EQ(bt2020.gy, 0.797f);
  EXPECT_FLOAT_EQ(bt2020.wx, 0.3127f);
}

TEST(YCbCrCoefficients, ConversionFactorsFromKrKb) {
  const YCbCr_to_RGB_coefficients bt709 = get_YCbCr_to_RGB_coefficients(1, 1);
  ASSERT_TRUE(bt709.valid);
  // With Kr 0.2126, Kb 0.0722 and Kg 0.7152 the expected factors are 2(1 - Kr) = 1.5748, 2(1 - Kb)
  // = 1.8556, -2 Kb (1 - Kb) / Kg = -0.18732 and -2 Kr (1 - Kr) / Kg = -0.46812.
  EXPECT_NEAR(bt709.r_cr, 1.5748, 1e-4);
  EXPECT_NEAR(bt709.b_cb, 1.8556, 1e-4);
  EXPECT_NEAR(bt709.g_cb, -0.187324, 1e-4);
  EXPECT_NEAR(bt709.g_cr, -0.468124, 1e-4);
  // BT.601 derived this way equals the defaults.
  const YCbCr_to_RGB_coefficients bt601 = get_YCbCr_to_RGB_coefficients(6, 1);
  const YCbCr_to_RGB_coefficients defaults = YCbCr_to_RGB_coefficients::defaults();
  EXPECT_NEAR(bt601.r_cr, defaults.r_cr, 1e-4);
  EXPECT_NEAR(bt601.g_cb, defaults.g_cb, 1e-4);
  EXPECT_NEAR(bt601.g_cr, defaults.g_cr, 1e-4);
  EXPECT_NEAR(bt601.b_cb, defaults.b_cb, 1e-4);
  // Matrix code 2 has no coefficients, so no factor set is valid.
  EXPECT_FALSE(get_YCbCr_to_RGB_coefficients(2, 1).valid);
}

}  // namespace
