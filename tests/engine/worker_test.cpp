#include "twd_processing_thread.h"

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
  TWD_ProcessingThread worker{3};
};

}  // namespace

TEST_F(WorkerTest, AnalysisOfAFileThatCannotBeOpenedIsError) {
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
    EXPECT_EQ(result.detectState, 5) << path.toStdString();
    EXPECT_EQ(result.id, 12);
    EXPECT_EQ(result.path, path);
    EXPECT_EQ(result.fileName, "name-from-scan");
    EXPECT_TRUE(result.make.isEmpty());
  }
}

TEST_F(WorkerTest, JobOnASourceThatCannotBeOpenedFailsAsUndecodableAndFinishesOnce) {
  for (const QString& name : {QStringLiteral("missing.CR2"), QStringLiteral("notes.CR2")}) {
    QSignalSpy progress(&worker, &TWD_ProcessingThread::itemProgress);
    QSignalSpy finished(&worker, &TWD_ProcessingThread::processingFinished);
    CR2_job_item job;
    job.id = 40;
    job.sourcePath = dir.filePath(name);
    worker.runOnce(job);

    ASSERT_EQ(progress.count(), 2) << name.toStdString();
    EXPECT_EQ(progress.at(0), QVariantList({3, 1, 40, QString()}));
    EXPECT_EQ(progress.at(1), QVariantList({3, 21, 40, name}));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.first().first().toInt(), 3);
  }
}
