// Whole runs of the built twindle-cli over forged files, with a settings store of
// their own: what it prints, what it writes and its exit status.

#include "dng_check.h"
#include "forged_files.h"
#include "qt_printers.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

struct Outcome {
  int exitCode = -1;
  QString out;
  QString err;
};

class CliRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    ASSERT_TRUE(config.isValid());
    dir.mkpath("in/sub");
    dir.mkpath("out");
  }

  void startProgram(QProcess& process, const QStringList& arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config.path());
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(tmp.path());
    process.start(TWINDLE_CLI_PROGRAM, arguments);
    ASSERT_TRUE(process.waitForStarted());
  }

  Outcome run(const QString& line) { return run(line.split(' ', Qt::SkipEmptyParts)); }
  Outcome run(const QStringList& arguments) {
    QProcess process;
    startProgram(process, arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
  }

  // Every file under the folder, relative to it, sorted.
  QStringList filesUnder(const QString& folder) const {
    QStringList files;
    QDirIterator it(dir.filePath(folder), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(dir.filePath(folder)).relativeFilePath(it.next());
    files.sort();
    return files;
  }

  QTemporaryDir tmp;
  QTemporaryDir config;
  QDir dir{tmp.path()};
};

}  // namespace

TEST_F(CliRunTest, AnalyzeListsEveryFileWithItsState) {
  forged::writeCr3(dir, "in/IMG_0001.CR3");
  forged::writeCr2(dir, "in/sub/IMG_0002.CR2");
  forge::Cr2ForgeOptions single = forged::cr2Options();
  single.frames = 1;
  forged::writeCr2(dir, "in/IMG_0003.CR2", single);

  const Outcome flat = run("analyze in");
  EXPECT_EQ(flat.exitCode, 0) << flat.err.toStdString();
  const QStringList rows = flat.out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(rows.size(), 2) << flat.out.toStdString();
  EXPECT_TRUE(rows[0].startsWith("DualPixel RAW     Canon EOS R5 (3120450012)")) << rows[0].toStdString();
  EXPECT_TRUE(rows[0].contains("2023-05-01 10:20:30"));
  EXPECT_TRUE(rows[0].endsWith(dir.filePath("in/IMG_0001.CR3")));
  EXPECT_TRUE(rows[1].startsWith("Not DualPixelRaw")) << rows[1].toStdString();

  QFile text(dir.filePath("in/notes.cr3"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not a raw file");
  text.close();
  const Outcome json = run("analyze --recurse --json in");
  EXPECT_EQ(json.exitCode, 1);  // the unreadable file failed
  const QJsonArray files = QJsonDocument::fromJson(json.out.toUtf8()).object().value("files").toArray();
  QStringList states;
  for (const QJsonValue& file : files) states << file.toObject().value("status").toString();
  EXPECT_EQ(states, QStringList({"DualPixel RAW", "Not DualPixelRaw", "Error", "DualPixel RAW"}));
}

TEST_F(CliRunTest, ConvertMirrorsFoldersNumbersFilesAndCountsResults) {
  forged::writeCr3(dir, "in/IMG_0001.CR3");
  forged::writeCr2(dir, "in/sub/IMG_0002.CR2");
  const QStringList mirrored = {"convert", "--both",   "--recurse", "--mirror", "--output", "out",
                                "--name",  "Filename", "--name",    "3 digit",  "in"};
  const Outcome first = run(mirrored);
  EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
  EXPECT_TRUE(first.out.contains(dir.filePath("in/IMG_0001.CR3") + ": Done #2: IMG_0001001-2.dng\n"))
      << first.out.toStdString();
  EXPECT_TRUE(first.out.contains(dir.filePath("in/sub/IMG_0002.CR2") + ": Done #2: IMG_0002002-2.dng\n"));
  EXPECT_TRUE(first.out.contains(
      QRegularExpression("\nConversion finished: 2 files processed in [0-9.]+ sec, 4 written, 0 skipped, 0 errors\n$")))
      << first.out.toStdString();
  EXPECT_EQ(filesUnder("out"),
            QStringList({"IMG_0001001-1.dng", "IMG_0001001-2.dng", "sub/IMG_0002002-1.dng", "sub/IMG_0002002-2.dng"}));
  const twindle_test::DngFile dng = twindle_test::readDng(dir.filePath("out/sub/IMG_0002002-2.dng").toStdString());
  EXPECT_EQ(dng.rawWidth, 1280u);

  // The default policy skips what exists; with the same start the names repeat.
  const Outcome again = run(mirrored + QStringList({"--json"}));
  EXPECT_EQ(again.exitCode, 0);
  const QJsonObject report = QJsonDocument::fromJson(again.out.toUtf8()).object();
  EXPECT_EQ(report.value("processed").toInt(), 2);
  EXPECT_EQ(report.value("skipped").toInt(), 2);
  EXPECT_EQ(report.value("written").toInt(), 0);
  EXPECT_EQ(report.value("files").toArray().first().toObject().value("result").toString(),
            "IMG_0001001-1.dng already exists");
  EXPECT_EQ(filesUnder("out").size(), 4);

  // Beside the source by default.
  EXPECT_EQ(run({"convert", "in/IMG_0001.CR3"}).exitCode, 0);
  EXPECT_TRUE(QFileInfo::exists(dir.filePath("in/IMG_0001-2.dng")));
}

TEST_F(CliRunTest, MergeWritesOneHighlightRecoveryDngPerSource) {
  forge::Cr3ForgeOptions options = forged::cr3Options();
  options.scene = forge::FrameScene::Highlights;
  forged::writeCr3(dir, "in/IMG_0001.CR3", options);
  const Outcome merged = run("convert --merge --suffix 1 --output out in");
  EXPECT_EQ(merged.exitCode, 0) << merged.err.toStdString();
  EXPECT_TRUE(merged.out.contains(dir.filePath("in/IMG_0001.CR3") + ": Done merged: IMG_0001_HR.dng\n"))
      << merged.out.toStdString();
  EXPECT_TRUE(merged.out.contains(
      QRegularExpression("\nConversion finished: 1 file processed in [0-9.]+ sec, 1 written, 0 skipped, 0 errors\n$")))
      << merged.out.toStdString();
  EXPECT_EQ(filesUnder("out"), QStringList({"IMG_0001_HR.dng"}));
  const twindle_test::DngFile dng = twindle_test::readDng(dir.filePath("out/IMG_0001_HR.dng").toStdString());
  EXPECT_EQ(dng.raw().at(50717).unsignedValue(), 65535u);  // WhiteLevel of the merged range
}

TEST_F(CliRunTest, ViewsWriteTwoDngsAndTheMapsAndTheReportListsThemAll) {
  forge::Cr2ForgeOptions options = forged::cr2Options(1280, 720);
  options.scene = forge::FrameScene::Parallax;
  forged::writeCr2(dir, "in/IMG_0002.CR2", options);
  const Outcome views = run("convert --views --suffix 1 --json --output out in");
  EXPECT_EQ(views.exitCode, 0) << views.err.toStdString();
  const QJsonObject report = QJsonDocument::fromJson(views.out.toUtf8()).object();
  const QJsonObject file = report.value("files").toArray().first().toObject();
  EXPECT_EQ(file.value("result").toString(), "Done views: IMG_0002_VA.dng");
  const QStringList written = {"IMG_0002_VA.dng", "IMG_0002_VB.dng", "IMG_0002_confidence.tif",
                               "IMG_0002_disparity.png", "IMG_0002_disparity.tif"};
  EXPECT_EQ(filesUnder("out"), written);
  QStringList listed;
  for (const QJsonValue& output : file.value("outputs").toArray()) listed << QFileInfo(output.toString()).fileName();
  listed.sort();
  EXPECT_EQ(listed, written);
  EXPECT_EQ(report.value("written").toInt(), 2);  // DNG files

  const Outcome viewsOnly = run("convert --views --no-disparity --exists overwrite --output out in");
  EXPECT_EQ(viewsOnly.exitCode, 0) << viewsOnly.err.toStdString();
  EXPECT_TRUE(viewsOnly.out.contains(": Done views: IMG_0002-VA.dng\n")) << viewsOnly.out.toStdString();
  EXPECT_TRUE(QFileInfo::exists(dir.filePath("out/IMG_0002-VB.dng")));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("out/IMG_0002-disparity.tif")));
}

TEST_F(CliRunTest, UsageErrorsAndMissingPaths) {
  for (const char* line : {"convert --bogus in", "convert --mirror in", "convert --output nowhere in", "frobnicate",
                           "convert --views --both in", "convert --merge --views in", "convert --no-disparity in"}) {
    const Outcome r = run(QString::fromLatin1(line));
    EXPECT_EQ(r.exitCode, 2) << line;
    EXPECT_TRUE(r.err.startsWith("twindle-cli: ")) << line << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << line;
  }
  const Outcome help = run("--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.contains("twindle-cli convert [options] PATH..."));
  const Outcome missing = run("convert in/none.CR3");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(missing.err.contains("in/none.CR3: no such file or folder")) << missing.err.toStdString();
}

// Interrupted runs stop starting files and leave only complete DNGs.
TEST_F(CliRunTest, InterruptLeavesNoPartialDng) {
  for (int i = 0; i < 5; ++i)
    forged::writeCr3(dir, QStringLiteral("in/IMG_%1.CR3").arg(i), forged::cr3Options(3200, 2000));
  for (const int interrupts : {1, 2}) {
    SCOPED_TRACE(interrupts);
    for (const QString& name : filesUnder("out")) QFile::remove(dir.filePath("out/" + name));
    QProcess process;
    startProgram(process, {"convert", "--both", "--threads", "1", "--output", "out", "in"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !filesUnder("out").isEmpty(); }, 60000));
    for (int s = 0; s < interrupts; ++s) ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 130);
    const QStringList written = filesUnder("out");
    EXPECT_LT(written.size(), 10);
    for (const QString& name : written) {
      ASSERT_TRUE(name.endsWith(".dng")) << name.toStdString();
      EXPECT_NO_THROW(twindle_test::readDng(dir.filePath("out/" + name).toStdString())) << name.toStdString();
    }
  }
}
