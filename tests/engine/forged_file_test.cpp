/*
 * Forges small Canon CR2 files in a temporary directory and drives the processing thread through
 * its one-shot entry points, runMetadataOnce and runOnce. The results are read back from the
 * signals those calls emit, using QSignalSpy. One test checks the metadata read from a forged
 * file; the other checks how far a conversion job gets for sources whose raw frame is just too
 * small in either dimension.
 */
#include "twd_processing_thread.h"

#include "cr2_writer.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

class ForgedFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }

  // writeTruth is turned off, so only the CR2 is written into the temporary directory. The path
  // returned is the one the worker is given.
  QString forgeCr2(const QString& name, int width, int height) {
    forge::Cr2ForgeOptions options;
    options.width = width;
    options.height = height;
    options.writeTruth = false;
    const QString path = dir.filePath(name);
    forge::writeCr2(options, path.toStdString());
    return path;
  }

  QTemporaryDir dir;
  // Shared by both tests; each TEST_F gets a fresh fixture, so the temporary directory and the
  // worker are new for every test.
  TWD_ProcessingThread worker{1};
};

}  // namespace

TEST_F(ForgedFileTest, AnalysisFillsCameraAndRawSizeFromTheLibrary) {
  CR2_data_item item;
  item.id = 4;
  item.path = forgeCr2("IMG_0001.CR2", 1280, 640);
  QSignalSpy spy(&worker, &TWD_ProcessingThread::metadataProcessed);
  worker.runMetadataOnce(item);

  ASSERT_EQ(spy.count(), 1);
  // The analysed item is the signal's second argument. It carries the id passed in (4), which
  // shows that the result is the same item rather than a new one.
  const auto result = spy.first().at(1).value<CR2_data_item>();
  EXPECT_EQ(result.detectState, 1);
  EXPECT_EQ(result.make, "Canon");
  EXPECT_EQ(result.model, "EOS 5D Mark IV");
  EXPECT_EQ(result.bodySerial, "3120450012");
  EXPECT_EQ(result.rawWidth, 1280);
  EXPECT_EQ(result.rawHeight, 640);
  EXPECT_EQ(result.id, 4);
}

TEST_F(ForgedFileTest, JobGoesOnlyAsFarAsASourceWithAUsableRawFrame) {
  const struct {
    const char* name;
    int width;
    int height;
    bool usable;
  } cases[] = {
      {"IMG_0002.CR2", 1024, 512, true},
      {"IMG_0003.CR2", 1020, 640, false},
      {"IMG_0004.CR2", 1280, 510, false},
  };
  for (const auto& c : cases) {
    CR2_job_item job;
    job.id = 8;
    job.sourcePath = forgeCr2(c.name, c.width, c.height);
    // The spies are created inside the loop, so the counts belong to this job alone.
    QSignalSpy progress(&worker, &TWD_ProcessingThread::itemProgress);
    QSignalSpy finished(&worker, &TWD_ProcessingThread::processingFinished);
    worker.runOnce(job);

    ASSERT_GE(progress.count(), 1) << c.name;
    // Every job first reports step 1 for its id with an empty text. This holds whether or not the
    // frame turns out usable.
    EXPECT_EQ(progress.first(), QVariantList({1, 1, 8, QString()}));
    // A job whose frame is unusable ends on code 21 and names the source file; a usable one must
    // not end on that report.
    const bool failedAsUndecodable = progress.last() == QVariantList({1, 21, 8, QString::fromLatin1(c.name)});
    EXPECT_EQ(failedAsUndecodable, !c.usable) << c.name;
    // processingFinished is emitted exactly once in both outcomes, so a failed job still finishes.
    EXPECT_EQ(finished.count(), 1) << c.name;
  }
}
