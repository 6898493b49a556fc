/*
 * Checks how the worker fails on sources it cannot read. An analysis of a missing path, a folder
 * or a text file ends with exactly one metadataProcessed carrying state 5 and the caller's id,
 * path and file name. A job on such a source emits three progress reports, naming the file and the
 * library's reason in the last one, finishes once and writes nothing.
 */
#include "pipeline/twd_processing_thread.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    QFile text(dir.filePath("notes.CR2"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("This is not a raw file, only text with a raw file's name.\n");
  }

  QTemporaryDir dir;
  // The number passed here comes back as the first argument of every signal the tests inspect.
  TWD_ProcessingThread worker{3};
};

}  // namespace

TEST_F(WorkerTest, AnalysisOfAFileThatCannotBeOpenedIsError) {
  // A path that no longer exists, a folder, and a text file carrying a raw extension.
  const QString paths[] = {
      dir.filePath("deleted-after-scan.CR2"),
      dir.path(),
      dir.filePath("notes.CR2"),
  };
  for (const QString& path : paths) {
    QSignalSpy spy(&worker, &TWD_ProcessingThread::metadataProcessed);
    CR2_data_item item;
    item.id = 12;
    item.path = path;
    item.fileName = QStringLiteral("name-from-scan");
    worker.runMetadataOnce(item);

    ASSERT_EQ(spy.count(), 1) << path.toStdString();
    EXPECT_EQ(spy.first().at(0).toInt(), 3);
    const auto result = spy.first().at(1).value<CR2_data_item>();
    // State 5 is the one detectStateText shows as "Error".
    EXPECT_EQ(result.detectState, 5) << path.toStdString();
    EXPECT_EQ(result.id, 12);
    EXPECT_EQ(result.path, path);
    EXPECT_EQ(result.fileName, "name-from-scan");
    EXPECT_TRUE(result.make.isEmpty());
  }
}

// A source fails when the library opens it, whatever its extension; the failure
// names the source and why.
TEST_F(WorkerTest, JobOnASourceThatCannotBeOpenedFailsAsUndecodableAndFinishesOnce) {
  const struct {
    const char* source;
    const char* failing;
  } cases[] = {
      {"missing.CR2", "missing.CR2: No such file or directory"},
      {"notes.CR2", "notes.CR2: Unsupported file format or not RAW file"},
      {"missing.cr3", "missing.cr3: No such file or directory"},
  };
  for (const auto& c : cases) {
    QSignalSpy progress(&worker, &TWD_ProcessingThread::itemProgress);
    QSignalSpy finished(&worker, &TWD_ProcessingThread::processingFinished);
    CR2_job_item job;
    job.id = 40;
    job.sourcePath = dir.filePath(c.source);
    job.frame2Name = QStringLiteral("out_2.dng");
    worker.runOnce(job);

    // Code 1 with no text, code 2 with the frame-2 name, then code 21 with the source's name and
    // the library's reason.
    ASSERT_EQ(progress.count(), 3) << c.source;
    EXPECT_EQ(progress.at(0), QVariantList({3, 1, 40, QString()}));
    EXPECT_EQ(progress.at(1), QVariantList({3, 2, 40, "out_2.dng"}));
    EXPECT_EQ(progress.at(2), QVariantList({3, 21, 40, c.failing}));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.first().first().toInt(), 3);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out_2.dng")));
  }
}
