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

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

namespace {

// What one run left behind: the exit code, which is -1 when the program did not exit normally, and
// its standard output and error decoded.
struct Outcome {
  int exitCode = -1;
  QString out;
  QString err;
};

// A program run as an ordinary user: root writes into any folder, read-only or not.
class UnprivilegedProcess : public QProcess {
 protected:
  // Runs in the child before the program starts. When the tests run as root, the child drops its
  // supplementary groups and takes the group and user kNobody, so folder permissions apply to it;
  // if any of these calls fails, the child exits with 126 instead of running the program as root.
  // A child that is not root is left unchanged.
  void setupChildProcess() override {
    if (::geteuid() != 0) return;
    constexpr gid_t kNobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(126);
  }
};

// The report's rows by file name.
QMap<QString, QJsonObject> rowsByName(const QJsonObject& report) {
  // Keys are file names without their folders; a later row with the same name replaces the earlier
  // one in the map.
  QMap<QString, QJsonObject> rows;
  for (const QJsonValue& file : report.value("files").toArray())
    rows.insert(QFileInfo(file.toObject().value("path").toString()).fileName(), file.toObject());
  return rows;
}

class CliRunTest : public ::testing::Test {
 protected:
  // Each test starts with a fresh working folder that already holds in, in/sub and out, plus a
  // separate empty folder for settings.
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    ASSERT_TRUE(config.isValid());
    dir.mkpath("in/sub");
    dir.mkpath("out");
  }

  // XDG_CONFIG_HOME points the program at this test's own empty settings folder, so stored
  // preferences cannot change its defaults. Relative paths in the arguments resolve against tmp,
  // the working folder.
  void startProgram(QProcess& process, const QStringList& arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config.path());
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(tmp.path());
    process.start(TWINDLE_CLI_PROGRAM, arguments);
    ASSERT_TRUE(process.waitForStarted());
  }

  // Splitting on spaces suits lines where no argument holds a space; runs that need such an
  // argument pass a list.
  Outcome run(const QString& line) { return run(line.split(' ', Qt::SkipEmptyParts)); }
  Outcome run(const QStringList& arguments) {
    QProcess process;
    return finish(process, arguments);
  }
  Outcome runUnprivileged(const QStringList& arguments) {
    UnprivilegedProcess process;
    return finish(process, arguments);
  }
  Outcome finish(QProcess& process, const QStringList& arguments) {
    startProgram(process, arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    // A crash or a kill gives -1, which can never be mistaken for the 0, 1 or 2 the tests expect.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
  }

  // Every file under the folder, relative to it, sorted.
  QStringList filesUnder(const QString& folder) const {
    QStringList files;
    // QDir::Hidden includes files whose names start with a dot, so hidden leftovers would show up
    // in the comparisons too.
    QDirIterator it(dir.filePath(folder), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(dir.filePath(folder)).relativeFilePath(it.next());
    files.sort();
    return files;
  }

  QTemporaryDir tmp;
  QTemporaryDir config;
  // dir is built from tmp's path; members are initialised in the order they are declared, so tmp
  // must stay above dir.
  QDir dir{tmp.path()};
};

}  // namespace

TEST_F(CliRunTest, AnalyzeListsEveryFileWithItsState) {
  forged::writeCr3(dir, "in/IMG_0001.CR3");
  forged::writeCr2(dir, "in/sub/IMG_0002.CR2");
  forge::Cr2ForgeOptions single = forged::cr2Options();
  // One frame makes IMG_0003 a file that is not Dual Pixel, and IMG_0002 in in/sub is reached only
  // with --recurse.
  single.frames = 1;
  forged::writeCr2(dir, "in/IMG_0003.CR2", single);

  const Outcome flat = run("analyze in");
  EXPECT_EQ(flat.exitCode, 0) << flat.err.toStdString();
  // Without --recurse only the two files directly inside in are listed, in name order: IMG_0001
  // and then IMG_0003.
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
  // The text file with a raw extension gets the state Error and makes the exit code 1; with
  // --recurse the file in the subfolder comes after the files of in.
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
  // "3 digit" is a single argument, so a list is used; it adds a three-digit number that counts
  // the sources from 1, giving IMG_0001001 and IMG_0002002.
  const QStringList mirrored = {"convert", "--both",   "--recurse", "--mirror", "--output", "out",
                                "--name",  "Filename", "--name",    "3 digit",  "in"};
  const Outcome first = run(mirrored);
  EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
  // Every DNG of a file is listed on its line.
  EXPECT_TRUE(first.out.contains(dir.filePath("in/IMG_0001.CR3") +
                                 ": Done #1: IMG_0001001-1.dng; Done #2: IMG_0001001-2.dng\n"))
      << first.out.toStdString();
  EXPECT_TRUE(first.out.contains(dir.filePath("in/sub/IMG_0002.CR2") +
                                 ": Done #1: IMG_0002002-1.dng; Done #2: IMG_0002002-2.dng\n"));
  // The $ anchors the summary as the last line of the output.
  EXPECT_TRUE(
      first.out.contains(QRegularExpression("\nConversion finished: 2 files processed in [0-9.]+ sec, 4 DNGs "
                                            "written, 0 files skipped, 0 files with errors\n$")))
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
  const QJsonObject skipped = report.value("files").toArray().first().toObject();
  EXPECT_EQ(skipped.value("result").toString(), "IMG_0001001-2.dng already exists");
  EXPECT_EQ(skipped.value("state").toString(), "skipped");
  EXPECT_EQ(skipped.value("reason").toString(), "IMG_0001001-1.dng already exists; IMG_0001001-2.dng already exists");
  EXPECT_FALSE(skipped.value("converted").toBool());
  EXPECT_TRUE(skipped.value("outputs").toArray().isEmpty());
  EXPECT_EQ(filesUnder("out").size(), 4);

  // Beside the source by default.
  EXPECT_EQ(run({"convert", "in/IMG_0001.CR3"}).exitCode, 0);
  EXPECT_TRUE(QFileInfo::exists(dir.filePath("in/IMG_0001-2.dng")));
}

// Names keep everything up to the extension, and sources of one run that the
// pattern gives one name (two cards, a CR2 beside a CR3) each get a DNG: the later
// one in the run's order takes a "-(n)" and says whose name it could not have,
// under every policy and whatever the workers' timing. A re-run treats those
// names as files that existed before it.
TEST_F(CliRunTest, EverySourceOfARunGetsADngOfItsOwn) {
  dir.mkpath("in/a");
  dir.mkpath("in/b");
  forge::Cr3ForgeOptions other = forged::cr3Options();
  other.seed = 9;
  // The frame 2 samples are kept so each DNG can later be matched to its source; seed 9 makes the
  // CR3's samples differ from the CR2's.
  const std::vector<uint16_t> frame2A = forged::writeCr2(dir, "in/a/IMG_0001.CR2").frames.at(1).samples;
  const std::vector<uint16_t> frame2B = forged::writeCr3(dir, "in/b/IMG_0001.CR3", other).frames.at(1).samples;
  // Dots inside a name stay part of it: "2024.06.01_0001" and "IMG_0003.edited" are not cut at
  // their first dot, so these four sources give four different names.
  forged::writeCr2(dir, "in/2024.06.01_0001.CR2");
  forged::writeCr2(dir, "in/2024.06.01_0002.CR2");
  forged::writeCr2(dir, "in/IMG_0003.CR2");
  forged::writeCr2(dir, "in/IMG_0003.edited.CR2");
  // Both IMG_0001 sources map to one name when folders are not mirrored; a/IMG_0001.CR2 comes
  // first in the run and keeps the plain name, and b/IMG_0001.CR3 gets "-(1)".
  const QStringList expected = {"2024.06.01_0001-2.dng", "2024.06.01_0002-2.dng", "IMG_0001-2-(1).dng",
                                "IMG_0001-2.dng",        "IMG_0003-2.dng",        "IMG_0003.edited-2.dng"};
  for (const char* policy : {"skip", "overwrite", "number"}) {
    // Two threads appear twice to give a second chance at different timing; the names must not
    // depend on which worker finishes first.
    for (const char* threads : {"1", "2", "2"}) {
      SCOPED_TRACE(testing::Message() << policy << ", " << threads << " thread(s)");
      // The output is cleared for every round, so each policy starts from nothing and all three
      // must give the same six files.
      QDir(dir.filePath("out")).removeRecursively();
      const Outcome first =
          run({"convert", "--recurse", "--output", "out", "--exists", policy, "--threads", threads, "--json", "in"});
      EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
      EXPECT_EQ(filesUnder("out"), expected);
      const QMap<QString, QJsonObject> rows = rowsByName(QJsonDocument::fromJson(first.out.toUtf8()).object());
      EXPECT_EQ(rows.value("IMG_0001.CR3").value("state").toString(), "converted");
      // The reason names the source that holds the plain name by its path relative to in.
      EXPECT_EQ(rows.value("IMG_0001.CR3").value("reason").toString(),
                "IMG_0001-2-(1).dng: name taken by a/IMG_0001.CR2");
      EXPECT_EQ(rows.value("IMG_0001.CR2").value("reason").toString(), "");
      // Each DNG holds its own source's frame 2.
      EXPECT_TRUE(twindle_test::readDng(dir.filePath("out/IMG_0001-2.dng").toStdString()).rawSamples == frame2A);
      EXPECT_TRUE(twindle_test::readDng(dir.filePath("out/IMG_0001-2-(1).dng").toStdString()).rawSamples == frame2B);
    }
  }

  // This run uses the default skip policy on a filled folder; the "-(1)" name counts as an
  // existing file, so b's source is skipped rather than numbered again.
  const Outcome text = run("convert --recurse --output out in");
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_TRUE(text.out.contains(dir.filePath("in/b/IMG_0001.CR3") + ": IMG_0001-2-(1).dng already exists\n"))
      << text.out.toStdString();
  EXPECT_EQ(filesUnder("out"), expected);
  // With overwrite the "-(1)" file is written again, and the note about the taken name follows the
  // Done message.
  const Outcome overwritten = run("convert --recurse --exists overwrite --output out in");
  EXPECT_TRUE(
      overwritten.out.contains(dir.filePath("in/b/IMG_0001.CR3") +
                               ": Done #2: IMG_0001-2-(1).dng; IMG_0001-2-(1).dng: name taken by a/IMG_0001.CR2\n"))
      << overwritten.out.toStdString();
  EXPECT_EQ(filesUnder("out"), expected);
}

TEST_F(CliRunTest, MergeWritesOneHighlightRecoveryDngPerSource) {
  forge::Cr3ForgeOptions options = forged::cr3Options();
  options.scene = forge::FrameScene::Highlights;
  forged::writeCr3(dir, "in/IMG_0001.CR3", options);
  // --suffix 1 gives the "_HR" ending to the merged DNG, and one source counts as one DNG written.
  const Outcome merged = run("convert --merge --suffix 1 --output out in");
  EXPECT_EQ(merged.exitCode, 0) << merged.err.toStdString();
  EXPECT_TRUE(merged.out.contains(dir.filePath("in/IMG_0001.CR3") + ": Done merged: IMG_0001_HR.dng\n"))
      << merged.out.toStdString();
  EXPECT_TRUE(
      merged.out.contains(QRegularExpression("\nConversion finished: 1 file processed in [0-9.]+ sec, 1 DNG "
                                             "written, 0 files skipped, 0 files with errors\n$")))
      << merged.out.toStdString();
  // The report lists the merged DNG among the file's outputs.
  QFile::remove(dir.filePath("out/IMG_0001_HR.dng"));
  const Outcome json = run("convert --merge --suffix 1 --output out --json in");
  const QJsonObject row = rowsByName(QJsonDocument::fromJson(json.out.toUtf8()).object()).value("IMG_0001.CR3");
  EXPECT_EQ(row.value("state").toString(), "converted");
  EXPECT_EQ(row.value("outputs").toArray(), QJsonArray({dir.filePath("out/IMG_0001_HR.dng")}));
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
  // "result" holds only the last message, the VA view, while "outputs" lists all five files
  // written.
  EXPECT_EQ(file.value("result").toString(), "Done views: IMG_0002_VA.dng");
  const QStringList written = {"IMG_0002_VA.dng", "IMG_0002_VB.dng", "IMG_0002_confidence.tif",
                               "IMG_0002_disparity.png", "IMG_0002_disparity.tif"};
  EXPECT_EQ(filesUnder("out"), written);
  QStringList listed;
  for (const QJsonValue& output : file.value("outputs").toArray()) listed << QFileInfo(output.toString()).fileName();
  listed.sort();
  EXPECT_EQ(listed, written);
  // "written" counts the two DNGs only; the map files have a count of their own.
  EXPECT_EQ(report.value("written").toInt(), 2);  // DNG files
  EXPECT_EQ(report.value("mapFilesWritten").toInt(), 3);

  // The text names every file written, the map's files too, and counts them.
  const QString source = dir.filePath("in/IMG_0002.CR2");
  // With overwrite all five files are written again; the text gives view B, then the three map
  // files, then VA last.
  const Outcome text = run("convert --views --suffix 1 --exists overwrite --output out in");
  EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
  EXPECT_TRUE(text.out.contains(source + ": Done view B: IMG_0002_VB.dng; Wrote IMG_0002_disparity.tif; Wrote "
                                         "IMG_0002_confidence.tif; Wrote IMG_0002_disparity.png; Done views: "
                                         "IMG_0002_VA.dng\n"))
      << text.out.toStdString();
  EXPECT_TRUE(text.out.contains(", 2 DNGs and 3 map files written, 0 files skipped, ")) << text.out.toStdString();
  // A re-run that finds the views in place writes the map's files alone, and says so.
  for (const char* map : {"IMG_0002_confidence.tif", "IMG_0002_disparity.png", "IMG_0002_disparity.tif"})
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("out/") + map)));
  // Under the default skip policy both views are already there, so only the three removed map
  // files are written and the summary counts 0 DNGs.
  const Outcome mapsOnly = run("convert --views --suffix 1 --output out in");
  EXPECT_EQ(mapsOnly.exitCode, 0) << mapsOnly.err.toStdString();
  EXPECT_TRUE(mapsOnly.out.contains(source + ": IMG_0002_VA.dng already exists; IMG_0002_VB.dng already exists; "
                                             "Wrote IMG_0002_disparity.tif; Wrote IMG_0002_confidence.tif; Wrote "
                                             "IMG_0002_disparity.png\n"))
      << mapsOnly.out.toStdString();
  EXPECT_TRUE(mapsOnly.out.contains(
      QRegularExpression("\nConversion finished: 1 file processed in [0-9.]+ sec, 0 DNGs and 3 map files written, 0 "
                         "files skipped, 0 files with errors\n$")))
      << mapsOnly.out.toStdString();
  EXPECT_EQ(filesUnder("out"), written);

  // Without --suffix the views end in "-VA" and "-VB", and --no-disparity writes no map files, so
  // no "-disparity" file appears next to the older "_disparity" ones.
  const Outcome viewsOnly = run("convert --views --no-disparity --exists overwrite --output out in");
  EXPECT_EQ(viewsOnly.exitCode, 0) << viewsOnly.err.toStdString();
  EXPECT_TRUE(viewsOnly.out.contains(": Done view B: IMG_0002-VB.dng; Done views: IMG_0002-VA.dng\n"))
      << viewsOnly.out.toStdString();
  EXPECT_TRUE(QFileInfo::exists(dir.filePath("out/IMG_0002-VB.dng")));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("out/IMG_0002-disparity.tif")));
}

TEST_F(CliRunTest, UsageErrorsAndMissingPaths) {
  for (const char* line :
       {"convert --bogus in", "convert --mirror in", "convert --output /dev/null/out in", "frobnicate",
        "convert --views --both in", "convert --merge --views in", "convert --no-disparity in"}) {
    // Each bad line must exit with status 2, print nothing to standard output and begin its error
    // with the program name; an output under /dev/null cannot be made a folder and also ends this
    // way.
    const Outcome r = run(QString::fromLatin1(line));
    EXPECT_EQ(r.exitCode, 2) << line;
    EXPECT_TRUE(r.err.startsWith("twindle-cli: ")) << line << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << line;
  }
  const Outcome help = run("--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.contains("twindle-cli convert [options] PATH..."));
  // A missing path gives 1, the status of a failed run, not 2, the status of a usage error.
  const Outcome missing = run("convert in/none.CR3");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(missing.err.contains("in/none.CR3: no such file or folder")) << missing.err.toStdString();
}

// A Canon raw file that is cut short or whose frame headers are damaged fails with
// its reason; a sound file with one frame is not a Dual Pixel file, no failure.
TEST_F(CliRunTest, DamagedCanonFilesFailWithTheirReason) {
  std::vector<uint8_t> bytes;
  // buildCr2 returns the layout so bytes can be damaged at known frame offsets.
  const forge::Cr2ForgeResult layout = forge::buildCr2(forged::cr2Options(), bytes);
  const QByteArray sound(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
  QByteArray noMarker = sound;
  // Frame 1 stays intact, so the reported error names frame 2 alone.
  noMarker[int(layout.rawFrames.at(1).offset) + 1] = 0;  // the start marker's second byte
  // Frame 1's lossless-JPEG header claims 65535 lines: more than its bytes can code.
  QByteArray tallFrame1 = sound;
  // In a JPEG frame header the line count is the 16-bit value 5 bytes past the FF C3 marker (2
  // bytes of marker, 2 of length, 1 of precision); setting both of its bytes to FF gives 65535.
  const int lineCount = sound.indexOf(QByteArray("\xFF\xC3", 2), int(layout.rawFrames.at(0).offset)) + 5;
  tallFrame1[lineCount] = tallFrame1[lineCount + 1] = char(0xFF);
  // cut.CR2 ends 4096 bytes into frame 1, so no frame is whole.
  for (const auto& file : {std::make_pair("in/cut.CR2", sound.left(int(layout.rawFrames.at(0).offset) + 4096)),
                           std::make_pair("in/frame2.CR2", noMarker), std::make_pair("in/frame1.CR2", tallFrame1)}) {
    QFile out(dir.filePath(file.first));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file.second);
  }
  forge::Cr2ForgeOptions single = forged::cr2Options();
  single.frames = 1;
  forged::writeCr2(dir, "in/single.CR2", single);

  // Each damaged file gets an Error row with its own reason, and any error makes the exit code 1;
  // the one-frame file is listed with its camera model as not Dual Pixel.
  const Outcome analysis = run("analyze in");
  EXPECT_EQ(analysis.exitCode, 1);
  EXPECT_TRUE(analysis.out.contains(QRegularExpression("Error \\(file is truncated\\) +.*/in/cut.CR2\n")))
      << analysis.out.toStdString();
  EXPECT_TRUE(analysis.out.contains(QRegularExpression("Error \\(frame 2 is damaged\\) +.*/in/frame2.CR2\n")));
  EXPECT_TRUE(analysis.out.contains(QRegularExpression("Error \\(frame 1 is damaged\\) +.*/in/frame1.CR2\n")));
  EXPECT_TRUE(analysis.out.contains(QRegularExpression("Not DualPixelRaw +Canon EOS 5D Mark IV.*/in/single.CR2\n")));

  // In the report the one-frame file is "not converted" rather than "error", so only the three
  // damaged files count toward errors.
  const Outcome conversion = run("convert --json in");
  EXPECT_EQ(conversion.exitCode, 1);
  const QJsonObject report = QJsonDocument::fromJson(conversion.out.toUtf8()).object();
  const QMap<QString, QJsonObject> rows = rowsByName(report);
  const struct {
    const char* name;
    const char* state;
    const char* reason;
  } cases[] = {
      {"cut.CR2", "error", "file is truncated"},
      {"frame2.CR2", "error", "frame 2 is damaged"},
      {"frame1.CR2", "error", "frame 1 is damaged"},
      {"single.CR2", "not converted", "Not DualPixelRaw"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rows.value(c.name).value("state").toString(), c.state) << c.name;
    EXPECT_EQ(rows.value(c.name).value("reason").toString(), c.reason) << c.name;
  }
  EXPECT_EQ(report.value("errors").toInt(), 3);
}

// Per file the state, the reason and every DNG written; totals that match the rows
// and the exit status, whether one, two or three files are converted at once.
TEST_F(CliRunTest, ReportsTellEachFilesStateReasonAndOutputs) {
  forged::writeCr2(dir, "in/A.CR2");
  forged::writeCr3(dir, "in/B.CR3");
  std::vector<uint8_t> bytes;
  const forge::Cr2ForgeResult layout = forge::buildCr2(forged::cr2Options(), bytes);
  const QByteArray sound(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
  QByteArray noise(4096, 0);
  // A fixed formula gives the same bytes on every run, with no raw file structure in them.
  for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + 13) % 251);
  for (const auto& file :
       {std::make_pair("in/empty.CR2", QByteArray()),
        std::make_pair("in/photo.CR2", QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF") + QByteArray(300, 'j')),
        std::make_pair("in/noise.CR3", noise),
        std::make_pair("in/cut.CR2", sound.left(int(layout.rawFrames.at(1).offset) + 4096))}) {
    QFile out(dir.filePath(file.first));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file.second);
  }
  const struct {
    const char* name;
    const char* state;
    const char* reason;
  } expected[] = {
      {"A.CR2", "converted", ""},
      {"B.CR3", "converted", ""},
      {"cut.CR2", "error", "Could not decode cut.CR2: file is truncated; cut-2.dng not written: file is truncated"},
      {"empty.CR2", "error", "file is empty"},
      {"photo.CR2", "error", "JPEG picture, not a raw file"},
      {"noise.CR3", "error", "Unsupported file format or not RAW file"},
  };

  for (const char* threads : {"1", "2", "3"}) {
    SCOPED_TRACE(threads);
    // Each thread count writes into its own folder, so no earlier round leaves files to skip.
    const QString out = QStringLiteral("out%1").arg(threads);
    const Outcome json = run({"convert", "--both", "--json", "--threads", threads, "--output", out, "in"});
    EXPECT_EQ(json.exitCode, 1);
    const QJsonObject report = QJsonDocument::fromJson(json.out.toUtf8()).object();
    const QMap<QString, QJsonObject> rows = rowsByName(report);
    ASSERT_EQ(rows.size(), 6);
    for (const auto& c : expected) {
      const QJsonObject row = rows.value(c.name);
      EXPECT_EQ(row.value("state").toString(), c.state) << c.name;
      EXPECT_EQ(row.value("reason").toString(), c.reason) << c.name;
      // "converted" is true exactly for the rows whose state is "converted".
      EXPECT_EQ(row.value("converted").toBool(), QString(c.state) == "converted") << c.name;
    }
    for (const char* name : {"A.CR2", "B.CR3"}) {
      const QString base = QFileInfo(name).baseName();
      EXPECT_EQ(rows.value(name).value("outputs").toArray(),
                QJsonArray({dir.filePath(QStringLiteral("%1/%2-1.dng").arg(out, base)),
                            dir.filePath(QStringLiteral("%1/%2-2.dng").arg(out, base))}))
          << name;
    }
    // Totals are sums over the rows; every DNG listed exists.
    int written = 0;
    int errors = 0;
    for (const QJsonObject& row : rows) {
      errors += row.value("state").toString() == "error" ? 1 : 0;
      for (const QJsonValue& path : row.value("outputs").toArray()) {
        EXPECT_TRUE(QFileInfo::exists(path.toString())) << path.toString().toStdString();
        ++written;
      }
    }
    // Six rows exist but 3 files count as processed; "written" and "errors" must equal the sums
    // over the rows.
    EXPECT_EQ(report.value("processed").toInt(), 3);
    EXPECT_EQ(report.value("written").toInt(), written);
    EXPECT_EQ(report.value("skipped").toInt(), 0);
    EXPECT_EQ(report.value("errors").toInt(), errors);
    EXPECT_EQ(errors, 4);
    // "written" equals the number of files in the folder, so no DNG is left there that a row does
    // not list.
    EXPECT_EQ(written, int(filesUnder(out).size()));

    // The text says the same, and lists both DNGs of a file.
    const Outcome text =
        run({"convert", "--both", "--exists", "overwrite", "--threads", threads, "--output", out, "in"});
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_TRUE(text.out.contains(dir.filePath("in/A.CR2") + ": Done #1: A-1.dng; Done #2: A-2.dng\n"))
        << text.out.toStdString();
    EXPECT_TRUE(text.out.contains(dir.filePath("in/empty.CR2") + ": Error (file is empty), not converted\n"));
    const QRegularExpression summary(QStringLiteral("\nConversion finished: 3 files processed in [0-9.]+ sec, %1 DNGs "
                                                    "written, 0 files skipped, 4 files with errors\n$")
                                         .arg(written));
    EXPECT_TRUE(text.out.contains(summary)) << text.out.toStdString();
  }
}

// Nothing can be written beside sources in a read-only folder: an error, not a skip.
TEST_F(CliRunTest, AReadOnlySourceFolderIsAnError) {
  forged::writeCr2(dir, "in/IMG_1.CR2");
  // tmp is opened to 0755 so the unprivileged child can enter it, and in becomes 0555: readable
  // but not writable.
  ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 0755), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath("in")).constData(), 0555), 0);
  const Outcome json = runUnprivileged({"convert", "--json", "in"});
  // Permissions are restored before any assertion can end the test early, so the temporary folder
  // can still be removed.
  const Outcome text = runUnprivileged({"convert", "in"});
  ::chmod(QFile::encodeName(dir.filePath("in")).constData(), 0755);

  EXPECT_EQ(json.exitCode, 1) << json.err.toStdString();
  const QJsonObject report = QJsonDocument::fromJson(json.out.toUtf8()).object();
  const QJsonObject row = rowsByName(report).value("IMG_1.CR2");
  EXPECT_EQ(row.value("state").toString(), "error");
  // The reason names the folder and the system's error text; the file counts as an error and not
  // as skipped.
  EXPECT_EQ(row.value("reason").toString(), "Bad output folder " + dir.filePath("in") + ": Permission denied");
  EXPECT_EQ(report.value("errors").toInt(), 1);
  EXPECT_EQ(report.value("skipped").toInt(), 0);
  EXPECT_EQ(text.exitCode, 1);
  EXPECT_TRUE(text.out.contains(", 0 files skipped, 1 file with errors\n")) << text.out.toStdString();
  // Only the source remains, so no partial or hidden file was left in in.
  EXPECT_EQ(filesUnder("in"), QStringList({"IMG_1.CR2"}));
}

// A file where a mirrored folder belongs is named in the failure.
TEST_F(CliRunTest, AMirroredFolderBlockedByAFileNamesIt) {
  dir.mkpath("in/a");
  forged::writeCr2(dir, "in/a/IMG_1.CR2");
  // A plain file named out/a takes the place that the mirrored folder for in/a needs.
  QFile blocker(dir.filePath("out/a"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const Outcome r = run("convert --recurse --mirror --output out in");
  // The run still ends with status 1, the failure given on the source's own line.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.out.contains(dir.filePath("in/a/IMG_1.CR2") + ": Could not create " + dir.filePath("out/a") +
                             ": not a folder\n"))
      << r.out.toStdString();
}

// A file whose name is not valid UTF-8 is found and converted, its DNGs keeping the
// name's bytes; a broken link is reported, not passed over.
TEST_F(CliRunTest, NamesThatAreNotUtf8AndBrokenLinks) {
  forged::writeCr2(dir, "in/IMG_1.CR2");
  const QByteArray in = QFile::encodeName(dir.filePath("in"));
  const QByteArray name("bad\xFF\xFEname");
  // ::rename and ::symlink take byte strings, so the name is set byte for byte, including bytes
  // that are not valid UTF-8.
  ASSERT_EQ(::rename(in + "/IMG_1.CR2", in + "/" + name + ".CR2"), 0);
  ASSERT_EQ(::symlink("nowhere.CR2", in + "/dangling.CR2"), 0);

  const Outcome analysis = run("analyze in");
  EXPECT_EQ(analysis.exitCode, 1);
  const QStringList rows = analysis.out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(rows.size(), 2) << analysis.out.toStdString();
  EXPECT_TRUE(rows[0].startsWith("DualPixel RAW")) << rows[0].toStdString();
  // The name is decoded with the local 8-bit codec, the same one used to read the output.
  EXPECT_TRUE(rows[0].endsWith(QString::fromLocal8Bit(in + "/" + name + ".CR2")));
  EXPECT_TRUE(rows[1].startsWith("Error (broken symbolic link)")) << rows[1].toStdString();

  const Outcome conversion = run("convert --both --output out in");
  EXPECT_EQ(conversion.exitCode, 1);
  EXPECT_TRUE(
      conversion.out.contains(dir.filePath("in/dangling.CR2") + ": Error (broken symbolic link), not converted"))
      << conversion.out.toStdString();
  const QByteArray out = QFile::encodeName(dir.filePath("out"));
  // access checks the exact bytes, so both DNG names must keep the source's bytes.
  for (const char* frame : {"-1.dng", "-2.dng"}) EXPECT_EQ(::access(out + "/" + name + frame, F_OK), 0) << frame;
}

// Control characters of a name reach the terminal escaped, so a name can neither
// colour it nor ring its bell; the JSON report, the files written and ordinary
// non-ASCII names keep them as they are.
TEST_F(CliRunTest, ControlCharactersOfNamesAreShownEscaped) {
  const QString name = QStringLiteral("bad\x1b[31mRED\x07");
  // The name holds an escape sequence and a bell; shown is its expected printed form, each control
  // character written as \x and two hex digits.
  const QString shown = QStringLiteral("bad\\x1b[31mRED\\x07");
  forged::writeCr3(dir, "in/" + name + ".CR3");
  forged::writeCr3(dir, QStringLiteral("in/Öl.CR3"));
  auto rawControls = [](const Outcome& r) {
    // Matches any control character except newline (0x0a), which the output needs between its
    // lines.
    return (r.out + r.err).contains(QRegularExpression(QStringLiteral("[\\x00-\\x09\\x0b-\\x1f\\x7f]")));
  };

  const Outcome analysis = run("analyze in");
  EXPECT_EQ(analysis.exitCode, 0) << analysis.err.toStdString();
  EXPECT_TRUE(analysis.out.contains(dir.filePath("in/" + shown + ".CR3\n"))) << analysis.out.toStdString();
  EXPECT_TRUE(analysis.out.contains(dir.filePath(QStringLiteral("in/Öl.CR3\n"))));
  EXPECT_FALSE(rawControls(analysis));

  const Outcome text = run("convert --output out in");
  EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
  EXPECT_TRUE(text.out.contains(dir.filePath("in/" + shown + ".CR3") + ": Done #2: " + shown + "-2.dng\n"))
      << text.out.toStdString();
  EXPECT_TRUE(text.out.contains(QStringLiteral(": Done #2: Öl-2.dng\n")));
  EXPECT_FALSE(rawControls(text));
  // On disk the file names keep the raw control characters.
  EXPECT_EQ(filesUnder("out"), QStringList({name + "-2.dng", QStringLiteral("Öl-2.dng")}));

  const Outcome json = run("convert --exists overwrite --output out --json in");
  // The JSON report keeps the raw name, so its row is found under the unescaped file name.
  EXPECT_TRUE(rowsByName(QJsonDocument::fromJson(json.out.toUtf8()).object()).contains(name + ".CR3"))
      << json.out.toStdString();

  // A missing path given on the command line is also escaped in the error message.
  const Outcome missing = run({"convert", "in/gone\x1b[2J.CR3"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(missing.err.contains("in/gone\\x1b[2J.CR3: no such file or folder")) << missing.err.toStdString();
  EXPECT_FALSE(rawControls(missing));
}

// Interrupted runs stop starting files and leave only complete DNGs.
TEST_F(CliRunTest, InterruptLeavesNoPartialDng) {
  for (int i = 0; i < 5; ++i)
    forged::writeCr3(dir, QStringLiteral("in/IMG_%1.CR3").arg(i), forged::cr3Options(3200, 2000));
  for (const int interrupts : {1, 2}) {
    SCOPED_TRACE(interrupts);
    // Only the files are removed; the out folder itself stays for the next run.
    for (const QString& name : filesUnder("out")) QFile::remove(dir.filePath("out/" + name));
    QProcess process;
    // With one thread at most one file is in work at a time, and --both gives two DNGs per file,
    // so all five files would leave ten; fewer must remain.
    startProgram(process, {"convert", "--both", "--threads", "1", "--output", "out", "in"});
    // Waits for the first DNG so that the interrupt arrives after work has begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !filesUnder("out").isEmpty(); }, 60000));
    // A single SIGINT must never abandon the file in work (checked at the end), while a second one
    // may; either way the run exits with 130, the usual 128 plus signal number 2.
    for (int s = 0; s < interrupts; ++s) ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 130);
    const QStringList written = filesUnder("out");
    EXPECT_LT(written.size(), 10);
    for (const QString& name : written) {
      ASSERT_TRUE(name.endsWith(".dng")) << name.toStdString();
      // Every file left must be a DNG that readDng parses without throwing.
      EXPECT_NO_THROW(twindle_test::readDng(dir.filePath("out/" + name).toStdString())) << name.toStdString();
    }
    // The summary counts the files never started; one worker started one file,
    // which a second Ctrl-C may have abandoned before it ended.
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    // The optional group covers a file stopped after its first DNG as well as one stopped before
    // writing any.
    const bool abandoned = out.contains(QRegularExpression("/IMG_[0-9].CR3: (Done #1: IMG_[0-9]-1.dng; )?Abandoned\n"));
    // With five files and one in work: when it was abandoned, "0 files" are processed and the tail
    // reads "1 file abandoned, 4"; otherwise the started file counts as processed and four were
    // never started.
    const QRegularExpression summary(
        QStringLiteral("\nConversion stopped: %1 processed in [0-9.]+ sec, %2 DNGs? written, 0 files skipped, 0 files "
                       "with errors, %3 files not started\n$")
            .arg(abandoned ? "0 files" : "1 file", QString::number(written.size()),
                 abandoned ? "1 file abandoned, 4" : "4"));
    EXPECT_TRUE(out.contains(summary)) << out.toStdString();
    // A file left with one of its DNGs was abandoned, and says so.
    if (written.size() == 1) {
      EXPECT_TRUE(out.contains(QRegularExpression(": Done #1: IMG_[0-9]-1.dng; Abandoned\n"))) << out.toStdString();
    }
    if (interrupts == 1) {
      EXPECT_FALSE(abandoned) << out.toStdString();
    }
  }
}
