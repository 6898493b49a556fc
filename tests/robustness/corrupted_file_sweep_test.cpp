// Forged files truncated at many offsets and with bytes flipped at many
// positions, through analysis and conversion on one worker: every case ends in
// a detection state and a progress code the program knows, within a time
// bound, with no partial DNG, and the worker still converts a sound file after.
#include "pipeline/detection_state.h"
#include "pipeline/progress_codes.h"
#include "pipeline/twd_processing_thread.h"
#include "robustness_fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <chrono>
#include <random>

namespace {

using namespace robustness;

constexpr int kTruncations = 24;
constexpr int kHeaderFlips = 28;
constexpr int kBodyFlips = 12;
// Where the structures of both formats live: TIFF directories and maker note,
// the CR3 box tree with its metadata blocks and sample tables.
constexpr size_t kHeaderBytes = 4096;
// A correctness bound, not a speed target: a loaded machine passes easily.
constexpr double kSecondsPerCase = 30.0;

struct Damage {
  QString name;
  QByteArray bytes;
};

std::vector<Damage> damagedCopies(const std::vector<uint8_t>& source) {
  const QByteArray whole(reinterpret_cast<const char*>(source.data()), int(source.size()));
  std::vector<Damage> cases;
  // Short cuts near the start, where every structure sits, then across the file.
  for (int i = 0; i < kTruncations; ++i) {
    const int at = i < kTruncations / 2 ? (i * 601 + 7) % int(kHeaderBytes) : whole.size() / kTruncations * i;
    cases.push_back({QString("truncated at %1").arg(at), whole.left(at)});
  }
  std::mt19937 random(15);
  for (int i = 0; i < kHeaderFlips + kBodyFlips; ++i) {
    const size_t range = i < kHeaderFlips ? std::min(kHeaderBytes, source.size()) : source.size();
    const int at = int(random() % range);
    QByteArray bytes = whole;
    bytes[at] = char(bytes[at] ^ char(1 << (random() % 8)) ^ (i % 3 == 0 ? 0x80 : 0));
    cases.push_back({QString("byte %1 flipped").arg(at), bytes});
  }
  return cases;
}

class CorruptedFileSweep : public ::testing::TestWithParam<SourceKind> {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QTemporaryDir dir;
  TWD_ProcessingThread worker{0};
};

// A case's outcome: the analysis state, then the job's reports, checked together.
void expectCleanOutcome(const CR2_data_item& analysed, const JobReport& job, const QString& out, const QString& name) {
  EXPECT_GE(analysed.detectState, DetectOK) << name.toStdString();
  EXPECT_LE(analysed.detectState, DetectError) << name.toStdString();
  EXPECT_EQ(job.finished, 1) << name.toStdString();
  ASSERT_FALSE(job.codes.isEmpty()) << name.toStdString();
  EXPECT_EQ(job.codes.first(), ProgressStarted) << name.toStdString();
  for (int code : job.codes) {
    EXPECT_GE(code, ProgressStarted) << name.toStdString();
    EXPECT_LE(code, ProgressOutputMissing) << name.toStdString();
  }
  // A file with one of its two DNGs written says which one is missing.
  EXPECT_EQ(job.reported(ProgressOutputMissing), job.reported(ProgressDoneFrame1) != job.reported(ProgressDoneFrame2))
      << name.toStdString();
  // A DNG stands under an output name only after its frame's "done" report.
  const QStringList files = filesIn(out);
  EXPECT_EQ(files.contains("SOURCE_1.dng"), job.reported(ProgressDoneFrame1)) << name.toStdString();
  EXPECT_EQ(files.contains("SOURCE_2.dng"), job.reported(ProgressDoneFrame2)) << name.toStdString();
  EXPECT_TRUE(temporaryFiles(out).isEmpty()) << name.toStdString();
}

}  // namespace

TEST_P(CorruptedFileSweep, EveryDamagedFileEndsInAKnownStateAndTheWorkerGoesOn) {
  const std::vector<uint8_t> source = forgeSource(GetParam());
  const QString path = dir.filePath("SOURCE" + suffixOf(GetParam()));
  const QString out = dir.filePath("out");
  int cases = 0, converted = 0;
  const auto sweepStart = std::chrono::steady_clock::now();
  for (const Damage& damage : damagedCopies(source)) {
    ASSERT_TRUE(QDir().mkpath(out));
    ASSERT_TRUE(writeBytes(path, damage.bytes));
    const auto start = std::chrono::steady_clock::now();

    CR2_data_item item;
    item.path = path;
    QSignalSpy analysed(&worker, &TWD_ProcessingThread::metadataProcessed);
    worker.runMetadataOnce(item);
    ASSERT_EQ(analysed.count(), 1) << damage.name.toStdString();
    const JobReport job = runJob(worker, makeJob(cases, path, out));

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, kSecondsPerCase) << damage.name.toStdString();
    expectCleanOutcome(analysed.first().at(1).value<CR2_data_item>(), job, out, damage.name);
    converted += job.reported(ProgressJobComplete);
    ++cases;
    ASSERT_TRUE(QDir(out).removeRecursively());
  }
  const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - sweepStart).count();
  std::printf("[ sweep    ] %s: %d cases in %.1f s, %d converted\n", nameOf(GetParam()), cases, total, converted);

  // The same worker converts the sound file completely.
  ASSERT_TRUE(QDir().mkpath(out));
  ASSERT_TRUE(writeBytes(path, source));
  const JobReport sound = runJob(worker, makeJob(cases, path, out));
  EXPECT_TRUE(sound.reported(ProgressJobComplete));
  EXPECT_EQ(filesIn(out), QStringList({"SOURCE_1.dng", "SOURCE_2.dng"}));
}

INSTANTIATE_TEST_SUITE_P(Forged, CorruptedFileSweep,
                         ::testing::Values(SourceKind::Cr2, SourceKind::Cr3TraksLossless, SourceKind::Cr3SamplesWavelet,
                                           SourceKind::Cr3TraksHevc),
                         [](const ::testing::TestParamInfo<SourceKind>& info) {
                           std::string name = nameOf(info.param);
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });
