/*
 * Tests TWD_App's handling of paths given at launch or in QFileOpenEvent requests, and its
 * reporting of the OS version. StartupPathsTest builds a temporary folder holding two subfolders
 * and two empty raw files. FileOpenTest adds a replaceable clock so that each request arrives at a
 * chosen millisecond. The cases show that a readable folder wins over files, that missing paths
 * are listed as refused, that requests within two seconds of the previous one are dropped, and
 * that after initialisation requests go straight to the main window.
 */
#include "os_version.h"
#include "twd_app.h"
#include "twd_mainwindow.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileOpenEvent>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

class StartupPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("shoot1"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("shoot2"));
    for (const char* name : {"IMG_1.CR2", "IMG_2.CR3"}) {
      QFile file(dir.filePath(name));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
  }
  // The startup lists are static on TWD_App, so they must be reset between tests.
  void TearDown() override { TWD_App::clearStartupItems(); }

  QString path(const char* name) const { return dir.filePath(name); }

  QTemporaryDir dir;
};

}  // namespace

TEST_F(StartupPathsTest, FirstReadableFolderOrElseAllReadableFilesBecomeTheInput) {
  // Each case replaces the whole startup state. A -psn_ argument is neither kept nor refused; the
  // first existing folder wins and no files are kept; otherwise every existing file is kept and
  // each missing path is refused.
  const struct {
    const char* given;
    QStringList paths;
    QString folder;
    QStringList files;
    QStringList refused;
  } cases[] = {
      {"two folders", {path("shoot1"), path("shoot2")}, path("shoot1"), {}, {}},
      {"folder and files", {path("IMG_1.CR2"), path("shoot2"), path("IMG_2.CR3")}, path("shoot2"), {}, {}},
      {"files only", {path("IMG_1.CR2"), path("IMG_2.CR3")}, {}, {path("IMG_1.CR2"), path("IMG_2.CR3")}, {}},
      {"missing path and a file", {path("gone.CR2"), path("IMG_2.CR3")}, {}, {path("IMG_2.CR3")}, {path("gone.CR2")}},
      {"missing folder only", {path("gone")}, {}, {}, {path("gone")}},
      {"launch serial number", {"-psn_0_1234567", path("shoot1")}, path("shoot1"), {}, {}},
      {"nothing", {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    TWD_App::takeStartupPaths(c.paths);
    EXPECT_EQ(TWD_App::startupFolder(), c.folder) << c.given;
    EXPECT_EQ(TWD_App::startupFiles(), c.files) << c.given;
    EXPECT_EQ(TWD_App::refusedStartupPaths(), c.refused) << c.given;
    // hasStartupItems is true exactly when a folder or at least one file remains.
    EXPECT_EQ(hasStartupItems(), !c.folder.isEmpty() || !c.files.isEmpty()) << c.given;
  }
}

namespace {

class FileOpenTest : public StartupPathsTest {
 protected:
  void SetUp() override {
    StartupPathsTest::SetUp();
    // Requests read their time from this fixture's now instead of the system clock.
    app()->setClock([this] { return now; });
  }
  void TearDown() override {
    // The TWD_App instance outlives every test, so the real clock comes back and any main window a
    // test attached is detached.
    app()->setClock(&QDateTime::currentMSecsSinceEpoch);
    app()->mainWindow = nullptr;
    StartupPathsTest::TearDown();
  }

  static TWD_App* app() { return TWD_App::instance(); }

  // Every test starts well after the previous one's requests.
  void openAt(qint64 msAfterStart, const QString& file) {
    now = start + msAfterStart;
    QFileOpenEvent event(file);
    EXPECT_TRUE(QCoreApplication::sendEvent(app(), &event));
  }

  static qint64 nextStart() {
    static qint64 base = 1700000000000;
    base += 1000000;
    return base;
  }

  // Fixed when the fixture is built; openAt offsets count from it.
  const qint64 start = nextStart();
  qint64 now = 0;
};

}  // namespace

TEST_F(FileOpenTest, BurstOfFileRequestsKeepsOnlyThoseTwoSecondsAfterTheLast) {
  const QString files[] = {path("IMG_1.CR2"), path("IMG_2.CR3"), path("a.CR2"), path("b.CR2")};
  openAt(0, files[0]);
  openAt(500, files[1]);
  // Each gap is measured from the last request, kept or dropped: 500 is 500 ms after 0, and 2000
  // is 1500 ms after 500, so both are dropped, while 4500 is 2500 ms after 2000 and is kept.
  openAt(2000, files[2]);
  openAt(4500, files[3]);
  EXPECT_EQ(TWD_App::startupFiles(), QStringList({files[0], files[3]}));
}

TEST_F(FileOpenTest, RequestTwoSecondsAfterTheLastOfABurstIsStillIgnored) {
  openAt(0, path("IMG_1.CR2"));
  openAt(1000, path("IMG_2.CR3"));
  // 3000 is exactly 2000 ms after 1000, and that boundary still drops it.
  openAt(3000, path("a.CR2"));
  EXPECT_EQ(TWD_App::startupFiles(), QStringList({path("IMG_1.CR2")}));
}

TEST_F(FileOpenTest, FolderRequestShutsOutFilesButOnlyAnEarlierFolderShutsOutAFolder) {
  openAt(0, path("shoot1"));
  openAt(1500, path("IMG_1.CR2"));
  EXPECT_EQ(TWD_App::startupFolder(), path("shoot1"));
  EXPECT_TRUE(TWD_App::startupFiles().isEmpty());

  // 1800 is only 300 ms after the previous request, so shoot1 stays; at 5000 the gap is wide
  // enough for shoot2 to replace it.
  openAt(1800, path("shoot2"));
  EXPECT_EQ(TWD_App::startupFolder(), path("shoot1"));
  openAt(5000, path("shoot2"));
  EXPECT_EQ(TWD_App::startupFolder(), path("shoot2"));
}

TEST_F(FileOpenTest, AfterInitialisationRequestsGoStraightToTheWindow) {
  TWD_MainWindow window(false);
  // initDone 1 makes the app forward requests to the window's inputFolder and inputFiles instead
  // of the startup lists.
  window.initDone = 1;
  app()->mainWindow = &window;

  openAt(0, path("shoot1"));
  EXPECT_EQ(window.inputFolder, path("shoot1"));
  // 2500 ms after the folder request, so the file request is outside the two-second window.
  openAt(2500, path("IMG_1.CR2"));
  EXPECT_EQ(window.inputFiles, QStringList({path("IMG_1.CR2")}));
  EXPECT_FALSE(hasStartupItems());
}

TEST_F(FileOpenTest, BeforeInitialisationAFolderRequestWinsOverFiles) {
  TWD_MainWindow window(false);
  app()->mainWindow = &window;
  openAt(0, path("shoot2"));
  openAt(2500, path("IMG_1.CR2"));
  // Before initialisation the file request is stored beside the earlier folder; programInit then
  // takes the folder and drops the files.
  ASSERT_EQ(TWD_App::startupFiles(), QStringList({path("IMG_1.CR2")}));

  window.programInit();
  EXPECT_EQ(window.inputFolder, path("shoot2"));
  EXPECT_TRUE(window.inputFiles.isEmpty());
  EXPECT_FALSE(hasStartupItems());
  EXPECT_EQ(window.initDone, 1);
}

TEST(OsVersion, VersionTextGivesThreeNumbersWithMissingPartsZero) {
  const struct {
    const char* text;
    QList<int> numbers;
  } cases[] = {
      {"6.1.0-18-amd64", {6, 1, 0}},
      {"5.15.133.1-microsoft-standard-WSL2", {5, 15, 133}},
      {"4.19", {4, 19, 0}},
      {"11", {11, 0, 0}},
      {"", {0, 0, 0}},
      {"unknown", {0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(versionTriple(QString::fromLatin1(c.text)), c.numbers) << c.text;
}

TEST(OsVersion, ReportedAsVersionDotArchitecture) {
  ASSERT_EQ(TWD_App::osVersionNumbers().size(), 3);
#if defined(Q_PROCESSOR_X86_64)
  EXPECT_EQ(TWD_App::osArch(), "x64");
#endif
  // osVersion must be exactly three numbers joined by dots, then a dot and osArch.
  const QRegularExpression form(
      QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.%1$").arg(QRegularExpression::escape(TWD_App::osArch())));
  EXPECT_TRUE(form.match(TWD_App::osVersion()).hasMatch()) << TWD_App::osVersion().toStdString();
}
