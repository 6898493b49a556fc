/*
 * Checks that parseCr2CommandLine turns an argument list into an output path plus Cr2ForgeOptions,
 * and that it reports bad input by throwing std::invalid_argument. One test passes every option at
 * once and reads each field back. The other feeds a table of malformed lists and expects each one
 * to throw.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "cr2_command.h"

namespace {

using forge::parseCr2CommandLine;

TEST(Cr2Command, ParsesEveryOption) {
  // The output path comes first here, and every other argument is an option followed by its value,
  // except --no-truth, which stands alone and clears writeTruth.
  const forge::Cr2CommandLine line = parseCr2CommandLine({"out.CR2",
                                                          "--seed",
                                                          "9",
                                                          "--camera",
                                                          "EOS 5D Mark IV",
                                                          "--size",
                                                          "600x400",
                                                          "--frames",
                                                          "1",
                                                          "--make",
                                                          "Nikon",
                                                          "--predictor",
                                                          "6",
                                                          "--restart",
                                                          "4",
                                                          "--components",
                                                          "2",
                                                          "--slices",
                                                          "2,200,200",
                                                          "--no-truth",
                                                          "--orientation",
                                                          "8",
                                                          "--software",
                                                          "Digital Photo Professional"});
  const forge::Cr2ForgeOptions& o = line.options;
  EXPECT_EQ(line.outPath, "out.CR2");
  EXPECT_EQ(o.seed, 9u);
  EXPECT_EQ(o.width, 600);
  EXPECT_EQ(o.height, 400);
  EXPECT_EQ(o.frames, 1);
  EXPECT_EQ(o.make, "Nikon");
  EXPECT_EQ(o.predictor, 6);
  EXPECT_EQ(o.restartLines, 4);
  EXPECT_EQ(o.components, 2);
  ASSERT_TRUE(o.slices.has_value());
  // The text 2,200,200 becomes count 2 and lastWidth 200. The middle value is not read back in
  // this test.
  EXPECT_EQ(o.slices->count, 2);
  EXPECT_EQ(o.slices->lastWidth, 200);
  EXPECT_FALSE(o.writeTruth);
  EXPECT_EQ(o.orientation, 8);
  // software is optional. value_or("") turns a missing value into a plain mismatch instead of a
  // bad dereference.
  EXPECT_EQ(o.software.value_or(""), "Digital Photo Professional");
}

TEST(Cr2Command, RejectsMalformedArguments) {
  // Each list breaks one rule: no output path at all, a size that is not exactly WxH or is 60
  // wide, a frame, predictor, component, slice or orientation value the parser refuses, a number
  // with trailing text, an option with no value, an unknown option, or a second path.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--seed", "1"},
      {"out.CR2", "--size", "600"},
      {"out.CR2", "--size", "600x400x2"},
      {"out.CR2", "--size", "60x400"},
      {"out.CR2", "--frames", "3"},
      {"out.CR2", "--predictor", "0"},
      {"out.CR2", "--components", "3"},
      {"out.CR2", "--slices", "1,3440"},
      {"out.CR2", "--orientation", "2"},
      {"out.CR2", "--seed", "12abc"},
      {"out.CR2", "--seed"},
      {"out.CR2", "--colour", "red"},
      {"out.CR2", "other.CR2"},
  };
  for (const auto& args : cases) {
    // The loop gives no other clue to which list failed, so the trace prints the arguments with
    // any failure.
    SCOPED_TRACE(testing::PrintToString(args));
    EXPECT_THROW(parseCr2CommandLine(args), std::invalid_argument);
  }
}

}  // namespace
