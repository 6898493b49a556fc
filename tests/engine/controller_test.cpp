#include "twd_processing_controller.h"
#include "twd_processing_thread.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVector>

#include <memory>
#include <numeric>

namespace {

// These waits are for correctness only; generous so that a loaded machine passes.
constexpr int WaitMs = 30000;

CR2_job_list missingFileJobs(int count) {
  CR2_job_list jobs;
  for (int i = 0; i < count; ++i) {
    CR2_job_item job;
    job.id = i;
    job.sourcePath = QStringLiteral("/nonexistent-twindle-test/IMG_%1.CR2").arg(i);
    job.flags |= JobSecondFrameOnly | JobSkipExisting | JobWhiteSpecular;
    jobs.append(job);
  }
  return jobs;
}

QList<CR2_data_item> missingFileItems(int count) {
  QList<CR2_data_item> items;
  for (int i = 0; i < count; ++i) {
    CR2_data_item item;
    item.id = i;
    item.path = QStringLiteral("/nonexistent-twindle-test/IMG_%1.CR3").arg(i);
    items.append(item);
  }
  return items;
}

class ControllerTest : public ::testing::Test {
 protected:
  void makePool(int workers, int threadCount) {
    controller = std::make_unique<TWD_ProcessingController>(workers, nullptr);
    controller->setRuningThreads(threadCount);
    jobsPerWorker.fill(0, workers);
    for (int i = 0; i < workers; ++i) {
      QObject::connect(
          controller->worker(i), &TWD_ProcessingThread::processingFinished, &recorder,
          [this](int w) { ++jobsPerWorker[w]; }, Qt::QueuedConnection);
    }
    QObject::connect(controller.get(), &TWD_ProcessingController::itemProgress, &recorder,
                     [this](int code, int, QString) {
                       if (code == 1) ++jobsStarted;
                     });
  }

  bool waitUntilIdle() {
    return QTest::qWaitFor([this] { return controller->runningCount() == 0; }, WaitMs);
  }

  // The recorder hears each worker's report separately from the controller, so it
  // may lag behind the controller's own signals.
  bool waitForFinishedJobs(int total) {
    return QTest::qWaitFor([&] { return std::accumulate(jobsPerWorker.begin(), jobsPerWorker.end(), 0) == total; },
                           WaitMs);
  }

  QObject recorder;
  std::unique_ptr<TWD_ProcessingController> controller;
  QVector<int> jobsPerWorker;
  int jobsStarted = 0;
};

}  // namespace

TEST_F(ControllerTest, PauseLetsRunningJobsFinishAndReportsTheJobsLeftOnce) {
  makePool(5, 4);
  QSignalSpy pausedSpy(controller.get(), &TWD_ProcessingController::processingPaused);
  QSignalSpy finishedSpy(controller.get(), &TWD_ProcessingController::processingFinished);
  controller->submitQueue(missingFileJobs(10));
  controller->runQueue();
  EXPECT_EQ(controller->runningCount(), 4);
  controller->pause();

  ASSERT_TRUE(waitUntilIdle());
  ASSERT_EQ(pausedSpy.count(), 1);
  EXPECT_EQ(pausedSpy.first().first().toInt(), 6);
  EXPECT_EQ(finishedSpy.count(), 0);
  EXPECT_EQ(jobsStarted, 4);
  EXPECT_EQ(controller->queuedJobs(), 6);

  // The main window answers a resume by starting the queue again.
  QObject::connect(controller.get(), &TWD_ProcessingController::processingResumed, controller.get(),
                   &TWD_ProcessingController::runQueue);
  QSignalSpy resumedSpy(controller.get(), &TWD_ProcessingController::processingResumed);
  controller->resume();
  EXPECT_EQ(resumedSpy.count(), 1);
  ASSERT_TRUE(finishedSpy.wait(WaitMs));
  EXPECT_EQ(jobsStarted, 10);
  EXPECT_EQ(pausedSpy.count(), 1);
  EXPECT_EQ(controller->runningCount(), 0);
}

TEST_F(ControllerTest, LoweringTheThreadCountRetiresWorkersAfterTheirCurrentJob) {
  makePool(5, 4);
  QSignalSpy finishedSpy(controller.get(), &TWD_ProcessingController::processingFinished);
  controller->submitQueue(missingFileJobs(12));
  controller->runQueue();
  ASSERT_EQ(controller->runningCount(), 4);
  controller->setRuningThreads(2);

  ASSERT_TRUE(finishedSpy.wait(WaitMs));
  ASSERT_TRUE(waitForFinishedJobs(12));
  EXPECT_EQ(finishedSpy.count(), 1);
  EXPECT_EQ(jobsPerWorker[2], 1);
  EXPECT_EQ(jobsPerWorker[3], 1);
  EXPECT_EQ(jobsPerWorker[4], 0);
  EXPECT_EQ(jobsPerWorker[0] + jobsPerWorker[1], 10);
  EXPECT_EQ(jobsStarted, 12);
}

TEST_F(ControllerTest, EmptyingTheJobQueueMidBatchEndsItWhenTheRunningJobsReport) {
  makePool(5, 4);
  QSignalSpy finishedSpy(controller.get(), &TWD_ProcessingController::processingFinished);
  controller->submitQueue(missingFileJobs(10));
  controller->runQueue();
  controller->clearQueue();

  ASSERT_TRUE(finishedSpy.wait(WaitMs));
  ASSERT_TRUE(waitUntilIdle());
  EXPECT_EQ(finishedSpy.count(), 1);
  EXPECT_EQ(jobsStarted, 4);
  EXPECT_EQ(controller->queuedJobs(), 0);
}

TEST_F(ControllerTest, ThreadCountEqualToTheWorkerCountLeavesOneWorkerUnused) {
  makePool(3, 3);
  EXPECT_EQ(controller->runningLimit(), 2);
  QSignalSpy finishedSpy(controller.get(), &TWD_ProcessingController::processingFinished);
  controller->submitQueue(missingFileJobs(8));
  controller->runQueue();
  EXPECT_EQ(controller->runningCount(), 2);

  ASSERT_TRUE(finishedSpy.wait(WaitMs));
  ASSERT_TRUE(waitForFinishedJobs(8));
  EXPECT_EQ(jobsPerWorker[2], 0);
  EXPECT_EQ(jobsPerWorker[0] + jobsPerWorker[1], 8);
}

TEST_F(ControllerTest, AtLeastOneWorkerAlwaysReceivesWork) {
  const struct {
    int workers;
    int threadCount;
    int limit;
  } cases[] = {
      {4, 0, 1}, {4, -3, 1}, {4, 64, 3}, {1, 4, 1}, {1, 0, 1},
  };
  for (const auto& c : cases) {
    TWD_ProcessingController pool(c.workers, nullptr);
    pool.setRuningThreads(c.threadCount);
    EXPECT_EQ(pool.runningLimit(), c.limit) << c.workers << " workers, " << c.threadCount;
  }

  // A machine with one logical processor still converts.
  makePool(1, 4);
  QSignalSpy finishedSpy(controller.get(), &TWD_ProcessingController::processingFinished);
  controller->submitQueue(missingFileJobs(3));
  controller->runQueue();
  ASSERT_TRUE(finishedSpy.wait(WaitMs));
  EXPECT_TRUE(waitForFinishedJobs(3));
}

TEST_F(ControllerTest, ReportsNamingNoWorkerOfThePoolAreDropped) {
  makePool(3, 2);
  QSignalSpy progressSpy(controller.get(), &TWD_ProcessingController::itemProgress);
  QSignalSpy finishedSpy(controller.get(), &TWD_ProcessingController::processingFinished);
  QSignalSpy metadataSpy(controller.get(), &TWD_ProcessingController::metadataProcessed);

  for (int tid : {-1, 3, 99}) {
    QMetaObject::invokeMethod(controller.get(), "itemProgressForwarder", Q_ARG(int, tid), Q_ARG(int, 2), Q_ARG(int, 5),
                              Q_ARG(QString, "x.dng"));
    QMetaObject::invokeMethod(controller.get(), "itemFinishedSlot", Q_ARG(int, tid));
    QMetaObject::invokeMethod(controller.get(), "metadataProgressHandler", Q_ARG(int, tid),
                              Q_ARG(CR2_data_item, CR2_data_item()));
  }
  EXPECT_EQ(progressSpy.count(), 0);
  EXPECT_EQ(finishedSpy.count(), 0);
  EXPECT_EQ(metadataSpy.count(), 0);

  QMetaObject::invokeMethod(controller.get(), "itemProgressForwarder", Q_ARG(int, 2), Q_ARG(int, 2), Q_ARG(int, 5),
                            Q_ARG(QString, "x.dng"));
  ASSERT_EQ(progressSpy.count(), 1);
  EXPECT_EQ(progressSpy.first(), QVariantList({2, 5, "x.dng"}));
}

TEST_F(ControllerTest, AReportFromAnUnknownWorkerDoesNotFreeABusyOne) {
  makePool(1, 1);
  QSignalSpy finishedSpy(controller.get(), &TWD_ProcessingController::processingFinished);
  controller->submitQueue(missingFileJobs(1));
  controller->runQueue();
  ASSERT_EQ(controller->runningCount(), 1);
  QMetaObject::invokeMethod(controller.get(), "itemFinishedSlot", Q_ARG(int, 7));
  EXPECT_EQ(controller->runningCount(), 1);
  EXPECT_EQ(finishedSpy.count(), 0);
  ASSERT_TRUE(finishedSpy.wait(WaitMs));
}

TEST_F(ControllerTest, AnalysesIgnorePauseAndEndWithOneMetadataFinished) {
  makePool(4, 3);
  QSignalSpy itemSpy(controller.get(), &TWD_ProcessingController::metadataProcessed);
  QSignalSpy doneSpy(controller.get(), &TWD_ProcessingController::metadataFinished);
  controller->pause();
  controller->submitMetadataQueue(missingFileItems(7));
  controller->runMetadataQueue();
  EXPECT_EQ(controller->runningCount(), 3);

  ASSERT_TRUE(doneSpy.wait(WaitMs));
  ASSERT_TRUE(waitUntilIdle());
  EXPECT_EQ(doneSpy.count(), 1);
  ASSERT_EQ(itemSpy.count(), 7);
  QList<int> ids;
  for (const QList<QVariant>& args : itemSpy) {
    const auto item = args.first().value<CR2_data_item>();
    EXPECT_EQ(item.detectState, 5);
    ids.append(item.id);
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, QList<int>({0, 1, 2, 3, 4, 5, 6}));
}

TEST_F(ControllerTest, DestructionStopsTheThreadsAndDeletesTheWorkers) {
  makePool(3, 2);
  QVector<QPointer<TWD_ProcessingThread>> workers;
  for (int i = 0; i < 3; ++i) workers.append(controller->worker(i));
  controller->submitQueue(missingFileJobs(50));
  controller->runQueue();
  controller.reset();
  for (const auto& worker : workers) EXPECT_TRUE(worker.isNull());
}
