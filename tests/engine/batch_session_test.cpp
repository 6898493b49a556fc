// A batch session over the worker pool: analysis of the items, a conversion of
// the chosen ones with each file's outputs where the options put them, and the
// tally and result line of the batch.
#include "batch/batch_session.h"
#include "batch/twd_prefs.h"
#include "forged_files.h"
#include "pipeline/detection_state.h"
#include "qt_printers.h"
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// Two minutes per wait, because these tests run analyses and conversions of forged files on the
// worker pool.
constexpr int kWaitMs = 120000;

}  // namespace

TEST(BatchSessionTest, ItemsFromPathsAreNumberedInOrderWithTheirNamesAndFolders) {
  // Items are numbered by their place in the list, and each path is split into file name, folder
  // and suffix, with the suffix's case kept. Every item starts in DetectAnalyzing.
  const QVector<CR2_data_item> items = dataItemsFromPaths({"/shoot/b/IMG_2.CR3", "rel/IMG_1.cr2"});
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0].id, 0);
  EXPECT_EQ(items[0].path, "/shoot/b/IMG_2.CR3");
  EXPECT_EQ(items[0].fileName, "IMG_2.CR3");
  EXPECT_EQ(items[0].folder, "/shoot/b");
  EXPECT_EQ(items[0].suffix, "CR3");
  EXPECT_EQ(items[0].detectState, DetectAnalyzing);
  EXPECT_EQ(items[1].id, 1);
  // A relative path gets its folder made absolute against the current directory.
  EXPECT_EQ(items[1].folder, QFileInfo("rel/IMG_1.cr2").absolutePath());
  EXPECT_EQ(items[1].suffix, "cr2");
}

// Two folders converted in one batch, as the command line does: each file's
// subfolders mirror from its own folder; a file not chosen gets no job.
TEST(BatchSessionTest, ConvertsTheChosenFilesIntoTheirMirroredFoldersAndTalliesThem) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QDir root(dir.path());
  for (const char* folder : {"a/sub", "b", "out"}) ASSERT_TRUE(root.mkpath(folder));
  forged::writeCr2(QDir(root.filePath("a/sub")), "X.CR2");
  forged::writeCr2(QDir(root.filePath("b")), "Y.CR2");
  forged::writeCr2(QDir(root.filePath("b")), "Z.CR2");
  const QStringList paths = {root.filePath("a/sub/X.CR2"), root.filePath("b/Y.CR2"), root.filePath("b/Z.CR2")};
  // The input folder of each id is the root its subfolders mirror from. X.CR2 lies in a/sub under
  // root a, so its relative folder is "sub", while Y.CR2 and Z.CR2 lie directly in b.
  const QStringList inputFolders = {root.filePath("a"), root.filePath("b"), root.filePath("b")};

  TWD_BatchSession session(3, 2);
  QSignalSpy analysed(&session, &TWD_BatchSession::itemAnalysed);
  QSignalSpy analysisDone(&session, &TWD_BatchSession::analysisFinished);
  session.analyse(dataItemsFromPaths(paths));
  // A late report of an earlier run names a file the id no longer holds.
  CR2_data_item late;
  late.id = 0;
  late.path = root.filePath("old.CR2");
  late.detectState = DetectDualPixel;
  // This report reaches the session before the analysis ends and carries id 0 with another path.
  // The checks below require that it neither counts as an analysed item, which would make four,
  // nor overwrites item 0's path.
  emit twindle_test::workerPool(&session)->metadataProcessed(late);
  ASSERT_TRUE(analysisDone.wait(kWaitMs));
  EXPECT_EQ(analysed.size(), 3);
  for (const CR2_data_item& item : session.items()) {
    EXPECT_EQ(item.detectState, DetectDualPixel) << item.path.toStdString();
    EXPECT_EQ(item.path, paths.at(item.id));
  }

  TWD_BatchOptions options;
  options.outputMode = SaveInNewLocation;
  options.outputFolder = root.filePath("out");
  options.recurseSubfolders = true;
  options.preserveSubfolders = true;
  // Part 1 of the file name becomes a three-digit sequence number, starting at 7 for this batch.
  options.naming.parts[1] = TWD_FilenamePartState::item(TWD_FilenamePartState::Sequence3);
  options.startSequence = 7;
  QSignalSpy changed(&session, &TWD_BatchSession::itemChanged);
  QSignalSpy finished(&session, &TWD_BatchSession::itemFinished);
  QSignalSpy done(&session, &TWD_BatchSession::conversionFinished);
  const TWD_BatchSession::Conversion conversion =
      session.convert({0, 1}, options, TWD_prefs(), [&](int id) { return inputFolders.at(id); });
  EXPECT_EQ(conversion.jobs, 2);
  // Each job takes one sequence number, so two jobs starting at 7 leave 9 for the next batch.
  EXPECT_EQ(conversion.nextSequence, 9);
  ASSERT_TRUE(done.wait(kWaitMs));

  // With recursion and preserved subfolders, X.CR2's "sub" under root a reappears under out. Y.CR2
  // from the top of b lands in out itself, and id 2 was not chosen, so it has no target.
  EXPECT_EQ(session.targetFolder(0), root.filePath("out/sub"));
  EXPECT_EQ(session.targetFolder(1), root.filePath("out"));
  EXPECT_TRUE(session.targetFolder(2).isEmpty());
  for (int id : {0, 1}) {
    EXPECT_EQ(session.tally().outcome(id), TWD_BatchTally::Converted) << id;
    ASSERT_EQ(session.tally().written(id).size(), 1) << id;
    // The tally keeps bare file names, so they are joined with the target folder to find the
    // outputs on disk.
    EXPECT_TRUE(QFileInfo::exists(QDir(session.targetFolder(id)).filePath(session.tally().written(id).first())));
  }
  EXPECT_EQ(finished.size(), 2);
  QStringList statuses;
  // itemChanged carries the item id first and its status second. The empty statuses of id 1 are
  // skipped, so the last one kept is its final report.
  for (const QList<QVariant>& signal : changed)
    if (signal.at(0).toInt() == 1 && !signal.at(1).toString().isEmpty()) statuses.append(signal.at(1).toString());
  EXPECT_EQ(statuses.last(), "Done #2: " + session.tally().written(1).first());
  // One DNG per converted file: two processed, two written.
  const CR2_Processing_Counters expected{{StatProcessed, 2}, {StatWritten, 2}};
  EXPECT_EQ(session.counters(), expected);
  // The elapsed part after "in " depends on how long the run took, so only the start of the line
  // is checked.
  EXPECT_TRUE(session.resultLine(session.counters(), false).startsWith("Conversion finished: 2 files processed in "))
      << session.resultLine(session.counters(), false).toStdString();
  // Once conversionFinished has arrived, the session is no longer busy.
  EXPECT_FALSE(session.isBusy());
}
