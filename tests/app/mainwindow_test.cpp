/*
 * Drives the main window through start-up, input choice, saving and restoring the input folder,
 * palette detection and quitting, checking only what the window shows or stores. The fixture wipes
 * the settings store before and after each test and clears the application's startup items at the
 * end, so a thread count, stored folder or startup path set by one test never reaches the next.
 * Tests that post a start event build the window with true and wait on initDone; the rest build it
 * with false and call programInit themselves.
 */
#include "batch/batch_session.h"
#include "batch/twd_settings.h"
#include "twd_app.h"
#include "twd_events.h"
#include "twd_mainwindow.h"
#include "twd_splash.h"
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPalette>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    TWD_Settings().clear();
  }
  void TearDown() override {
    // Tests that call takeStartupPaths leave items behind; clearing them here keeps the next test
    // from opening them.
    TWD_App::clearStartupItems();
    TWD_Settings().clear();
  }

  // A real, empty folder that can be used as input; it is removed with the fixture.
  QTemporaryDir dir;
};

}  // namespace

// The pool always has one worker per processor; only its running limit follows ThreadCount, kept
// between 1 and processors minus one. With 8 processors, 64 gives min(64, 7) = 7 and 1 gives 1; on
// a single processor min gives 0 and max lifts it to 1.
TEST_F(MainWindowTest, ControllerHasAWorkerPerProcessorAndTheThreadCountLimit) {
  const int processors = QThread::idealThreadCount();
  for (int threadCount : {1, 4, 64}) {
    TWD_Settings().setValue("ThreadCount", threadCount);
    // Each value gets a fresh window, built after the setting is written.
    TWD_MainWindow window(false);
    EXPECT_EQ(window.windowTitle(), "Twindle");
    const TWD_ProcessingController* pool = twindle_test::workerPool(window.batchSession());
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->workerCount(), processors);
    EXPECT_EQ(pool->runningLimit(), std::max(1, std::min(threadCount, processors - 1))) << threadCount;
  }
}

TEST_F(MainWindowTest, StartEventInitialisesWithTheStartupFolder) {
  TWD_App::takeStartupPaths({dir.path()});
  TWD_MainWindow window(true);
  window.show();
  // The event is posted, not sent, so it is handled only once the event loop runs; that is why
  // initDone is still 0 on the next line.
  QCoreApplication::postEvent(&window, new TWD_StartEvent);
  EXPECT_EQ(window.initDone, 0);

  // qWaitFor keeps the event loop turning for up to 30 seconds while it polls.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.initDone == 1; }, 30000));
  EXPECT_EQ(window.inputFolder, dir.path());
  EXPECT_FALSE(hasStartupItems());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.splash->isVisible(); }, 30000));
}

// A folder argument that does not exist is said in the status bar; the others
// are taken as usual.
TEST_F(MainWindowTest, MissingFolderArgumentIsNamedInTheStatusBar) {
  // A path inside the temporary folder that is never created.
  const QString gone = QDir(dir.path()).filePath("no such shoot");
  // Two cases: the missing path alone, and the missing path followed by an existing folder.
  for (const QStringList& given : {QStringList{gone}, QStringList{gone, dir.path()}}) {
    TWD_App::takeStartupPaths(given);
    TWD_MainWindow window(false);
    window.programInit();
    EXPECT_EQ(window.statusBar()->currentMessage(),
              "Not opened, no readable folder or file: " + QDir::toNativeSeparators(gone));
    // With only the missing path there is no input folder; with both, the existing one is taken.
    EXPECT_EQ(window.inputFolder, given.size() > 1 ? dir.path() : QString());
    EXPECT_TRUE(TWD_App::refusedStartupPaths().isEmpty());
  }
}

// Three windows in a row share the settings store: the first saves the folder on close, the second
// reopens it and then drops files, the third shows the folder is still stored.
TEST_F(MainWindowTest, ClosingSavesTheInputFolderForTheNextStart) {
  {
    TWD_MainWindow window(false);
    window.show();
    window.folderDropped(dir.path());
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
  }
  {
    TWD_MainWindow window(false);
    window.programInit();
    EXPECT_EQ(window.inputFolder, dir.path());
    // A run whose input was a list of files leaves the stored folder alone.
    window.filesDropped({dir.filePath("IMG_1.CR2")});
    EXPECT_TRUE(window.close());
  }
  TWD_MainWindow window(false);
  window.programInit();
  EXPECT_EQ(window.inputFolder, dir.path());
}

// The stored path points into the temporary folder but was never created.
TEST_F(MainWindowTest, StoredInputFolderThatNoLongerExistsIsIgnored) {
  TWD_Settings().setValue("InputFolder", dir.filePath("removed"));
  TWD_MainWindow window(false);
  window.programInit();
  EXPECT_TRUE(window.inputFolder.isEmpty());
}

TEST_F(MainWindowTest, FolderAndFileInputsReplaceEachOther) {
  TWD_MainWindow window(false);
  window.folderDropped(dir.path());
  // Dropping files clears the folder input.
  window.filesDropped({"/a/IMG_1.CR2", "/a/IMG_2.CR2"});
  EXPECT_TRUE(window.inputFolder.isEmpty());
  EXPECT_EQ(window.inputFiles.size(), 2);

  // Empty drops of either kind are ignored, so the two files stay.
  window.filesDropped({});
  window.folderDropped(QString());
  EXPECT_EQ(window.inputFiles.size(), 2);

  window.folderDropped(dir.path());
  EXPECT_EQ(window.inputFolder, dir.path());
  EXPECT_TRUE(window.inputFiles.isEmpty());
}

TEST_F(MainWindowTest, DarkPaletteHasAWindowDarkerThanItsText) {
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(40, 40, 40));
  dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  QPalette light;
  light.setColor(QPalette::Window, QColor(240, 240, 240));
  light.setColor(QPalette::WindowText, Qt::black);
  EXPECT_TRUE(TWD_MainWindow::paletteIsDark(dark));
  EXPECT_FALSE(TWD_MainWindow::paletteIsDark(light));

  TWD_MainWindow window(false);
  // paletteChanged updates the window's own dark flag, which the static paletteIsDark check
  // decides from a given palette.
  window.paletteChanged(dark);
  EXPECT_TRUE(window.isDarkPalette());
  window.paletteChanged(light);
  EXPECT_FALSE(window.isDarkPalette());
}

TEST_F(MainWindowTest, QuittingClosesTheLastWindowAndEndsTheEventLoop) {
  TWD_MainWindow window(true);
  // Registered as the application's main window for the test and reset at the end, so later tests
  // never see a destroyed window.
  TWD_App::instance()->mainWindow = &window;
  window.show();
  QCoreApplication::postEvent(&window, new TWD_StartEvent);
  QTimer quitOnceInitialised;
  // Polls every 10 ms and asks to close only after initialisation has finished.
  QObject::connect(&quitOnceInitialised, &QTimer::timeout, &window, [&] {
    if (window.initDone == 1) window.closeProgram();
  });
  quitOnceInitialised.start(10);
  QTimer safety;
  safety.setSingleShot(true);
  // If closing never ends the loop, this ends it with 1 after 30 seconds, so a hang fails the test
  // instead of blocking it.
  QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  safety.start(30000);

  // exec returns 0 only when the loop ended through the window closing, not through the safety
  // timer.
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_EQ(window.initDone, 1);
  EXPECT_FALSE(window.isVisible());
  TWD_App::instance()->mainWindow = nullptr;
}
