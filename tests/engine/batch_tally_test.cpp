/*
 * Tests TWD_BatchTally, which turns the numbered progress reports of each file id into that file's
 * outcome, its status texts, the files it wrote, and totals over the batch. A batch begins with
 * start() on a list of ids, and each report(id, code, text) then updates that id in order of
 * arrival. outcome, outcomes, written, failures, skips, status and totals read the result back.
 * One table of cases fixes how each code is read.
 */
#include "batch/batch_tally.h"
#include "qt_printers.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace {

using Report = std::pair<int, const char*>;

}  // namespace

// What one file's reports make of it: its outcome, what it came to, the DNGs written.
TEST(BatchTallyTest, OutcomeOfAFileFromItsReports) {
  // Each case is one file's reports in arrival order, with the outcome, status texts and written
  // names expected after the last report.
  const struct {
    const char* file;
    // Pairs of code and text, where the text is a file name, a path with an error message, or
    // empty.
    std::initializer_list<Report> reports;
    TWD_BatchTally::Outcome outcome;
    // The texts shown for the file in the order their reports came; reports such as 1, 2, 7 and 8
    // add none.
    QStringList outcomes;
    // Only names actually written: outputs that already existed and failed writes are left out,
    // while map files written beside the DNGs are listed.
    QStringList written;
  } cases[] = {
      {"both frames written",
       {{1, ""}, {2, "A-1.dng"}, {7, "A-1.dng"}, {9, "A-1.dng"}, {8, "A-2.dng"}, {10, "A-2.dng"}, {11, "A-2.dng"}},
       TWD_BatchTally::Converted,
       {"Done #1: A-1.dng", "Done #2: A-2.dng"},
       {"A-1.dng", "A-2.dng"}},
      {"merged",
       {{1, ""}, {24, "A-HR.dng"}, {25, "A-HR.dng"}, {11, "A-HR.dng"}},
       TWD_BatchTally::Converted,
       {"Done merged: A-HR.dng"},
       {"A-HR.dng"}},
      {"frame 1 written, frame 2 failed",
       {{1, ""}, {9, "A-1.dng"}, {21, "A.CR2: file is truncated"}},
       TWD_BatchTally::Failed,
       {"Done #1: A-1.dng", "Could not decode A.CR2: file is truncated"},
       {"A-1.dng"}},
      {"both views and a map: every file written is listed",
       {{1, ""},
        {2, "A-VA.dng"},
        {30, "A-VB.dng"},
        {31, "A-disparity.tif"},
        {31, "A-confidence.tif"},
        {31, "A-disparity.png"},
        {32, "A-VA.dng"},
        {11, "A-VA.dng"}},
       TWD_BatchTally::Converted,
       {"Done view B: A-VB.dng", "Wrote A-disparity.tif", "Wrote A-confidence.tif", "Wrote A-disparity.png",
        "Done views: A-VA.dng"},
       {"A-VB.dng", "A-disparity.tif", "A-confidence.tif", "A-disparity.png", "A-VA.dng"}},
      {"a re-run that writes only the map's files",
       {{1, ""},
        {16, "A-VB.dng"},
        {31, "A-disparity.tif"},
        {31, "A-confidence.tif"},
        {31, "A-disparity.png"},
        {16, "A-VA.dng"},
        {11, "A-VA.dng"}},
       TWD_BatchTally::Converted,
       {"A-VB.dng already exists", "Wrote A-disparity.tif", "Wrote A-confidence.tif", "Wrote A-disparity.png",
        "A-VA.dng already exists"},
       {"A-disparity.tif", "A-confidence.tif", "A-disparity.png"}},
      {"views written, a map file missing",
       {{1, ""},
        {30, "A-VB.dng"},
        {19, "A-disparity.tif: No space left on device"},
        {32, "A-VA.dng"},
        {26, "A-disparity.tif not written: No space left on device"}},
       TWD_BatchTally::Failed,
       {"Done view B: A-VB.dng", "Could not write A-disparity.tif: No space left on device", "Done views: A-VA.dng",
        "A-disparity.tif not written: No space left on device"},
       {"A-VB.dng", "A-VA.dng"}},
      {"existing output", {{1, ""}, {16, "A-2.dng"}}, TWD_BatchTally::Skipped, {"A-2.dng already exists"}, {}},
      {"frame 1 written, frame 2 existing",
       {{1, ""}, {9, "A-1.dng"}, {16, "A-2.dng"}},
       TWD_BatchTally::Converted,
       {"Done #1: A-1.dng", "A-2.dng already exists"},
       {"A-1.dng"}},
      {"not overexposed",
       {{1, ""}, {14, "A.CR2"}, {15, "A.CR2"}},
       TWD_BatchTally::Skipped,
       {"A.CR2 not overexposed", "A.CR2 not overexposed"},
       {}},
      {"source folder read-only",
       {{1, ""}, {13, "/photos: Permission denied"}},
       TWD_BatchTally::Failed,
       {"Bad output folder /photos: Permission denied"},
       {}},
      {"every write failed",
       {{1, ""}, {19, "A-1.dng: No space left on device"}, {19, "A-2.dng: No space left on device"}},
       TWD_BatchTally::Failed,
       {"Could not write A-1.dng: No space left on device", "Could not write A-2.dng: No space left on device"},
       {}},
      {"abandoned while writing frame 2",
       {{1, ""}, {9, "A-1.dng"}, {8, "A-2.dng"}, {27, ""}},
       TWD_BatchTally::Abandoned,
       {"Done #1: A-1.dng", "Abandoned"},
       {"A-1.dng"}},
      {"running", {{1, ""}, {2, "A-2.dng"}, {5, "A.CR2"}}, TWD_BatchTally::Running, {}, {}},
      {"never started", {}, TWD_BatchTally::NotStarted, {}, {}},
  };
  // Read across the cases: any failure report makes a file Failed even after DNGs were written.
  // Writing one output, map files alone included, makes it Converted even if another output
  // already existed. Only skip reports with nothing written give Skipped, and 27 gives Abandoned.
  // A file with only progress reports stays Running with no texts.
  for (const auto& c : cases) {
    TWD_BatchTally tally;
    // Every case uses the same id 7 in a fresh tally, so no state carries from one case to the
    // next.
    tally.start({7});
    for (const Report& r : c.reports) tally.report(7, r.first, QString::fromLatin1(r.second));
    EXPECT_EQ(tally.outcome(7), c.outcome) << c.file;
    EXPECT_EQ(tally.outcomes(7), c.outcomes) << c.file;
    EXPECT_EQ(tally.written(7), c.written) << c.file;
    // Failure texts start with "Could not " or "Bad " or hold " not written", and skip texts end
    // in "exists" or "overexposed". This keeps both lists apart from the "Done" and "Wrote" texts.
    for (const QString& text : tally.failures(7))
      EXPECT_TRUE(text.startsWith("Could not ") || text.startsWith("Bad ") || text.contains(" not written"));
    for (const QString& text : tally.skips(7)) EXPECT_TRUE(text.endsWith("exists") || text.endsWith("overexposed"));
  }
  TWD_BatchTally abandoned;
  // This tally was never started, yet it still takes reports for id 3.
  abandoned.report(3, 1, QString());
  abandoned.report(3, 8, "A-2.dng");
  abandoned.report(3, 27, QString());
  EXPECT_EQ(abandoned.status(3), "Abandoned");
}

// The totals count files, but for the DNGs and map files; every failure code
// counts its file once as a file with errors; an abandoned file is no file
// processed.
TEST(BatchTallyTest, TotalsCountFilesAndDngs) {
  TWD_BatchTally tally;
  // Ids 5 and 6 are started but never get a report.
  tally.start({0, 1, 2, 3, 4, 5, 6, 7, 8});
  for (int code : {1, 9, 10, 11}) tally.report(0, code, "A.dng");
  for (int code : {1, 9, 19, 21}) tally.report(1, code, "B.dng");
  for (int code : {1, 16}) tally.report(2, code, "C.dng");
  for (int code : {1, 13}) tally.report(3, code, "/in: Permission denied");
  // Files beside the DNGs (a disparity map) count as no DNG.
  for (int code : {1, 30, 31, 31, 31, 32, 11}) tally.report(4, code, "D");
  // Only the map's files, the views being there from an earlier run.
  for (int code : {1, 16, 31, 31, 31, 16, 11}) tally.report(7, code, "E");
  // Abandoned after its first DNG.
  for (int code : {1, 9, 8, 27}) tally.report(8, code, "F");
  // 5 and 6 never start: the batch was stopped.
  const CR2_Processing_Counters expected{{StatProcessed, 6},      {StatWritten, 6},    {StatSkipped, 1},
                                         {StatErrors, 2},         {StatNotStarted, 2}, {StatAbandoned, 1},
                                         {StatMapFilesWritten, 6}};
  // Traced: the six processed files are ids 0, 1, 2, 3, 4 and 7, since 8 was abandoned and 5 and 6
  // never started. DNGs number six: two for id 0 (codes 9 and 10), one each for ids 1 and 8, and
  // two for id 4 (30 and 32). Id 1 fails twice (19, 21) but counts once, so the errors are ids 1
  // and 3. Id 2 is the only skip because id 7 wrote map files, three of them beside id 4's three.
  EXPECT_EQ(tally.totals(), expected);

  // A new batch forgets the last.
  tally.start({9});
  tally.report(9, 1, QString());
  // A file that has only reported its start already counts as processed.
  EXPECT_EQ(tally.totals(), CR2_Processing_Counters({{StatProcessed, 1}, {StatWritten, 0}}));
}
