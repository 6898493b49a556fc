// Which DNGs a batch leaves when sources compete for output names or when a file
// is only partly converted: whatever the number of workers, every name belongs to
// one source, both frames of a pair come from one source, a DNG the policy
// protects keeps its bytes, and a file whose outputs were not all written says
// which one is missing.

#include "dng_check.h"
#include "forged_files.h"
#include "pipeline/progress_codes.h"
#include "pipeline/twd_processing_controller.h"
#include "pipeline/twd_processing_thread.h"
#include "qt_printers.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <utility>
#include <vector>

namespace {

constexpr int kWaitMs = 120000;

struct Report {
  int code;
  QString text;
};

// A forged source and the frames a DNG of it must hold.
struct Source {
  QString path;
  std::vector<std::vector<uint16_t>> frames;
};

QByteArray checksum(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                        : QByteArray();
}

class BatchOutputsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp.isValid()); }

  // Each source gets its own picture, so a DNG tells which source it came from.
  Source forge(const QString& relative, uint64_t seed) {
    dir.mkpath(QFileInfo(dir.filePath(relative)).path());
    Source source{dir.filePath(relative), {}};
    if (relative.endsWith(".CR3")) {
      forge::Cr3ForgeOptions options = forged::cr3Options(1024, 512);
      options.seed = seed;
      for (const forge::ForgeFrame& frame : forged::writeCr3(dir, relative, options).frames)
        source.frames.push_back(frame.samples);
    } else {
      forge::Cr2ForgeOptions options = forged::cr2Options(1024, 512);
      options.seed = seed;
      for (const forge::ForgeFrame& frame : forged::writeCr2(dir, relative, options).frames)
        source.frames.push_back(frame.samples);
    }
    return source;
  }

  // Compressed, specular white, no profile.
  CR2_job_item job(int id, const Source& source, TWD_ExistingFilePolicy policy, TWD_ProcessingType type,
                   const QString& target = QString()) const {
    CR2_job_item j;
    j.id = id;
    j.options.embedProfile = false;
    j.options.existingFile = policy;
    j.options.processingType = type;
    j.sourcePath = source.path;
    j.targetFolder = target.isEmpty() ? QString() : dir.filePath(target);
    const QString base = QFileInfo(source.path).baseName();
    if (type == ExtractBothFrames) j.frame1Name = base + "_1.dng";
    j.frame2Name = base + "_2.dng";
    return j;
  }

  // Runs the jobs as one batch with `workers` converting side by side; the
  // reports by job id.
  QMap<int, std::vector<Report>> runBatch(const CR2_job_list& jobs, int workers) {
    TWD_ProcessingController controller(workers + 1, nullptr);
    controller.setRuningThreads(workers);
    QMap<int, std::vector<Report>> reports;
    QObject::connect(&controller, &TWD_ProcessingController::itemProgress, [&](int code, int id, QString text) {
      reports[id].push_back({code, text});
    });
    QSignalSpy finished(&controller, &TWD_ProcessingController::processingFinished);
    controller.submitQueue(jobs);
    controller.runQueue();
    EXPECT_TRUE(finished.wait(kWaitMs));
    return reports;
  }

  // Every DNG in the folders of the test, relative to it, sorted.
  QStringList dngFiles() const {
    QStringList files;
    QDirIterator it(dir.path(), {"*.dng"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) files << dir.relativeFilePath(it.next());
    files.sort();
    return files;
  }

  // Which source and frame (1 or 2) the DNG holds; 0 when none of them.
  std::pair<int, int> contentOf(const QString& path, const QVector<Source>& sources) const {
    const twindle_test::DngFile dng = twindle_test::readDng(path.toStdString());
    for (int s = 0; s < sources.size(); ++s)
      for (size_t f = 0; f < sources[s].frames.size(); ++f)
        if (dng.rawSamples == sources[s].frames[f]) return {s, int(f) + 1};
    return {-1, 0};
  }

  QTemporaryDir tmp;
  QDir dir{tmp.path()};
};

}  // namespace

// Two sources given the same output names, as one batch, with 1, 2 and 3
// workers (jobs made by hand: batches the builder makes name such sources apart,
// so this is the claims' own guard, and the first source queued keeps the name): a/IMG_5.CR2 and b/IMG_5.CR2 into one
// folder, IMG_1.CR2 and IMG_1.CR3 beside each other with both frames, and a/IMG.CR2 under two mirrored roots. Files
// already on disk before the batch hold known bytes.
TEST_F(BatchOutputsTest, SourcesCompetingForANameNeverShareOrLoseADng) {
  const QVector<Source> folders = {forge("folders/a/IMG_5.CR2", 1), forge("folders/b/IMG_5.CR2", 2)};
  const QVector<Source> suffixes = {forge("suffixes/IMG_1.CR2", 3), forge("suffixes/IMG_1.CR3", 4)};
  const QVector<Source> roots = {forge("roots/r1/a/IMG.CR2", 5), forge("roots/r2/a/IMG.CR2", 6)};
  const auto mirrored = [&](CR2_job_item j) {
    j.outputRoot = dir.filePath("roots/out");
    j.relativeFolder = "a";
    j.targetFolder = dir.filePath("roots/out/a");
    return j;
  };
  dir.mkpath("roots/out");
  dir.mkpath("folders/out");

  struct Case {
    const char* name;
    const QVector<Source>* sources;
    TWD_ExistingFilePolicy policy;
    TWD_ProcessingType type;
    QStringList before;  // DNGs on disk when the batch starts
    QStringList after;   // DNGs on disk when it ends
    int written;         // "Done" reports
    int skipped;         // "already exists" reports
    QStringList kept;    // of `before`, the ones whose bytes must not change
  };
  const Case cases[] = {
      {"folders, skip", &folders, SkipExisting, ExtractSecondFrame, {}, {"folders/out/IMG_5_2.dng"}, 1, 1, {}},
      {"folders, number",
       &folders,
       NumberExisting,
       ExtractSecondFrame,
       {"folders/out/IMG_5_2-(1).dng"},
       {"folders/out/IMG_5_2-(1).dng", "folders/out/IMG_5_2-(2).dng", "folders/out/IMG_5_2.dng"},
       2,
       0,
       {"folders/out/IMG_5_2-(1).dng"}},
      {"folders, overwrite",
       &folders,
       OverwriteExisting,
       ExtractSecondFrame,
       {"folders/out/IMG_5_2.dng"},
       {"folders/out/IMG_5_2.dng"},
       1,
       1,
       {}},
      {"suffixes, skip",
       &suffixes,
       SkipExisting,
       ExtractBothFrames,
       {},
       {"suffixes/IMG_1_1.dng", "suffixes/IMG_1_2.dng"},
       2,
       2,
       {}},
      {"suffixes, skip, frame 2 on disk",
       &suffixes,
       SkipExisting,
       ExtractBothFrames,
       {"suffixes/IMG_1_2.dng"},
       {"suffixes/IMG_1_1.dng", "suffixes/IMG_1_2.dng"},
       1,
       3,
       {"suffixes/IMG_1_2.dng"}},
      {"suffixes, number",
       &suffixes,
       NumberExisting,
       ExtractBothFrames,
       {},
       {"suffixes/IMG_1_1-(1).dng", "suffixes/IMG_1_1.dng", "suffixes/IMG_1_2-(1).dng", "suffixes/IMG_1_2.dng"},
       4,
       0,
       {}},
      {"suffixes, overwrite",
       &suffixes,
       OverwriteExisting,
       ExtractBothFrames,
       {"suffixes/IMG_1_1.dng"},
       {"suffixes/IMG_1_1.dng", "suffixes/IMG_1_2.dng"},
       2,
       2,
       {}},
      {"mirrored roots, skip", &roots, SkipExisting, ExtractSecondFrame, {}, {"roots/out/a/IMG_2.dng"}, 1, 1, {}},
      {"mirrored roots, number",
       &roots,
       NumberExisting,
       ExtractSecondFrame,
       {},
       {"roots/out/a/IMG_2-(1).dng", "roots/out/a/IMG_2.dng"},
       2,
       0,
       {}},
  };
  for (const Case& c : cases) {
    for (const int workers : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << workers << " worker(s)");
      for (const QString& file : dngFiles()) ASSERT_TRUE(dir.remove(file));
      QMap<QString, QByteArray> sums;
      for (const QString& file : c.before) {
        QFile earlier(dir.filePath(file));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("a DNG from before the batch: " + file.toUtf8());
        earlier.close();
        sums[file] = checksum(dir.filePath(file));
      }
      const QVector<Source>& sources = *c.sources;
      CR2_job_list jobs;
      for (int s = 0; s < sources.size(); ++s) {
        const CR2_job_item j = job(s, sources[s], c.policy, c.type, c.sources == &folders ? "folders/out" : QString());
        jobs.append(c.sources == &roots ? mirrored(j) : j);
      }
      const QMap<int, std::vector<Report>> reports = runBatch(jobs, workers);

      EXPECT_EQ(dngFiles(), c.after);
      for (const QString& file : c.kept) EXPECT_EQ(checksum(dir.filePath(file)), sums[file]) << file.toStdString();
      int written = 0;
      int skipped = 0;
      QStringList reportedNames;
      for (int s = 0; s < sources.size(); ++s) {
        QMap<int, QString> framesWritten;  // frame -> file name
        for (const Report& r : reports.value(s)) {
          if (r.code == ProgressAlreadyExists) ++skipped;
          EXPECT_NE(r.code, ProgressOutputMissing) << r.text.toStdString();
          const int frame = r.code == ProgressDoneFrame1 ? 1 : r.code == ProgressDoneFrame2 ? 2 : 0;
          if (frame == 0) continue;
          ++written;
          framesWritten[frame] = r.text;
          reportedNames << r.text;
        }
        // Each DNG reported holds what its source's frame holds: no later DNG replaced it.
        const QString folder =
            jobs[s].targetFolder.isEmpty() ? QFileInfo(sources[s].path).absolutePath() : jobs[s].targetFolder;
        for (auto it = framesWritten.begin(); it != framesWritten.end(); ++it) {
          const QString path = QDir(folder).filePath(it.value());
          EXPECT_EQ(contentOf(path, sources), std::make_pair(s, it.key())) << path.toStdString();
        }
        if (framesWritten.size() == 2) {  // a pair keeps one number
          EXPECT_EQ(QString(framesWritten[1]).replace(QRegularExpression("_1(?=(-\\(\\d\\))?\\.dng$)"), "_2"),
                    framesWritten[2]);
        }
      }
      EXPECT_EQ(written, c.written);
      EXPECT_EQ(skipped, c.skipped);
      EXPECT_EQ(reportedNames.removeDuplicates(), 0) << reportedNames.join(' ').toStdString();
    }
  }
}

// A file that takes an output's name after the job claimed it, while the DNG is
// being made: the DNG never replaces it unless the policy replaces a file that
// was there before. Skip and overwrite give up that output; numbering moves on.
TEST_F(BatchOutputsTest, AFileThatAppearsAfterTheClaimIsNeverReplaced) {
  const Source source = forge("IMG_7.CR2", 7);
  const struct {
    const char* name;
    TWD_ExistingFilePolicy policy;
    bool before;  // the name was taken before the job, by the file that is replaced
    std::vector<int> lastCodes;
    const char* lastText;
    bool intruderKept;
  } cases[] = {
      {"skip", SkipExisting, false, {ProgressAlreadyExists, ProgressJobComplete}, "IMG_7_2.dng", true},
      {"number", NumberExisting, false, {ProgressDoneFrame2, ProgressJobComplete}, "IMG_7_2-(1).dng", true},
      {"overwrite", OverwriteExisting, false, {ProgressAlreadyExists, ProgressJobComplete}, "IMG_7_2.dng", true},
      {"overwrite of a file from before",
       OverwriteExisting,
       true,
       {ProgressDoneFrame2, ProgressJobComplete},
       "IMG_7_2.dng",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const QString& file : dngFiles()) ASSERT_TRUE(dir.remove(file));
    const QString target = dir.filePath("IMG_7_2.dng");
    const QByteArray intruder = "written by someone else meanwhile";
    if (c.before) {
      QFile earlier(target);
      ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
      earlier.write(intruder);
    }
    TWD_ProcessingThread worker(0);
    std::vector<Report> reports;
    // Reports arrive in the worker's thread (here: this one) while the job runs.
    QObject::connect(&worker, &TWD_ProcessingThread::itemProgress, [&](int, int code, int, QString text) {
      reports.push_back({code, text});
      if (code != ProgressWritingFrame2) return;
      QFile file(target);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(intruder);
    });
    worker.runOnce(job(1, source, c.policy, ExtractSecondFrame));
    ASSERT_GE(reports.size(), 2u);
    const Report& done = reports[reports.size() - 2];
    EXPECT_EQ(std::vector<int>({done.code, reports.back().code}), c.lastCodes);
    EXPECT_EQ(done.text, c.lastText);
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll() == intruder, c.intruderKept);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
      EXPECT_FALSE(name.endsWith(".tmp")) << name.toStdString();
  }
}

// A file whose outputs were not all written is an error that names the missing
// DNG once, and the existence check looks at each output on its own, so that
// the skip policy completes the pair on a later run without touching the DNG
// that is there.
TEST_F(BatchOutputsTest, AHalfPairIsAnErrorAndALaterRunCompletesIt) {
  const Source source = forge("IMG_8.CR2", 8);
  const QString frame1 = dir.filePath("IMG_8_1.dng");
  const QString frame2 = dir.filePath("IMG_8_2.dng");

  // Frame 1 cannot get its name (a folder has it), frame 2 is written.
  ASSERT_TRUE(dir.mkdir("IMG_8_1.dng"));
  std::vector<Report> reports = runBatch({job(1, source, OverwriteExisting, ExtractBothFrames)}, 1).value(1);
  std::vector<Report> failures;
  for (const Report& report : reports) {
    CR2_Processing_Stats stat;
    if (progressCounter(report.code, &stat) && stat == StatErrors) failures.push_back(report);
  }
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures.front().code, ProgressCannotWrite);
  EXPECT_EQ(failures.front().text, "IMG_8_1.dng: Is a directory");
  EXPECT_TRUE(QFileInfo::exists(frame2));
  ASSERT_TRUE(dir.rmdir("IMG_8_1.dng"));

  const struct {
    const char* missing;
    std::vector<int> codes;
  } reruns[] = {
      {"IMG_8_1.dng",
       {ProgressStarted, ProgressAlreadyExists, ProgressOutputTo, ProgressDecodingFrame1, ProgressDecodedFrame1,
        ProgressWritingFrame1, ProgressDoneFrame1, ProgressJobComplete}},
      {"IMG_8_2.dng",
       {ProgressStarted, ProgressAlreadyExists, ProgressOutputTo, ProgressDecodingFrame2, ProgressDecodedFrame2,
        ProgressWritingFrame2, ProgressDoneFrame2, ProgressJobComplete}},
  };
  for (const auto& rerun : reruns) {
    SCOPED_TRACE(rerun.missing);
    const QString missing = dir.filePath(rerun.missing);
    const QString present = missing == frame1 ? frame2 : frame1;
    QFile::remove(missing);
    const QByteArray presentSum = checksum(present);
    reports = runBatch({job(1, source, SkipExisting, ExtractBothFrames)}, 1).value(1);
    std::vector<int> codes;
    for (const Report& r : reports) codes.push_back(r.code);
    EXPECT_EQ(codes, rerun.codes);
    EXPECT_EQ(checksum(present), presentSum);
    EXPECT_EQ(contentOf(missing, {source}), std::make_pair(0, missing == frame1 ? 1 : 2));
  }
}
