#include "batch_report.h"

#include <gtest/gtest.h>

TEST(BatchReportTest, ElapsedTimeKeepsAboutThreeDigits) {
  const struct {
    qint64 ms;
    const char* text;
  } cases[] = {{500, "0.500 sec"},   {999, "0.999 sec"},  {1000, "1.00 sec"}, {12345, "12.3 sec"},
               {99999, "100.0 sec"}, {150000, "150 sec"}, {0, "0.000 sec"}};
  for (const auto& c : cases) EXPECT_EQ(elapsedText(c.ms), c.text) << c.ms;
}

TEST(BatchReportTest, CountersAndResultLine) {
  CR2_Processing_Counters counters;
  for (int code : {1, 2, 3, 4, 7, 9, 5, 6, 8, 10, 11, 1, 14, 15, 1, 12, 23, 21, 20}) countProgress(counters, code);
  EXPECT_EQ(counters.value(StatProcessed), 3);
  EXPECT_EQ(counters.value(StatWritten), 2);
  EXPECT_EQ(counters.value(StatSkipped), 2);
  EXPECT_EQ(counters.value(StatErrors), 2);
  EXPECT_EQ(resultMessage(counters, "1.50 sec"),
            "<b>Conversion finished</b>: 3 files processed in 1.50 sec, 2 written, 2 skipped, 2 errors");

  CR2_Processing_Counters one;
  countProgress(one, 1);
  EXPECT_EQ(resultMessage(one, "0.500 sec", false),
            "Conversion finished: 1 file processed in 0.500 sec, 0 written, 0 skipped, 0 errors");
}

TEST(BatchReportTest, StatusTextOfAReport) {
  EXPECT_EQ(progressStatusText(16, "A_2.dng"), "A_2.dng already exists");
  EXPECT_EQ(progressStatusText(17, "A_2.dng"), "Output filename generation failed");
  EXPECT_EQ(progressStatusText(19, "100%_%1.dng"), "Could not write 100%_%1.dng");
  EXPECT_EQ(progressStatusText(12, "A_2.dng"), "Overwriting A_2.dng");
  for (int code : {11, 23, 0, 99}) EXPECT_TRUE(progressStatusText(code, "x.dng").isEmpty()) << code;
}
