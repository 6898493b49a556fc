/*
 * Exercises how a TWD_ProcessingThread chooses the output path for a source's DNG names: the
 * folder it writes into, the existing-file policy, numbering, and the claims that keep sources of
 * one batch apart. Each test builds a job with job(), sets folders on it, and calls claim() or
 * make(). Those helpers run claimOutputNames and return relative paths plus the itemProgress
 * reports raised during the call. The worker and the fixture share one TWD_OutputClaims, so a name
 * claimed by one call stays taken for later calls until the test calls clear() or release().
 */
#include "pipeline/twd_processing_thread.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

class OutputFilenameTest : public ::testing::Test {
 protected:
  // Every helper builds paths under dir, so a temporary folder that could not be made stops the
  // test before any file is touched.
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }

  // Creates an empty file at a path relative to dir, making its parent folders first, and returns
  // the absolute path.
  QString touch(const QString& relative) {
    const QString path = dir.filePath(relative);
    // Making the parent first lets callers name files in folders that do not exist yet, such as
    // out/x/y.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // EXPECT rather than ASSERT because gtest's ASSERT cannot be used in a function that returns a
    // value; a failed open is recorded and the path is still returned.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return path;
  }

  // Id 6 is the second field of every expected report; with no targetFolder set, the output goes
  // beside the source in in/.
  CR2_job_item job(TWD_ExistingFilePolicy policy) {
    CR2_job_item j;
    j.id = 6;
    j.options.existingFile = policy;
    j.sourcePath = dir.filePath("in/IMG_0001.CR2");
    return j;
  }

  // Claims the names for one source and returns the paths it got ("taken" for a
  // name it may not write), with the reports made.
  QStringList claim(const CR2_job_item& j, const QStringList& names, QList<QVariantList>* reports) {
    // The spy is made before claimOutputNames so every itemProgress of the claim is caught, and it
    // dies on return so one call's reports never reach the next.
    QSignalSpy spy(&worker, &TWD_ProcessingThread::itemProgress);
    QStringList paths;
    for (const TWD_OutputName& name : worker.claimOutputNames(j, names)) {
      // A result marked both as replacing a file and as refused would contradict itself, so every
      // result is checked for it.
      EXPECT_FALSE(name.replaces && name.taken);
      // Paths relative to dir keep expected values short, e.g. dir/in/X_1.dng becomes
      // "in/X_1.dng".
      paths << (name.taken ? QStringLiteral("taken") : QDir(dir.path()).relativeFilePath(name.path));
    }
    reports->clear();
    // args.mid(1) drops the first signal argument, so each report is the rest, e.g. {16, 6,
    // "A_2.dng"}.
    for (const QVariantList& args : spy) reports->append(args.mid(1));
    return paths;
  }
  // The same for a single name: its path, or empty when it may not be written.
  QString make(const CR2_job_item& j, const QString& name, QList<QVariantList>* reports) {
    const QStringList paths = claim(j, {name}, reports);
    // No result and a refused name both come back as an empty QString, so tests check isEmpty()
    // for either.
    return paths.isEmpty() || paths.first() == "taken" ? QString() : dir.filePath(paths.first());
  }

  QTemporaryDir dir;
  // Declared before worker, so it is destroyed after the worker that points at it.
  TWD_OutputClaims claims;
  // Given the address of claims, so the test can reset and release the same claims the worker
  // consults.
  TWD_ProcessingThread worker{2, nullptr, &claims};
};

}  // namespace

// With no targetFolder the name lands beside the source in in/; with one it lands in that folder;
// neither raises a report.
TEST_F(OutputFilenameTest, FolderIsTheTargetOrTheSourceFolder) {
  QDir().mkpath(dir.filePath("in"));
  QDir().mkpath(dir.filePath("out"));
  QList<QVariantList> reports;
  EXPECT_EQ(make(job(SkipExisting), "IMG_0001_2.dng", &reports), dir.filePath("in/IMG_0001_2.dng"));
  EXPECT_TRUE(reports.isEmpty());

  CR2_job_item j = job(SkipExisting);
  j.targetFolder = dir.filePath("out");
  EXPECT_EQ(make(j, "IMG_0001_2.dng", &reports), dir.filePath("out/IMG_0001_2.dng"));
  EXPECT_TRUE(reports.isEmpty());
}

// Each bad target gives an empty path and one report of the target, ": " and a reason, e.g.
// dir/missing: No such file or directory.
TEST_F(OutputFilenameTest, BadFolderOrNameIsReportedAndWritesNothing) {
  touch("in/IMG_0001.CR2");
  const QString aFile = touch("out-is-a-file");
  const struct {
    QString target;
    QString name;
    QString reason;
  } cases[] = {
      {dir.filePath("missing"), "IMG_0001_2.dng", "No such file or directory"},
      {aFile, "IMG_0001_2.dng", "not a folder"},
      {dir.filePath("in"), "a.dn", "no file name"},
  };
  for (const auto& c : cases) {
    // OverwriteExisting is used so the refusal cannot come from the existing-file policy.
    CR2_job_item j = job(OverwriteExisting);
    j.targetFolder = c.target;
    QList<QVariantList> reports;
    EXPECT_TRUE(make(j, c.name, &reports).isEmpty()) << c.target.toStdString();
    EXPECT_EQ(reports, QList<QVariantList>({{13, 6, c.target + ": " + c.reason}})) << c.target.toStdString();
  }
}

TEST_F(OutputFilenameTest, ExistingFilePolicies) {
  touch("in/A_2.dng");
  touch("in/IMG_1.x.dng");
  QList<QVariantList> reports;
  // Skip refuses a name already on disk and reports code 16 with the bare file name; the
  // progress-code table counts 16 as skipped.
  EXPECT_TRUE(make(job(SkipExisting), "A_2.dng", &reports).isEmpty());
  EXPECT_EQ(reports, QList<QVariantList>({{16, 6, "A_2.dng"}}));

  // Overwrite returns the same path and reports code 12, whose message reads "Overwriting" and the
  // name.
  EXPECT_EQ(make(job(OverwriteExisting), "A_2.dng", &reports), dir.filePath("in/A_2.dng"));
  EXPECT_EQ(reports, QList<QVariantList>({{12, 6, "A_2.dng"}}));

  // Numbering puts -(n) before the suffix, so A_2.dng becomes A_2-(1).dng, with no report.
  EXPECT_EQ(make(job(NumberExisting), "A_2.dng", &reports), dir.filePath("in/A_2-(1).dng"));
  EXPECT_TRUE(reports.isEmpty());
  // Only the last dot starts the suffix, so IMG_1.x.dng becomes IMG_1.x-(1).dng.
  EXPECT_EQ(make(job(NumberExisting), "IMG_1.x.dng", &reports), dir.filePath("in/IMG_1.x-(1).dng"));

  // Numbers claimed by the calls above would count as taken, so the claims are cleared before
  // numbering is probed on disk alone.
  claims.clear();
  for (int n = 1; n <= 8; ++n) touch(QStringLiteral("in/A_2-(%1).dng").arg(n));
  // With A_2-(1) to A_2-(8) on disk the first free number is 9.
  EXPECT_EQ(make(job(NumberExisting), "A_2.dng", &reports), dir.filePath("in/A_2-(9).dng"));
  claims.clear();
  touch("in/A_2-(9).dng");
  // Once -(1) to -(9) exist, numbering refuses and reports code 17, which the progress-code table
  // counts as an error.
  EXPECT_TRUE(make(job(NumberExisting), "A_2.dng", &reports).isEmpty());
  EXPECT_EQ(reports, QList<QVariantList>({{17, 6, "A_2.dng"}}));
}

// Two sources of one batch that map to the same names, with some of the names on
// disk before the batch: the first source claims, the second gets what is left.
// Skip and overwrite decide each output on its own; numbering moves a pair together.
TEST_F(OutputFilenameTest, TwoSourcesOfOneBatchNeverShareAName) {
  // Both names belong to one source and are claimed in a single call, the way one source's outputs
  // are claimed.
  const QStringList pair = {"X_1.dng", "X_2.dng"};
  const struct {
    const char* policyName;
    TWD_ExistingFilePolicy policy;
    QStringList onDisk;
    QStringList first;
    QList<QVariantList> firstReports;
    QStringList second;
    QList<QVariantList> secondReports;
  } cases[] = {
      {"skip", SkipExisting, {}, {"in/X_1.dng", "in/X_2.dng"}, {}, {}, {{16, 6, "X_1.dng"}, {16, 6, "X_2.dng"}}},
      {"skip, frame 1 on disk",
       SkipExisting,
       {"X_1.dng"},
       {"taken", "in/X_2.dng"},
       {{16, 6, "X_1.dng"}},
       {},
       {{16, 6, "X_1.dng"}, {16, 6, "X_2.dng"}}},
      {"number", NumberExisting, {}, {"in/X_1.dng", "in/X_2.dng"}, {}, {"in/X_1-(1).dng", "in/X_2-(1).dng"}, {}},
      {"number, frame 2 on disk",
       NumberExisting,
       {"X_2.dng"},
       {"in/X_1-(1).dng", "in/X_2-(1).dng"},
       {},
       {"in/X_1-(2).dng", "in/X_2-(2).dng"},
       {}},
      {"overwrite",
       OverwriteExisting,
       {},
       {"in/X_1.dng", "in/X_2.dng"},
       {},
       {},
       {{16, 6, "X_1.dng"}, {16, 6, "X_2.dng"}}},
      {"overwrite, frame 1 on disk",
       OverwriteExisting,
       {"X_1.dng"},
       {"in/X_1.dng", "in/X_2.dng"},
       {{12, 6, "X_1.dng"}},
       {},
       {{16, 6, "X_1.dng"}, {16, 6, "X_2.dng"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.policyName);
    // Each case starts from an empty in/ and empty claims, so files and claims of the previous
    // case do not leak in.
    QDir(dir.filePath("in")).removeRecursively();
    QDir().mkpath(dir.filePath("in"));
    for (const QString& name : c.onDisk) touch("in/" + name);
    claims.clear();
    QList<QVariantList> reports;
    // The first claim sees only the files on disk. With number and X_2.dng on disk, it moves both
    // names to -(1) even though X_1.dng is free.
    EXPECT_EQ(claim(job(c.policy), pair, &reports), c.first);
    EXPECT_EQ(reports, c.firstReports);
    // The second claim also sees the first's claims: under numbering it moves to -(2). Under skip
    // and overwrite alike it reports 16 for each claimed name, since a claimed name is never
    // overwritten within a batch.
    EXPECT_EQ(claim(job(c.policy), pair, &reports), c.second);
    EXPECT_EQ(reports, c.secondReports);
  }
}

// A name given back (its DNG was not written) is free again within the batch; a
// name written in a batch is overwritten only by a later batch.
TEST_F(OutputFilenameTest, ReleasedAndClearedClaims) {
  QDir().mkpath(dir.filePath("in"));
  QList<QVariantList> reports;
  const QString path = make(job(OverwriteExisting), "X_2.dng", &reports);
  ASSERT_EQ(path, dir.filePath("in/X_2.dng"));
  // After release the name is free again, and with nothing on disk even a skip job gets the same
  // path.
  claims.release(path);
  EXPECT_EQ(make(job(SkipExisting), "X_2.dng", &reports), path);
  touch("in/X_2.dng");
  // The file now exists and the name is claimed again, so even overwrite refuses with 16.
  EXPECT_TRUE(make(job(OverwriteExisting), "X_2.dng", &reports).isEmpty());
  EXPECT_EQ(reports, QList<QVariantList>({{16, 6, "X_2.dng"}}));
  // clear() starts a new batch: the existing file is now overwritten and reported with 12.
  claims.clear();
  EXPECT_EQ(make(job(OverwriteExisting), "X_2.dng", &reports), path);
  EXPECT_EQ(reports, QList<QVariantList>({{12, 6, "X_2.dng"}}));
}

// One worker serves batch after batch: a subfolder created for one output folder
// must not send a later batch's files there.
TEST_F(OutputFilenameTest, MirroredFoldersAreCreatedUnderTheirOwnOutputFolder) {
  // Two roots with the same relative folder a/b, each used twice with claims cleared between, as
  // successive batches on one worker.
  for (const char* root : {"out1", "out2"}) {
    QDir().mkpath(dir.filePath(root));
    CR2_job_item j = job(SkipExisting);
    j.outputRoot = dir.filePath(root);
    j.relativeFolder = QStringLiteral("a/b");
    j.targetFolder = QDir(j.outputRoot).absoluteFilePath(j.relativeFolder);
    QList<QVariantList> reports;
    for (int repeat = 0; repeat < 2; ++repeat) {
      claims.clear();
      // The path must fall under the current root's a/b; the second pass shows a folder already
      // made is reused without a report.
      EXPECT_EQ(make(j, "IMG_0001_2.dng", &reports), dir.filePath(QStringLiteral("%1/a/b/IMG_0001_2.dng").arg(root)));
      EXPECT_TRUE(reports.isEmpty());
    }
    // The claim itself created the mirrored folder.
    EXPECT_TRUE(QFileInfo(j.targetFolder).isDir());
  }

  // A mirrored folder removed between batches is made again.
  ASSERT_TRUE(QDir(dir.filePath("out1/a")).removeRecursively());
  CR2_job_item again = job(SkipExisting);
  again.outputRoot = dir.filePath("out1");
  again.relativeFolder = QStringLiteral("a/b");
  again.targetFolder = dir.filePath("out1/a/b");
  QList<QVariantList> reports;
  EXPECT_EQ(make(again, "IMG_0001_2.dng", &reports), dir.filePath("out1/a/b/IMG_0001_2.dng"));

  // noRoot keeps the relative folder but names a root that does not exist.
  CR2_job_item noRoot = again;
  noRoot.outputRoot = dir.filePath("gone");
  noRoot.targetFolder = dir.filePath("gone/a/b");
  EXPECT_TRUE(make(noRoot, "IMG_0001_2.dng", &reports).isEmpty());
  // The report names the missing root, not the full target, with code 18, which the progress-code
  // table counts as an error.
  EXPECT_EQ(reports, QList<QVariantList>({{18, 6, dir.filePath("gone") + ": No such file or directory"}}));
  // Nothing is created when the root is missing, so folders are made only beneath an existing
  // output root.
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("gone")));
}

// A file where a mirrored folder belongs is named itself, not the output folder above it.
TEST_F(OutputFilenameTest, AMirroredFolderBlockedByAFileNamesThatFile) {
  QDir().mkpath(dir.filePath("out"));
  const struct {
    const char* blocker;
    const char* relativeFolder;
  } cases[] = {{"out/a", "a"}, {"out/a", "a/b"}, {"out/x/y", "x/y/z"}};
  for (const auto& c : cases) {
    const QString blocker = touch(QString::fromLatin1(c.blocker));
    CR2_job_item j = job(SkipExisting);
    j.outputRoot = dir.filePath("out");
    j.relativeFolder = QString::fromLatin1(c.relativeFolder);
    j.targetFolder = QDir(j.outputRoot).absoluteFilePath(j.relativeFolder);
    QList<QVariantList> reports;
    EXPECT_TRUE(make(j, "IMG_0001_2.dng", &reports).isEmpty()) << c.relativeFolder;
    // The report names the blocking file itself, e.g. out/a for relative folder a/b, rather than
    // the target or the root.
    EXPECT_EQ(reports, QList<QVariantList>({{18, 6, blocker + ": not a folder"}})) << c.relativeFolder;
    // Removing the blocker lets the next case build its own blocker, which may sit at the same
    // path.
    ASSERT_TRUE(QFile::remove(blocker));
  }
}
