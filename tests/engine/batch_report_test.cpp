#include "batch/batch_report.h"

#include <gtest/gtest.h>

TEST(BatchReportTest, ElapsedTimeKeepsAboutThreeDigits) {
  const struct {
    qint64 ms;
    const char* text;
  } cases[] = {{500, "0.500 sec"},   {999, "0.999 sec"},  {1000, "1.00 sec"}, {12345, "12.3 sec"},
               {99999, "100.0 sec"}, {150000, "150 sec"}, {0, "0.000 sec"}};
  for (const auto& c : cases) EXPECT_EQ(elapsedText(c.ms), c.text) << c.ms;
}

// Files processed, DNGs written, files skipped, files with errors, and the files a
// stopped batch never started; each in the singular for one.
TEST(BatchReportTest, ResultLineCountsFilesAndDngs) {
  const struct {
    CR2_Processing_Counters counters;
    bool richText;
    const char* line;
  } cases[] = {
      {{{StatProcessed, 3}, {StatWritten, 2}, {StatSkipped, 2}, {StatErrors, 2}},
       true,
       "<b>Conversion finished</b>: 3 files processed in 1.50 sec, 2 DNGs written, 2 files skipped, 2 files with "
       "errors"},
      {{{StatProcessed, 1}, {StatWritten, 1}, {StatSkipped, 1}, {StatErrors, 1}},
       false,
       "Conversion finished: 1 file processed in 1.50 sec, 1 DNG written, 1 file skipped, 1 file with errors"},
      {{{StatProcessed, 1}},
       false,
       "Conversion finished: 1 file processed in 1.50 sec, 0 DNGs written, 0 files skipped, 0 files with errors"},
      {{{StatProcessed, 2}, {StatWritten, 3}, {StatNotStarted, 4}},
       false,
       "Conversion stopped: 2 files processed in 1.50 sec, 3 DNGs written, 0 files skipped, 0 files with errors, 4 "
       "files not started"},
  };
  for (const auto& c : cases) EXPECT_EQ(resultMessage(c.counters, "1.50 sec", c.richText), c.line);
}

TEST(BatchReportTest, StatusTextOfAReport) {
  EXPECT_EQ(progressStatusText(16, "A_2.dng"), "A_2.dng already exists");
  EXPECT_EQ(progressStatusText(17, "A_2.dng"), "Output filename generation failed");
  EXPECT_EQ(progressStatusText(19, "100%_%1.dng"), "Could not write 100%_%1.dng");
  EXPECT_EQ(progressStatusText(12, "A_2.dng"), "Overwriting A_2.dng");
  for (int code : {11, 23, 0, 99}) EXPECT_TRUE(progressStatusText(code, "x.dng").isEmpty()) << code;
}
