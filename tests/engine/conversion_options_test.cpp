/*
 * Tests how ConversionOptions::forBatch builds a job's options from the batch choices
 * (TWD_BatchOptions) and the preferences (TWD_prefs). The first test checks that default inputs
 * give a default ConversionOptions, and that each set field comes across. The second walks every
 * integer choice, including values outside the listed ones, to pin which option each falls back
 * to.
 */
#include "batch/conversion_options.h"
#include "batch/twd_prefs.h"

#include <gtest/gtest.h>

TEST(ConversionOptionsTest, FromTheBatchAndThePreferences) {
  TWD_BatchOptions batch;
  TWD_prefs prefs;
  const ConversionOptions defaults = ConversionOptions::forBatch(batch, prefs);
  // forBatch on default inputs must equal a default-constructed ConversionOptions, so the field
  // checks below also pin the struct's own defaults.
  EXPECT_EQ(defaults, ConversionOptions());
  EXPECT_EQ(defaults.processingType, ExtractSecondFrame);
  EXPECT_EQ(defaults.existingFile, SkipExisting);
  EXPECT_EQ(defaults.whiteLevel, SpecularWhite);
  EXPECT_TRUE(defaults.compressed);
  EXPECT_TRUE(defaults.embedProfile);
  EXPECT_FALSE(defaults.subtractBlack);
  EXPECT_FALSE(defaults.skipNotOverexposed);
  EXPECT_FALSE(defaults.halveFrame2Exposure);
  EXPECT_TRUE(defaults.writeDisparity);

  batch.existingFile = NumberExisting;
  batch.processingType = ExportViews;
  batch.writeDisparity = false;
  batch.skipNotOverexposed = true;
  batch.halveFrame2Exposure = true;
  // A compression preference of 1 gives compressed false, and a data-max preference of 3 gives
  // FormatMaxWhite, as the expected value below shows.
  prefs.dngCompression = 1;
  prefs.subtractBlack = 1;
  prefs.embedStandardProfile = 0;
  prefs.dngDataMax = 3;
  ConversionOptions expected;
  expected.existingFile = NumberExisting;
  expected.processingType = ExportViews;
  expected.writeDisparity = false;
  expected.skipNotOverexposed = true;
  expected.halveFrame2Exposure = true;
  expected.compressed = false;
  expected.subtractBlack = true;
  expected.embedProfile = false;
  expected.whiteLevel = FormatMaxWhite;
  EXPECT_EQ(ConversionOptions::forBatch(batch, prefs), expected);
}

TEST(ConversionOptionsTest, EveryChoiceAndTheCatchAlls) {
  const struct {
    int dataMax;
    // Data-max 0 to 3 map in order to Normal, Specular, DataMax and FormatMax white; any other
    // value, such as 7 or -1, falls back to SpecularWhite.
    TWD_WhiteLevelMode mode;
  } whites[] = {{0, NormalWhite},    {1, SpecularWhite}, {2, DataMaxWhite},
                {3, FormatMaxWhite}, {7, SpecularWhite}, {-1, SpecularWhite}};
  for (const auto& w : whites) {
    TWD_prefs prefs;
    prefs.dngDataMax = w.dataMax;
    EXPECT_EQ(ConversionOptions::forBatch(TWD_BatchOptions(), prefs).whiteLevel, w.mode) << w.dataMax;
  }
  const struct {
    int type;
    // Types 0 to 3 map in order, but an unknown type, such as 4 or -1, gives ExtractBothFrames,
    // not the default ExtractSecondFrame.
    TWD_ProcessingType expected;
  } types[] = {{0, ExtractSecondFrame}, {1, ExtractBothFrames}, {2, MergeBothFrames},
               {3, ExportViews},        {4, ExtractBothFrames}, {-1, ExtractBothFrames}};
  for (const auto& t : types) {
    TWD_BatchOptions batch;
    batch.processingType = t.type;
    EXPECT_EQ(ConversionOptions::forBatch(batch, TWD_prefs()).processingType, t.expected) << t.type;
  }
  const struct {
    int choice;
    // Choice 2 and a larger one such as 5 both number the new file.
    TWD_ExistingFilePolicy expected;
  } policies[] = {{0, SkipExisting}, {1, OverwriteExisting}, {2, NumberExisting}, {5, NumberExisting}};
  for (const auto& p : policies) {
    TWD_BatchOptions batch;
    batch.existingFile = p.choice;
    EXPECT_EQ(ConversionOptions::forBatch(batch, TWD_prefs()).existingFile, p.expected) << p.choice;
  }
  const struct {
    int dngCompression;
    // Only 0 means compressed; 1 and 2 both turn compression off.
    bool compressed;
  } compressions[] = {{0, true}, {1, false}, {2, false}};
  for (const auto& c : compressions) {
    TWD_prefs prefs;
    prefs.dngCompression = c.dngCompression;
    EXPECT_EQ(ConversionOptions::forBatch(TWD_BatchOptions(), prefs).compressed, c.compressed) << c.dngCompression;
  }
}
