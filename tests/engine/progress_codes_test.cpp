/*
 * Pins the progress-code table. progressMessage gives each code's text, with any %1 filled by the
 * caller, and progressCounter maps a code to the statistic it counts. progressWroteFile tells
 * which codes mean a file was written. tally() runs a whole job's codes through progressCounter,
 * so each case states the statistics a job of that shape should give.
 */
#include "pipeline/progress_codes.h"

#include <gtest/gtest.h>

#include <QMap>

#include <initializer_list>

namespace {

QMap<CR2_Processing_Stats, int> tally(std::initializer_list<int> codes) {
  QMap<CR2_Processing_Stats, int> counters;
  for (int code : codes) {
    CR2_Processing_Stats stat;
    // A code progressCounter does not map adds no entry, so an expected map lists only statistics
    // that were counted.
    if (progressCounter(code, &stat)) ++counters[stat];
  }
  return counters;
}

}  // namespace

TEST(ProgressCodes, MessagesFillInTheFileName) {
  EXPECT_EQ(progressMessage(1), "Processing started");
  EXPECT_EQ(progressMessage(2).arg("IMG_1.dng"), "Output to: IMG_1.dng");
  EXPECT_EQ(progressMessage(5).arg("IMG_1.CR2"), "Decoding IMG_1.CR2 (#2)");
  EXPECT_EQ(progressMessage(14).arg("IMG_1.CR2"), "IMG_1.CR2 not overexposed");
  // Codes 14 and 15 share one message.
  EXPECT_EQ(progressMessage(15).arg("IMG_1.CR2"), "IMG_1.CR2 not overexposed");
  EXPECT_EQ(progressMessage(21).arg("IMG_1.CR2"), "Could not decode IMG_1.CR2");
  EXPECT_EQ(progressMessage(22), "Could not allocate memory for decode");
  EXPECT_EQ(progressMessage(24).arg("IMG_1-HR.dng"), "Writing merged: IMG_1-HR.dng");
  EXPECT_EQ(progressMessage(25).arg("IMG_1-HR.dng"), "Done merged: IMG_1-HR.dng");
  EXPECT_EQ(progressMessage(12).arg("IMG_1-2.dng"), "Overwriting IMG_1-2.dng");
  // The worker words a missing output itself, with its reason.
  EXPECT_EQ(progressMessage(26).arg("IMG_1-1.dng not written: No space left on device"),
            "IMG_1-1.dng not written: No space left on device");
  EXPECT_EQ(progressMessage(27), "Abandoned");
  EXPECT_EQ(progressMessage(28).arg("IMG_1.CR3"), "Measuring disparity: IMG_1.CR3");
  EXPECT_EQ(progressMessage(29).arg("IMG_1-VA.dng"), "Writing views: IMG_1-VA.dng");
  EXPECT_EQ(progressMessage(30).arg("IMG_1-VB.dng"), "Done view B: IMG_1-VB.dng");
  EXPECT_EQ(progressMessage(31).arg("IMG_1-disparity.tif"), "Wrote IMG_1-disparity.tif");
  EXPECT_EQ(progressMessage(32).arg("IMG_1-VA.dng"), "Done views: IMG_1-VA.dng");
  // The worker words the remark on a name another source of the batch has.
  EXPECT_EQ(progressMessage(33).arg("IMG_1-2-(1).dng: name taken by a/IMG_1.CR3"),
            "IMG_1-2-(1).dng: name taken by a/IMG_1.CR3");
}

TEST(ProgressCodes, SilentCodesHaveNoMessage) {
  // An empty message marks a silent code, both past the ends of the table and at 11, 23 and 34.
  for (int code : {-1, 0, 11, 23, 34, 100}) EXPECT_TRUE(progressMessage(code).isEmpty()) << code;
}

TEST(ProgressCodes, CountersOfWholeJobs) {
  using Counters = QMap<CR2_Processing_Stats, int>;
  // Each case is one job's codes in order; e.g. the six failure codes 17 to 22 each add one to
  // StatErrors, giving 6.
  const struct {
    const char* job;
    Counters counters;
    std::initializer_list<int> codes;
  } cases[] = {
      {"both frames written", {{StatProcessed, 1}, {StatWritten, 2}}, {1, 2, 3, 4, 7, 9, 5, 6, 8, 10, 11}},
      {"second frame written", {{StatProcessed, 1}, {StatWritten, 1}}, {1, 2, 5, 6, 8, 10, 11}},
      {"both frames skipped as not overexposed", {{StatProcessed, 1}, {StatSkipped, 2}}, {1, 2, 3, 4, 14, 15}},
      {"existing output skipped", {{StatProcessed, 1}, {StatSkipped, 1}}, {1, 16}},
      {"existing output overwritten", {{StatProcessed, 1}, {StatWritten, 1}}, {1, 12, 2, 5, 6, 8, 10, 11}},
      {"bad output folder", {{StatProcessed, 1}, {StatErrors, 1}}, {1, 13}},
      {"no output name", {{StatProcessed, 1}}, {1, 23}},
      {"every failure", {{StatErrors, 6}}, {17, 18, 19, 20, 21, 22}},
      {"frame 1 write failed, frame 2 written",
       {{StatProcessed, 1}, {StatWritten, 1}, {StatErrors, 2}},
       {1, 2, 3, 4, 7, 19, 5, 6, 8, 10, 11, 26}},
      {"both frames merged", {{StatProcessed, 1}, {StatWritten, 1}}, {1, 2, 3, 4, 5, 6, 24, 25, 11}},
      {"abandoned", {{StatProcessed, 1}}, {1, 2, 5, 27}},
      {"both views and a map",
       {{StatProcessed, 1}, {StatWritten, 2}},
       {1, 2, 3, 4, 5, 6, 28, 29, 30, 31, 31, 31, 32, 11}},
      {"renamed apart from another source", {{StatProcessed, 1}, {StatWritten, 1}}, {1, 2, 5, 6, 8, 10, 33, 11}},
      {"codes outside the table", {}, {-1, 0, 24, 28, 29, 31, 1000}},
  };
  for (const auto& c : cases) EXPECT_EQ(tally(c.codes), c.counters) << c.job;
}

TEST(ProgressCodes, FilesWrittenAreTheDoneReportsAndTheMapFiles) {
  // From -1 to 34, past both ends of the codes the message test uses.
  for (int code = -1; code <= 34; ++code) {
    // The done reports and code 31 count as written files, while "Writing" codes 24 and 29 do not.
    // Code 31 still adds nothing to the counters, as the table's last tally case shows.
    const bool wrote = code == 9 || code == 10 || code == 25 || code == 30 || code == 31 || code == 32;
    EXPECT_EQ(progressWroteFile(code), wrote) << code;
  }
}
