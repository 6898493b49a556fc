// Faults while writing: a full disk, an output folder that vanishes during a
// batch, an output folder that is a regular file, a source cut short between
// analysis and conversion. Each ends in a clean progress code with no partial
// DNG, and a DNG already in place is never damaged.
#include "pipeline/detection_state.h"
#include "pipeline/progress_codes.h"
#include "pipeline/twd_processing_controller.h"
#include "pipeline/twd_processing_thread.h"
#include "robustness_fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

namespace {

using namespace robustness;

constexpr int kWaitMs = 120000;

class WriteFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    source = dir.filePath("IMG_0001.CR2");
    ASSERT_TRUE(writeBytes(source, forgeSource(SourceKind::Cr2)));
    out = dir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
  }

  QTemporaryDir dir;
  QString source;
  QString out;
};

// Runs the job in a child process whose files may grow to `maxFileBytes` only:
// writes beyond fail with EFBIG, as on a full disk. The child is a fresh
// program, since a forked copy of this multi-threaded one may inherit locks
// of threads it does not have.
JobReport runWithFileSizeLimit(const QString& source, const QString& out, TWD_ExistingFilePolicy policy,
                               rlim_t maxFileBytes) {
  const QByteArray program(RUN_ONE_JOB), sourceArg = source.toLocal8Bit(), outArg = out.toLocal8Bit(),
                                         policyArg = QByteArray::number(int(policy));
  char* const args[] = {const_cast<char*>(program.constData()), const_cast<char*>(sourceArg.constData()),
                        const_cast<char*>(outArg.constData()), const_cast<char*>(policyArg.constData()), nullptr};
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    // Only calls safe after fork until exec.
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{maxFileBytes, maxFileBytes};
    setrlimit(RLIMIT_FSIZE, &limit);
    execv(args[0], args);
    _exit(127);
  }
  close(pipeFds[1]);
  QByteArray output;
  char buffer[256];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) output.append(buffer, int(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  JobReport report;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return report;
  for (const QByteArray& line : output.split('\n')) {
    if (line.startsWith("finished "))
      report.finished = line.mid(9).toInt();
    else if (!line.isEmpty()) {
      const int tab = line.indexOf('\t');
      report.codes.append(line.left(tab).toInt());
      report.texts.append(QString::fromLocal8Bit(line.mid(tab + 1)));
    }
  }
  return report;
}

}  // namespace

TEST_F(WriteFaultTest, AFullDiskFailsEachFrameCleanlyAndKeepsTheDngsInPlace) {
  const QByteArray oldFrame1("an earlier conversion of frame 1"), oldFrame2("an earlier conversion of frame 2");
  ASSERT_TRUE(writeBytes(out + "/IMG_0001_1.dng", oldFrame1));
  ASSERT_TRUE(writeBytes(out + "/IMG_0001_2.dng", oldFrame2));

  // Overwrite mode: both names are taken, and the new DNGs cannot be written.
  const JobReport report = runWithFileSizeLimit(source, out, OverwriteExisting, 64 * 1024);
  ASSERT_EQ(report.finished, 1);
  EXPECT_EQ(report.codes.count(ProgressCannotWrite), 2);
  EXPECT_FALSE(report.reported(ProgressDoneFrame1));
  EXPECT_FALSE(report.reported(ProgressDoneFrame2));
  EXPECT_EQ(readBytes(out + "/IMG_0001_1.dng"), oldFrame1);
  EXPECT_EQ(readBytes(out + "/IMG_0001_2.dng"), oldFrame2);
  EXPECT_EQ(filesIn(out), QStringList({"IMG_0001_1.dng", "IMG_0001_2.dng"}));
}

TEST_F(WriteFaultTest, AFullDiskLeavesNoFileUnderANewName) {
  const JobReport report = runWithFileSizeLimit(source, out, SkipExisting, 64 * 1024);
  ASSERT_EQ(report.finished, 1);
  EXPECT_EQ(report.codes.count(ProgressCannotWrite), 2);
  EXPECT_TRUE(filesIn(out).isEmpty());

  // The same job with room to write succeeds, so the limit was the cause.
  const JobReport roomy = runWithFileSizeLimit(source, out, SkipExisting, RLIM_INFINITY);
  EXPECT_TRUE(roomy.reported(ProgressJobComplete));
  EXPECT_EQ(filesIn(out), QStringList({"IMG_0001_1.dng", "IMG_0001_2.dng"}));
}

// A write that fails says why, in the system's words.
TEST_F(WriteFaultTest, AFailedWriteReportsTheSystemsReason) {
  const struct {
    QString base;
    rlim_t maxFileBytes;
    const char* reason;
  } cases[] = {
      {"IMG_0001", 64 * 1024, "File too large"},  // the file size limit stands in for a full disk
      {QString(250, 'A'), RLIM_INFINITY, "File name too long"},
  };
  for (const auto& c : cases) {
    const QString named = dir.filePath(c.base + ".CR2");
    if (named != source) {
      ASSERT_TRUE(QFile::copy(source, named));
    }
    const JobReport report = runWithFileSizeLimit(named, out, SkipExisting, c.maxFileBytes);
    ASSERT_EQ(report.finished, 1) << c.reason;
    QStringList failures;
    for (int i = 0; i < report.codes.size(); ++i) {
      if (report.codes.at(i) == ProgressCannotWrite) failures << report.texts.at(i);
    }
    EXPECT_EQ(failures, QStringList({c.base + "_1.dng: " + c.reason, c.base + "_2.dng: " + c.reason}));
    EXPECT_TRUE(filesIn(out).isEmpty()) << c.reason;
  }
}

TEST_F(WriteFaultTest, AnOutputFolderThatIsARegularFileIsABadFolder) {
  const QString notAFolder = dir.filePath("not-a-folder");
  ASSERT_TRUE(writeBytes(notAFolder, QByteArray("keep me")));
  TWD_ProcessingThread worker(0);

  const JobReport plain = runJob(worker, makeJob(1, source, notAFolder));
  EXPECT_EQ(plain.finished, 1);
  EXPECT_TRUE(plain.reported(ProgressBadOutputFolder));
  EXPECT_FALSE(plain.reported(ProgressWritingFrame1));

  // Mirrored subfolders under a root that is a file cannot be created.
  CR2_job_item mirrored = makeJob(2, source, notAFolder + "/sub");
  mirrored.outputRoot = notAFolder;
  mirrored.relativeFolder = "sub";
  const JobReport tree = runJob(worker, mirrored);
  EXPECT_EQ(tree.finished, 1);
  EXPECT_TRUE(tree.reported(ProgressCannotCreate) || tree.reported(ProgressBadOutputFolder));
  EXPECT_FALSE(tree.reported(ProgressWritingFrame1));
  EXPECT_EQ(readBytes(notAFolder), QByteArray("keep me"));
}

TEST_F(WriteFaultTest, AnOutputFolderRemovedDuringABatchEndsEachLaterJobCleanly) {
  constexpr int kJobs = 6;
  CR2_job_list jobs;
  for (int i = 0; i < kJobs; ++i) {
    const QString path = dir.filePath(QString("BATCH_%1.CR2").arg(i));
    ASSERT_TRUE(QFile::copy(source, path));
    jobs.append(makeJob(i, path, out));
  }
  TWD_ProcessingController controller(2, nullptr);
  controller.setRuningThreads(1);
  QHash<int, QVector<int>> codesByJob;
  bool removed = false;
  QObject::connect(&controller, &TWD_ProcessingController::itemProgress, [&](int code, int id, QString) {
    codesByJob[id].append(code);
    // The first finished file takes the folder with it.
    if (code == ProgressJobComplete && !removed) removed = QDir(out).removeRecursively();
  });
  QSignalSpy finished(&controller, &TWD_ProcessingController::processingFinished);
  controller.submitQueue(jobs);
  controller.runQueue();
  ASSERT_TRUE(finished.wait(kWaitMs));
  ASSERT_TRUE(removed);

  ASSERT_EQ(codesByJob.size(), kJobs);
  for (int id = 1; id < kJobs; ++id) {
    const QVector<int>& codes = codesByJob[id];
    // A job that had its name before the folder went fails writing; later ones find no folder.
    EXPECT_TRUE(codes.contains(ProgressBadOutputFolder) || codes.contains(ProgressCannotWrite)) << id;
    EXPECT_FALSE(codes.contains(ProgressDoneFrame1) || codes.contains(ProgressDoneFrame2)) << id;
  }
  // Nothing recreated the folder behind the user's back.
  EXPECT_FALSE(QFileInfo::exists(out));
}

TEST_F(WriteFaultTest, ASourceCutShortAfterAnalysisFailsAsUndecodable) {
  TWD_ProcessingThread worker(0);
  CR2_data_item item;
  item.path = source;
  QSignalSpy analysed(&worker, &TWD_ProcessingThread::metadataProcessed);
  worker.runMetadataOnce(item);
  ASSERT_EQ(analysed.count(), 1);
  ASSERT_EQ(analysed.first().at(1).value<CR2_data_item>().detectState, DetectDualPixel);

  ASSERT_EQ(truncate(source.toLocal8Bit().constData(), 4096), 0);
  const JobReport report = runJob(worker, makeJob(1, source, out));
  EXPECT_EQ(report.finished, 1);
  EXPECT_EQ(report.codes.last(), ProgressCannotDecode);
  EXPECT_TRUE(filesIn(out).isEmpty());
}
