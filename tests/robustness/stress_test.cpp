// 200 forged files through one controller built for 8 processors with 1, 3
// and 7 running workers, paused and resumed and with the thread count changed
// mid-batch: every file is accounted for exactly once, the DNGs are the same
// bytes whatever the worker count, and resident memory stays flat.
#include "pipeline/progress_codes.h"
#include "pipeline/twd_processing_controller.h"
#include "robustness_fixtures.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstdio>

namespace {

using namespace robustness;

constexpr int kFiles = 200;
constexpr int kProcessors = 8;
constexpr int kWaitMs = 600000;
// Growth allowed after the first tenth of a batch: buffers are reused, so
// only allocator slack may remain.
constexpr uint64_t kMaxResidentGrowth = uint64_t(96) << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentMemoryMeaningful = false;  // the sanitizer's quarantine holds freed memory
#else
constexpr bool kResidentMemoryMeaningful = true;
#endif

class StressTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sources = new QTemporaryDir;
    // Four kinds in turn, three pictures of each, so that consecutive files on
    // a worker always differ; forging all 200 apart would dominate the run.
    const SourceKind kinds[] = {SourceKind::Cr2, SourceKind::Cr3TraksLossless, SourceKind::Cr3SamplesWavelet,
                                SourceKind::Cr3TraksHevc};
    constexpr int kPictures = 3;
    QVector<QByteArray> forged;
    for (int i = 0; i < 4 * kPictures; ++i) {
      const std::vector<uint8_t> bytes = forgeSource(kinds[i % 4], uint64_t(i / 4 + 1));
      forged.append(QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())));
    }
    for (int i = 0; i < kFiles; ++i) {
      const SourceKind kind = kinds[i % 4];
      const QString path = sources->filePath(QString("IMG_%1%2").arg(i, 4, 10, QChar('0')).arg(suffixOf(kind)));
      ASSERT_TRUE(writeBytes(path, forged[i % forged.size()]));
      paths.append(path);
    }
  }
  static void TearDownTestSuite() {
    delete sources;
    sources = nullptr;
  }

  struct Run {
    QHash<int, int> started, completed, finishedWithError;
    QMap<QString, QByteArray> digests;  // output name -> SHA-256
    uint64_t residentAfterFirstTenth = 0, residentAtEnd = 0;
    int pauses = 0;
  };

  // One batch of every file with `running` workers; pauses once after a
  // quarter and lowers the thread count to 1 for a while after half.
  Run runBatch(int running) {
    QTemporaryDir out;
    EXPECT_TRUE(out.isValid());
    CR2_job_list jobs;
    for (int i = 0; i < kFiles; ++i) {
      CR2_job_item job = makeJob(i, paths[i], out.path());
      job.options.processingType = ExtractSecondFrame;
      job.options.compressed = true;
      jobs.append(job);
    }
    TWD_ProcessingController controller(kProcessors, nullptr);
    controller.setRuningThreads(running);
    Run run;
    int done = 0;
    bool pausedOnce = false, lowered = false;
    QObject::connect(&controller, &TWD_ProcessingController::itemProgress, [&](int code, int id, QString) {
      if (code == ProgressStarted) ++run.started[id];
      if (code == ProgressJobComplete) ++run.completed[id];
      // Abandoned is an outcome of its own in the tally, but no job here is cut short.
      CR2_Processing_Stats stat;
      const bool failed = progressCounter(code, &stat) && stat == StatErrors;
      if (failed || code == ProgressAbandoned) ++run.finishedWithError[id];
      if (code != ProgressJobComplete) return;
      ++done;
      if (done == kFiles / 10) run.residentAfterFirstTenth = residentBytes();
      if (done == kFiles / 4 && !pausedOnce) {
        pausedOnce = true;
        controller.pause();
      }
      if (done == kFiles / 2 && !lowered) {
        lowered = true;
        controller.setRuningThreads(1);
      }
      if (done == kFiles / 2 + 10 && lowered) {
        controller.setRuningThreads(running);
        controller.runQueue();
      }
    });
    QObject::connect(&controller, &TWD_ProcessingController::processingPaused, [&](int) {
      ++run.pauses;
      controller.resume();
    });
    QObject::connect(&controller, &TWD_ProcessingController::processingResumed, [&] { controller.runQueue(); });
    QSignalSpy finished(&controller, &TWD_ProcessingController::processingFinished);
    controller.submitQueue(jobs);
    controller.runQueue();
    EXPECT_TRUE(finished.wait(kWaitMs));
    run.residentAtEnd = residentBytes();
    for (const QString& name : filesIn(out.path())) {
      QFile file(QDir(out.path()).filePath(name));
      EXPECT_TRUE(file.open(QIODevice::ReadOnly));
      QCryptographicHash hash(QCryptographicHash::Sha256);
      hash.addData(&file);
      run.digests.insert(name, hash.result());
    }
    return run;
  }

  static QTemporaryDir* sources;
  static QStringList paths;
};

QTemporaryDir* StressTest::sources = nullptr;
QStringList StressTest::paths;

}  // namespace

TEST_F(StressTest, EveryFileOnceAndTheSameBytesWithOneThreeAndSevenWorkers) {
  QMap<QString, QByteArray> reference;
  for (int running : {1, 3, 7}) {
    const auto start = std::chrono::steady_clock::now();
    const Run run = runBatch(running);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ stress   ] %d workers: %d files in %.1f s, resident %.0f MB after a tenth, %.0f MB at the end\n",
                running, run.completed.size(), seconds, run.residentAfterFirstTenth / 1048576.0,
                run.residentAtEnd / 1048576.0);

    EXPECT_EQ(run.pauses, 1) << running;
    EXPECT_EQ(run.started.size(), kFiles) << running;
    EXPECT_EQ(run.completed.size(), kFiles) << running;
    EXPECT_TRUE(run.finishedWithError.isEmpty()) << running;
    for (int id = 0; id < kFiles; ++id) {
      EXPECT_EQ(run.started.value(id), 1) << running << " job " << id;
      EXPECT_EQ(run.completed.value(id), 1) << running << " job " << id;
    }
    ASSERT_EQ(run.digests.size(), kFiles) << running;
    if (reference.isEmpty()) {
      reference = run.digests;
    } else {
      EXPECT_TRUE(run.digests == reference) << running << " workers wrote other bytes";
    }
    if (kResidentMemoryMeaningful)
      EXPECT_LT(run.residentAtEnd, run.residentAfterFirstTenth + kMaxResidentGrowth) << running;
  }
}
