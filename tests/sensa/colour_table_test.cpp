#include <gtest/gtest.h>

#include <memory>

#include "sensa/sensa.h"

namespace {

constexpr unsigned kCanon = 8;

std::unique_ptr<Sensa> colourLibrary() {
  auto lib = std::make_unique<Sensa>(0, SENSA_ABI_VERSION);
  lib->colors = 3;
  return lib;
}

TEST(ColourTable, PrefixesMatchInTableOrder) {
  const struct {
    const char* model;
    float firstEntry;  // camXyz[0][0] of the row that must match
  } cases[] = {
      {"EOS 5D Mark IV", 0.6446f},  {"EOS R5 C", 0.9766f},       {"EOS R5", 0.9766f}, {"EOS R5 Mark II", 0.9396f},
      {"EOS R6 Mark III", 0.8309f}, {"EOS R6 Mark II", 0.9539f}, {"EOS R7", 1.0424f}, {"eos r8", 0.9539f},
      {"EOS R10", 0.9269f},         {"EOS R", 0.8293f},
  };
  for (const auto& c : cases) {
    auto lib = colourLibrary();
    EXPECT_EQ(lib->adobe_coeff(kCanon, c.model), 1) << c.model;
    EXPECT_NEAR(lib->camXyz[0][0], c.firstEntry, 1e-6) << c.model;
    EXPECT_EQ(lib->rawColor, 0);
  }
}

TEST(ColourTable, LongerNamesDoNotFallThroughToShorterRows) {
  // "EOS R6" and "EOS R1" sit before "EOS R": they match their own rows,
  // which carry no matrix, and must not get the "EOS R" one.
  for (const char* model : {"EOS R6", "EOS R1", "EOS RP", "EOS R50", "EOS 5DS R"}) {
    auto lib = colourLibrary();
    EXPECT_EQ(lib->adobe_coeff(kCanon, model), 1) << model;
    EXPECT_EQ(lib->camXyz[0][0], 0.0f) << model;
    EXPECT_EQ(lib->rawColor, 1) << model;
  }
}

TEST(ColourTable, UnknownModelOrMakerLeavesEverythingAlone) {
  auto lib = colourLibrary();
  lib->black = 12;
  lib->maximum = 4000;
  EXPECT_EQ(lib->adobe_coeff(kCanon, "PowerShot Nothing"), 0);
  EXPECT_EQ(lib->adobe_coeff(43, "EOS 5D Mark IV"), 0);
  EXPECT_EQ(lib->camXyz[0][0], 0.0f);
  EXPECT_EQ(lib->rgbCam[0][0], 0.0f);
  EXPECT_EQ(lib->black, 12u);
  EXPECT_EQ(lib->maximum, 4000u);
  lib->colors = 0;
  EXPECT_EQ(lib->adobe_coeff(kCanon, "EOS R7"), 0);
}

TEST(ColourTable, SupportedBodiesKeepTheirLevelsAndGetAnInvertibleMatrix) {
  auto lib = colourLibrary();
  lib->black = 512;
  lib->maximum = 15000;
  ASSERT_EQ(lib->adobe_coeff(kCanon, "EOS 5D Mark IV"), 1);
  EXPECT_EQ(lib->black, 512u);
  EXPECT_EQ(lib->maximum, 15000u);
  // rgbCam inverts camera <- sRGB: each of its rows applied to the camera's
  // response to white gives 1 for that channel.
  for (int i = 0; i < 3; ++i) {
    float sum = 0;
    for (int k = 0; k < 3; ++k) sum += lib->rgbCam[i][k];
    EXPECT_NEAR(sum, 1.0f, 1e-4) << i;
  }

  auto older = colourLibrary();
  older->adobe_coeff(kCanon, "EOS 5D Mark III");
  EXPECT_EQ(older->maximum, 15488u);
}

}  // namespace
