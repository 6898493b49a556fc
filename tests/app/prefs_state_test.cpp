/*
 * Checks that preferences, the main window's controls and window places survive a round trip
 * through the settings store. The fixture clears the store before and after each test. Most tests
 * build a window, change its controls, close it so it saves, then build a second window and call
 * programInit so it reads the values back. Dialogs are never run modally: runDialog is replaced by
 * a lambda that edits or answers the dialog directly, and chooseFolder by one that returns the
 * temporary folder.
 */
#include "batch/batch_session.h"
#include "batch/twd_settings.h"
#include "twd_analyze_window.h"
#include "twd_filename_part.h"
#include "twd_logger.h"
#include "twd_mainwindow.h"
#include "twd_options_panel.h"
#include "twd_prefs_dialog.h"
#include "twd_scroll_dialog.h"
#include "window_controls.h"
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>

namespace {

class PrefsStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    TWD_Settings().clear();
  }
  void TearDown() override { TWD_Settings().clear(); }

  QTemporaryDir dir;
};

}  // namespace

// setPrefs then getPrefs gives back every field unchanged except threadCount, which the dialog
// clamps to the processor count: 64 on an 8-processor machine comes back as 8.
TEST_F(PrefsStateTest, DialogShowsAndReturnsEveryPreferenceWithTheThreadCountClamped) {
  TWD_prefs prefs;
  prefs.updatesCheckFrequency = 5;
  prefs.dngCompression = 1;
  prefs.subtractBlack = 1;
  prefs.embedStandardProfile = 0;
  prefs.debugLog = 2;
  prefs.threadCount = 64;
  prefs.dngDataMax = 3;
  prefs.standardFontSize = 14;
  TWD_PrefsDialog dialog(nullptr);
  dialog.setPrefs(prefs);
  TWD_prefs back = dialog.getPrefs();
  EXPECT_EQ(back.threadCount, QThread::idealThreadCount());
  // Putting the original value back lets the rest of the struct be compared in one step.
  back.threadCount = 64;
  EXPECT_EQ(back, prefs);
  // A dialog that was never given preferences shows 4 threads, or fewer on machines with fewer
  // processors.
  EXPECT_EQ(TWD_PrefsDialog(nullptr).getPrefs().threadCount, std::min(4, QThread::idealThreadCount()));
  QStringList boxes;
  // The dialog holds exactly these two checkboxes, in this child order.
  for (const QCheckBox* box : dialog.findChildren<QCheckBox*>()) boxes.append(box->text());
  EXPECT_EQ(boxes, QStringList({"Subtract black level", "Embed standard camera profile"}));
}

TEST_F(PrefsStateTest, CancelledPreferencesLeaveTheStoreUntouched) {
  TWD_MainWindow window(false);
  EXPECT_GE(window.preferences().standardFontSize, 7);  // computed from the screen
  // Rejecting stands in for the user pressing Cancel.
  window.runDialog = [](QDialog*) { return int(QDialog::Rejected); };
  window.showPreferences();
  // Neither building the window nor the rejected dialog writes any key.
  EXPECT_TRUE(TWD_Settings().allKeys().isEmpty());
}

TEST_F(PrefsStateTest, TurningTheDebugLogOffHidesAndEmptiesIt) {
  // A DebugLog value of 2 makes the debug log action visible.
  TWD_Settings().setValue("DebugLog", 2);
  TWD_MainWindow window(false);
  ASSERT_TRUE(window.action("DebugLog")->isVisible());
  window.showDebug();
  // The message reaches the window's debug log, so the log has text to be emptied later.
  qDebug("something happened");
  ASSERT_FALSE(window.debugLogWindow()->plainText().isEmpty());

  // Plays the user: turns the log off, sets one thread and accepts.
  window.runDialog = [](QDialog* dialog) {
    auto* prefs = qobject_cast<TWD_PrefsDialog*>(dialog);
    TWD_prefs changed = prefs->getPrefs();
    changed.debugLog = 0;
    changed.threadCount = 1;
    prefs->setPrefs(changed);
    return int(QDialog::Accepted);
  };
  window.showPreferences();
  EXPECT_FALSE(window.action("DebugLog")->isVisible());
  EXPECT_FALSE(window.debugLogWindow()->isVisible());
  EXPECT_TRUE(window.debugLogWindow()->plainText().isEmpty());
  // One thread gives a running limit of min(1, processors minus one): 1 on any machine with two or
  // more processors.
  EXPECT_EQ(twindle_test::workerPool(window.batchSession())->runningLimit(),
            std::min(1, QThread::idealThreadCount() - 1));
  TWD_Settings settings;
  EXPECT_EQ(settings.value("DebugLog").toInt(), 0);
  // After accepting, the store holds eight keys in all, DebugLog among them.
  EXPECT_EQ(settings.allKeys().size(), 8);
}

TEST_F(PrefsStateTest, ControlsAndFoldersComeBackAtTheNextStart) {
  {
    TWD_MainWindow window(false);
    // Returns the temporary folder instead of opening a folder dialog.
    window.chooseFolder = [&](const QString&, const QString&) { return dir.path(); };
    window.folderDropped(dir.path());
    control<QCheckBox>(&window, "recurseBox")->setChecked(true);
    control<QComboBox>(&window, "processingSelector")->setCurrentIndex(1);
    control<QCheckBox>(&window, "skipNotOverexposedBox")->setChecked(true);
    control<QComboBox>(&window, "existingFileSelector")->setCurrentIndex(2);
    control<TWD_FilenamePart>(&window, "namePart1")->setCurrentIndex(7);
    control<TWD_FilenamePart>(&window, "namePart2")->setEditText("trip_");
    control<QSpinBox>(&window, "sequenceBox")->setValue(42);
    control<QComboBox>(&window, "extensionSelector")->setCurrentIndex(1);
    control<QComboBox>(&window, "suffixSelector")->setCurrentIndex(3);
    control<QComboBox>(&window, "outputModeSelector")->setCurrentIndex(1);
    QCoreApplication::processEvents();  // the folder dialog, after the selector
    // Closing is what writes the controls and folders to the store.
    window.close();
  }
  TWD_MainWindow window(false);
  window.programInit();
  EXPECT_EQ(window.inputFolder, dir.path());
  // The output folder came from chooseFolder, called once output mode 1 was chosen.
  EXPECT_EQ(window.optionsPanel()->outputFolder(), dir.path());
  EXPECT_TRUE(control<QCheckBox>(&window, "recurseBox")->isChecked());
  EXPECT_EQ(control<QComboBox>(&window, "processingSelector")->currentIndex(), 1);
  EXPECT_TRUE(control<QCheckBox>(&window, "skipNotOverexposedBox")->isChecked());
  EXPECT_FALSE(control<QCheckBox>(&window, "adjustExifBox")->isChecked());
  EXPECT_EQ(control<QComboBox>(&window, "existingFileSelector")->currentIndex(), 2);
  EXPECT_EQ(control<QComboBox>(&window, "outputModeSelector")->currentIndex(), 1);
  // Output mode 1 enables the folder button and the keep-structure option.
  EXPECT_TRUE(control<QPushButton>(&window, "outputFolderButton")->isEnabled());
  EXPECT_TRUE(control<QCheckBox>(&window, "preserveStructureBox")->isEnabled());
  // The untouched first name part keeps its default index 1.
  EXPECT_EQ(control<TWD_FilenamePart>(&window, "namePart0")->currentIndex(), 1);
  EXPECT_EQ(control<TWD_FilenamePart>(&window, "namePart1")->currentIndex(), 7);
  EXPECT_EQ(control<TWD_FilenamePart>(&window, "namePart2")->currentText(), "trip_");
  EXPECT_EQ(control<QSpinBox>(&window, "sequenceBox")->value(), 42);
  // The sample name joins the restored name parts, the sequence 42 written as 0042, the suffix and
  // the extension.
  EXPECT_EQ(control<QLabel>(&window, "sampleNameLabel")->text(), "DSC01230042trip__A.DNG");
  // Windows that were never opened leave their stored places alone.
  EXPECT_FALSE(TWD_Settings().contains("DebugGeometry"));
  EXPECT_FALSE(TWD_Settings().contains("AnalyzeGeometry"));
}

TEST_F(PrefsStateTest, MergingIsTheThirdProcessingTypeAndComesBack) {
  {
    TWD_MainWindow window(false);
    // The processing selector offers four types; merging is index 2.
    ASSERT_EQ(control<QComboBox>(&window, "processingSelector")->count(), 4);
    EXPECT_EQ(control<QComboBox>(&window, "processingSelector")->itemText(2), "Merge both frames (highlight recovery)");
    EXPECT_TRUE(control<QCheckBox>(&window, "adjustExifBox")->isEnabled());
    control<QComboBox>(&window, "processingSelector")->setCurrentIndex(2);
    // Halving frame 2's exposure time means nothing for a merged DNG.
    EXPECT_FALSE(control<QCheckBox>(&window, "adjustExifBox")->isEnabled());
    window.close();
  }
  // Closing stores the selected index under processingMethod.
  EXPECT_EQ(TWD_Settings().value("processingMethod").toInt(), 2);
  TWD_MainWindow window(false);
  window.programInit();
  EXPECT_EQ(control<QComboBox>(&window, "processingSelector")->currentIndex(), 2);
  EXPECT_FALSE(control<QCheckBox>(&window, "adjustExifBox")->isEnabled());
  // Leaving the merge type enables the EXIF option again.
  control<QComboBox>(&window, "processingSelector")->setCurrentIndex(1);
  EXPECT_TRUE(control<QCheckBox>(&window, "adjustExifBox")->isEnabled());
}

TEST_F(PrefsStateTest, ViewsAreTheFourthProcessingTypeAndComeBack) {
  {
    TWD_MainWindow window(false);
    EXPECT_EQ(control<QComboBox>(&window, "processingSelector")->itemText(3), "Export both views and a disparity map");
    control<QComboBox>(&window, "processingSelector")->setCurrentIndex(3);
    // View A is frame 2 with frame 2's metadata: its exposure time can be halved.
    EXPECT_TRUE(control<QCheckBox>(&window, "adjustExifBox")->isEnabled());
    window.close();
  }
  // The views type is stored as index 3.
  EXPECT_EQ(TWD_Settings().value("processingMethod").toInt(), 3);
  TWD_MainWindow window(false);
  window.programInit();
  EXPECT_EQ(control<QComboBox>(&window, "processingSelector")->currentIndex(), 3);
}

TEST_F(PrefsStateTest, StoredPlaceOffEveryScreenGivesTheDefaultAndOnlyThePositionIsTaken) {
  // 5000, 5000 lies off the offscreen test screen.
  TWD_Settings().setValue("MainWinGeometry", QRect(5000, 5000, 900, 700));
  TWD_Settings().setValue("AnalyzeGeometry", QRect(20, 30, 400, 300));
  TWD_Settings().setValue("DebugGeometry", QRect(20, 30, 90, 300));
  {
    TWD_MainWindow window(false);
    const QSize size = window.size();
    window.programInit();
    EXPECT_EQ(window.pos(), QPoint(50, 10));  // the test screen is less than 1025 pixels high
    // The stored size 900x700 is not applied; the window keeps the size it was built with.
    EXPECT_EQ(window.size(), size);
    // The analysis window takes its stored geometry whole.
    EXPECT_EQ(window.analysisWindow()->geometry(), QRect(20, 30, 400, 300));
    // The stored debug geometry, 90 pixels wide, is not applied as stored.
    EXPECT_NE(window.debugLogWindow()->geometry(), QRect(20, 30, 90, 300));
  }
  // An on-screen position with an oversized size: the position is taken and the size is not.
  TWD_Settings().setValue("MainWinGeometry", QRect(120, 80, 3000, 2000));
  TWD_MainWindow window(false);
  const QSize size = window.size();
  window.programInit();
  EXPECT_EQ(window.geometry().topLeft(), QPoint(120, 80));
  EXPECT_EQ(window.size(), size);
}

TEST_F(PrefsStateTest, SmallestBaseSizeGivesTablesAndTextEditsTwoPointsLess) {
  // 3 is below the smallest base size; setStyle is then called with 7 directly.
  TWD_Settings().setValue("StandardFontSize", 3);
  TWD_MainWindow window(false);
  window.setStyle(7);
  // Widgets get the base size and text edits and tables two points less: 7 pt gives 5 pt.
  EXPECT_TRUE(window.styleSheet().contains("QWidget {font-size: 7pt;}"));
  EXPECT_TRUE(window.styleSheet().contains("QTextEdit {font-size: 5pt;}"));
  EXPECT_TRUE(window.styleSheet().contains("QTableView {font-size: 5pt;"));
}
