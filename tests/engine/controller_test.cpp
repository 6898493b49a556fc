/*
 * Tests TWD_ProcessingController, which keeps a pool of TWD_ProcessingThread workers and feeds
 * them a queue of conversion jobs or metadata analyses. It never runs more at once than its
 * running limit. Every job and item points into a missing folder, so no image is read and only the
 * pool's scheduling is exercised: pause and resume, a lowered thread count, an emptied queue,
 * reports from unknown workers, refused hand-overs, destruction and the sharing of cores. The
 * fixture counts each job a worker finishes and each start reported with code 1, on the test's
 * thread.
 */
#include "pipeline/twd_processing_controller.h"
#include "pipeline/twd_processing_thread.h"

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

// Ids follow list order from 0, and each file name carries its id, so a report's name can be
// traced back to its job.
CR2_job_list missingFileJobs(int count) {
  CR2_job_list jobs;
  for (int i = 0; i < count; ++i) {
    CR2_job_item job;
    job.id = i;
    job.sourcePath = QStringLiteral("/nonexistent-twindle-test/IMG_%1.CR2").arg(i);
    jobs.append(job);
  }
  return jobs;
}

// Same shape for analyses, with a .CR3 suffix.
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
  // Builds the pool, sets its thread count and resets the per-worker counters. Each worker's
  // processingFinished goes through a queued connection to a lambda whose context is recorder, so
  // the counts are updated by the test's event loop rather than by a worker's thread.
  void makePool(int workers, int threadCount) {
    controller = std::make_unique<TWD_ProcessingController>(workers, nullptr);
    controller->setRuningThreads(threadCount);
    // fill(0, workers) also resizes the vector, so every worker index has a slot.
    jobsPerWorker.fill(0, workers);
    for (int i = 0; i < workers; ++i) {
      QObject::connect(
          controller->worker(i), &TWD_ProcessingThread::processingFinished, &recorder,
          [this](int w) { ++jobsPerWorker[w]; }, Qt::QueuedConnection);
    }
    QObject::connect(controller.get(), &TWD_ProcessingController::itemProgress, &recorder,
                     [this](int code, int, QString) {
                       // Code 1 of itemProgress marks the start of a job.
                       if (code == 1) ++jobsStarted;
                     });
  }

  // qWaitFor keeps the event loop turning so queued reports are delivered while it waits, and it
  // returns false after WaitMs.
  bool waitUntilIdle() {
    return QTest::qWaitFor([this] { return controller->runningCount() == 0; }, WaitMs);
  }

  // The recorder hears each worker's report separately from the controller, so it
  // may lag behind the controller's own signals.
  bool waitForFinishedJobs(int total) {
    // The sum must equal total exactly, so a job counted twice would also fail the wait.
    return QTest::qWaitFor([&] { return std::accumulate(jobsPerWorker.begin(), jobsPerWorker.end(), 0) == total; },
                           WaitMs);
  }

  // Context object of the lambdas connected in makePool; they run in its thread.
  QObject recorder;
  std::unique_ptr<TWD_ProcessingController> controller;
  // One count per worker index, sized by makePool.
  QVector<int> jobsPerWorker;
  int jobsStarted = 0;
};

}  // namespace

// With 5 workers and 4 threads, four jobs start at once. After the pause no new job is handed
// over, and the four running jobs still finish. processingPaused then reports the 6 left (10 − 4)
// once, and no processingFinished comes.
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
  // resume emits processingResumed at once, and through the connection above runQueue starts the
  // six waiting jobs.
  controller->resume();
  EXPECT_EQ(resumedSpy.count(), 1);
  ASSERT_TRUE(finishedSpy.wait(WaitMs));
  EXPECT_EQ(jobsStarted, 10);
  // The pause does not come back after the resume, so processingPaused stays at one.
  EXPECT_EQ(pausedSpy.count(), 1);
  EXPECT_EQ(controller->runningCount(), 0);
}

// Workers 0 to 3 start one job each. Once the limit drops to 2, workers 2 and 3 finish their job
// and take no more, and worker 4 is never used. Workers 0 and 1 run the other 10 of the 12.
TEST_F(ControllerTest, LoweringTheThreadCountRetiresWorkersAfterTheirCurrentJob) {
  makePool(5, 4);
  QSignalSpy finishedSpy(controller.get(), &TWD_ProcessingController::processingFinished);
  controller->submitQueue(missingFileJobs(12));
  controller->runQueue();
  ASSERT_EQ(controller->runningCount(), 4);
  controller->setRuningThreads(2);

  ASSERT_TRUE(finishedSpy.wait(WaitMs));
  ASSERT_TRUE(waitForFinishedJobs(12));
  // Retiring workers does not end the batch early: processingFinished comes once, after all 12
  // jobs.
  EXPECT_EQ(finishedSpy.count(), 1);
  EXPECT_EQ(jobsPerWorker[2], 1);
  EXPECT_EQ(jobsPerWorker[3], 1);
  EXPECT_EQ(jobsPerWorker[4], 0);
  EXPECT_EQ(jobsPerWorker[0] + jobsPerWorker[1], 10);
  EXPECT_EQ(jobsStarted, 12);
}

// clearQueue drops the 6 jobs still queued. The batch ends only after the 4 running jobs report,
// and it ends once.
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

// The limit is the thread count capped at one below the worker count: 3 threads on 3 workers give
// 2, so worker 2 gets nothing.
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
  // Traced through min(threads, workers − 1) with a floor of 1: 0 and -3 threads give 1, and 64
  // threads on 4 workers give 3. A single worker gives 1 whatever the thread count, since the
  // floor wins over workers − 1 = 0.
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

// The slots are called by name through invokeMethod, and with the controller on this thread they
// run at once, so the counts can be checked without waiting. Worker ids -1, 3 and 99 fall outside
// 0 to 2, and every report from them is dropped.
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
  // The forwarded signal drops the worker id and keeps the code, item id and text.
  EXPECT_EQ(progressSpy.first(), QVariantList({2, 5, "x.dng"}));
}

TEST_F(ControllerTest, AReportFromAnUnknownWorkerDoesNotFreeABusyOne) {
  // Worker 0 is busy with the only job. A finish report naming worker 7 must not free it, so the
  // count stays at 1 and the batch ends only when the real report arrives.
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

// The pause set before the analyses has no effect on them. Three of the four workers start at
// once, all seven items come back with each id once, and metadataFinished arrives once.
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
    // Items of missing files come back with detectState 5.
    EXPECT_EQ(item.detectState, 5);
    ids.append(item.id);
  }
  // Workers finish in any order, so the ids are sorted before comparing.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, QList<int>({0, 1, 2, 3, 4, 5, 6}));
}

// QPointer turns null when its object is deleted. After reset returns, every worker must be gone
// even though most of the 50 jobs were still queued.
TEST_F(ControllerTest, DestructionStopsTheThreadsAndDeletesTheWorkers) {
  makePool(3, 2);
  QVector<QPointer<TWD_ProcessingThread>> workers;
  for (int i = 0; i < 3; ++i) workers.append(controller->worker(i));
  controller->submitQueue(missingFileJobs(50));
  controller->runQueue();
  controller.reset();
  for (const auto& worker : workers) EXPECT_TRUE(worker.isNull());
}

// A pause holds only within the batch it was pressed in. The three phases check that it ends with
// the batch's last job, ends when the queue is cleared, and is ignored when nothing runs.
TEST_F(ControllerTest, APauseEndsWithItsBatch) {
  makePool(3, 2);
  QSignalSpy finishedSpy(controller.get(), &TWD_ProcessingController::processingFinished);
  QSignalSpy pausedSpy(controller.get(), &TWD_ProcessingController::processingPaused);

  // Paused while the last jobs run: the batch finishes and the pause goes with it.
  controller->submitQueue(missingFileJobs(2));
  controller->runQueue();
  EXPECT_TRUE(controller->isBusy());
  controller->pause();
  ASSERT_TRUE(finishedSpy.wait(WaitMs));
  EXPECT_FALSE(controller->isPaused());
  EXPECT_FALSE(controller->isBusy());

  // Paused, then the queue emptied (the analysis window closed).
  controller->submitQueue(missingFileJobs(6));
  controller->runQueue();
  controller->pause();
  // Two jobs run under the limit of 2, so 4 are left when the pause takes hold.
  ASSERT_TRUE(pausedSpy.wait(WaitMs));
  EXPECT_TRUE(controller->isPaused());
  EXPECT_TRUE(controller->isBusy());
  // Clearing the queue ends both the pause and the batch at once, without waiting for a report.
  controller->clearQueue();
  EXPECT_FALSE(controller->isPaused());
  EXPECT_FALSE(controller->isBusy());

  // A pause pressed with nothing running does not stop the next batch.
  controller->pause();
  jobsStarted = 0;
  finishedSpy.clear();
  controller->submitQueue(missingFileJobs(5));
  controller->runQueue();
  EXPECT_FALSE(controller->isPaused());
  ASSERT_TRUE(finishedSpy.wait(WaitMs));
  EXPECT_EQ(jobsStarted, 5);
  EXPECT_EQ(pausedSpy.count(), 1);
}

// Submitting analyses alone makes the pool busy before runMetadataQueue is called, and it is free
// again after metadataFinished.
TEST_F(ControllerTest, QueuedAnalysesKeepThePoolBusy) {
  makePool(2, 1);
  EXPECT_FALSE(controller->isBusy());
  QSignalSpy doneSpy(controller.get(), &TWD_ProcessingController::metadataFinished);
  controller->submitMetadataQueue(missingFileItems(3));
  EXPECT_TRUE(controller->isBusy());
  controller->runMetadataQueue();
  ASSERT_TRUE(doneSpy.wait(WaitMs));
  EXPECT_FALSE(controller->isBusy());
}

namespace {

// A pool whose workers cannot be handed items with an odd id.
class RefusingController : public TWD_ProcessingController {
 public:
  using TWD_ProcessingController::TWD_ProcessingController;

 protected:
  // The argument is read by the type name Q_ARG gave it: CR2_job_item for conversions, otherwise
  // CR2_data_item for analyses. Odd ids return false before the base class is called, so they are
  // never handed to a worker.
  bool invokeWorker(int w, const char* slot, QGenericArgument argument) override {
    const int id = qstrcmp(argument.name(), "CR2_job_item") == 0
                       ? static_cast<const CR2_job_item*>(argument.data())->id
                       : static_cast<const CR2_data_item*>(argument.data())->id;
    return id % 2 == 0 && TWD_ProcessingController::invokeWorker(w, slot, argument);
  }
};

}  // namespace

// Jobs 1 and 3 are refused. Each refused job is reported with itemProgress code 20, its id and its
// file name, and it still emits jobFinished. So every id from 0 to 4 ends exactly once, and the
// batch finishes once.
TEST(ControllerRefusalTest, AnItemThatCannotBeHandedOverFailsAndTheBatchStillEnds) {
  RefusingController pool(3, nullptr);
  pool.setRuningThreads(2);
  QSignalSpy progressSpy(&pool, &TWD_ProcessingController::itemProgress);
  QSignalSpy finishedSpy(&pool, &TWD_ProcessingController::processingFinished);
  QSignalSpy jobSpy(&pool, &TWD_ProcessingController::jobFinished);
  pool.submitQueue(missingFileJobs(5));
  pool.runQueue();
  ASSERT_TRUE(finishedSpy.wait(WaitMs));
  EXPECT_EQ(finishedSpy.count(), 1);
  // Every job ends once, handed over or not.
  QList<int> ended;
  for (const QVariantList& args : jobSpy) ended.append(args.first().toInt());
  std::sort(ended.begin(), ended.end());
  EXPECT_EQ(ended, QList<int>({0, 1, 2, 3, 4}));
  EXPECT_FALSE(pool.isBusy());
  QList<int> refused;
  for (const QVariantList& args : progressSpy) {
    if (args.at(0).toInt() == 20) {
      EXPECT_EQ(args.at(2).toString(), QStringLiteral("IMG_%1.CR2").arg(args.at(1).toInt()));
      refused.append(args.at(1).toInt());
    }
  }
  std::sort(refused.begin(), refused.end());
  EXPECT_EQ(refused, QList<int>({1, 3}));

  // Nothing could be started: the batch ends at once.
  CR2_job_list odd = missingFileJobs(4);
  // Removing index 2 before index 0 keeps the lower index valid: ids 0 to 3 become 0, 1, 3 and
  // then 1, 3, all odd.
  odd.removeAt(2);
  odd.removeAt(0);
  finishedSpy.clear();
  pool.submitQueue(odd);
  pool.runQueue();
  // With every hand-over refused, processingFinished is emitted inside runQueue itself, so the
  // count is checked without waiting.
  EXPECT_EQ(finishedSpy.count(), 1);
  EXPECT_EQ(pool.runningCount(), 0);

  QSignalSpy itemSpy(&pool, &TWD_ProcessingController::metadataProcessed);
  QSignalSpy doneSpy(&pool, &TWD_ProcessingController::metadataFinished);
  // Refused analyses still come back through metadataProcessed, with the same detectState 5 as the
  // missing files that did run.
  pool.submitMetadataQueue(missingFileItems(4));
  pool.runMetadataQueue();
  ASSERT_TRUE(doneSpy.wait(WaitMs));
  EXPECT_EQ(doneSpy.count(), 1);
  ASSERT_EQ(itemSpy.count(), 4);
  for (const QVariantList& args : itemSpy) EXPECT_EQ(args.first().value<CR2_data_item>().detectState, 5);
}

// With 6 cores and nothing running, each worker may use all 6. While three jobs run (4 workers and
// 3 threads give a limit of 3), they share the cores at 6 / 3 = 2 each, and after the batch the
// figure returns to 6. A core count of 0 is stored as 1.
TEST_F(ControllerTest, BusyWorkersShareTheCores) {
  makePool(4, 3);
  TWD_PoolLoad& load = controller->poolLoad();
  load.setCores(6);
  EXPECT_EQ(load.threadsPerWorker(), 6);
  QSignalSpy finishedSpy(controller.get(), &TWD_ProcessingController::processingFinished);
  controller->submitQueue(missingFileJobs(3));
  controller->runQueue();
  EXPECT_EQ(load.threadsPerWorker(), 2);
  ASSERT_TRUE(finishedSpy.wait(WaitMs));
  EXPECT_EQ(load.threadsPerWorker(), 6);
  load.setCores(0);
  EXPECT_EQ(load.coreCount(), 1);
}
