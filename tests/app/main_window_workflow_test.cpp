/*
 * Drives TWD_MainWindow the way a user and its workers would: simulated drops, clicks on controls
 * found by object name, and signals emitted from the worker pool and the analysis window, with
 * events processed so queued deliveries land before the checks. The fixture replaces the warning
 * box and the folder dialog with lambdas that record their titles and texts. Settings are cleared
 * before the window is built and after it is destroyed, so no stored preference carries over
 * between tests. Tests that start real analyses wait for the batch session to go idle before they
 * end.
 */
#include "batch/batch_session.h"
#include "batch/twd_settings.h"
#include "elided_label.h"
#include "pipeline/detection_state.h"
#include "twd_analyze_window.h"
#include "twd_app.h"
#include "twd_file_filter.h"
#include "twd_filename_part.h"
#include "twd_files_list.h"
#include "twd_mainwindow.h"
#include "twd_message_dialog.h"
#include "twd_options_panel.h"
#include "window_controls.h"
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <vector>

namespace {

class WorkflowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    TWD_Settings().clear();
    window.reset(new TWD_MainWindow(false));
    window->showWarning = [this](const QString& title, const QString& text) { warnings.append({title, text}); };
    // The folder dialog answers with whatever chosenFolder holds at the moment it opens, so a test
    // sets chosenFolder before it triggers the dialog.
    window->chooseFolder = [this](const QString& title, const QString&) {
      folderDialogs.append(title);
      return chosenFolder;
    };
  }
  void TearDown() override {
    window.reset();
    TWD_Settings().clear();
  }

  QString touch(const QString& name) {
    const QString path = dir.filePath(name);
    // Parent folders are made first, so names such as "shoot/A.CR2" work; the file stays empty,
    // which a later test notes analyses as an empty-file error.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return path;
  }

  void drop(const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    // Qt hands a drop only to the widget that accepted the drag's entry.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &enter);
    // Asserted so the test stops here rather than checking state after a drop that never reached
    // the window.
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &event);
  }

  // The window's worker pool, where the tests stand in for the workers.
  TWD_ProcessingController* pool() const { return twindle_test::workerPool(window->batchSession()); }

  // A worker's report as the window receives it: through the session, after the
  // event loop ran.
  void reportProgress(int code, int id, const QString& text) {
    emit pool()->itemProgress(code, id, text);
    QCoreApplication::processEvents();
  }

  QTemporaryDir dir;
  std::unique_ptr<TWD_MainWindow> window;
  QList<QPair<QString, QString>> warnings;
  QStringList folderDialogs;
  QString chosenFolder;
};

}  // namespace

TEST_F(WorkflowTest, DroppedFolderWinsOverFilesAndFilesDisableTheSubfolderOptions) {
  touch("shoot/A.CR2");
  const QString a = touch("A.CR2"), b = touch("B.CR3"), c = touch("C.CR2");
  drop({a, dir.filePath("shoot"), b});
  // When a folder is among the dropped paths, the folder is taken and the files around it are
  // ignored.
  EXPECT_EQ(window->inputFolder, dir.filePath("shoot"));
  EXPECT_TRUE(window->inputFiles.isEmpty());

  // Wide enough for the input label to show the first path whole instead of eliding it.
  window->resize(2000, 600);
  window->show();
  // The path that does not exist is left out, so three files remain and the label counts the two
  // after the first.
  drop({a, b, c, dir.filePath("missing.CR2")});
  EXPECT_TRUE(window->inputFolder.isEmpty());
  EXPECT_EQ(window->inputFiles, QStringList({a, b, c}));
  EXPECT_EQ(control<ElidedLabel>(window.get(), "inputLabel")->text(),
            QString("%1 and 2 other file(s)").arg(QDir::toNativeSeparators(a)));
  EXPECT_FALSE(control<QCheckBox>(window.get(), "recurseBox")->isEnabled());
  EXPECT_FALSE(control<QCheckBox>(window.get(), "preserveStructureBox")->isEnabled());

  drop({dir.filePath("shoot")});
  EXPECT_TRUE(control<QCheckBox>(window.get(), "recurseBox")->isEnabled());
  // A folder input re-enables recursion, but structure preservation stays off in the default
  // output mode.
  EXPECT_FALSE(control<QCheckBox>(window.get(), "preserveStructureBox")->isEnabled());

  drop({dir.filePath("missing.CR2")});
  // A drop with nothing usable in it leaves the previous input as it was.
  EXPECT_EQ(window->inputFolder, dir.filePath("shoot"));
}

TEST_F(WorkflowTest, LongPathIsElidedInTheMiddle) {
  // A narrow window forces elision: the folder name is eight 22-character repeats followed by
  // "end".
  window->resize(500, 400);
  window->show();
  const QString deep = dir.filePath(QString("very-long-folder-name-").repeated(8) + "end");
  QDir().mkpath(deep);
  window->folderDropped(deep);
  const QString shown = control<ElidedLabel>(window.get(), "inputLabel")->text();
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("end"));
  EXPECT_TRUE(shown.startsWith(QDir::toNativeSeparators(dir.path()).left(4)));
}

TEST_F(WorkflowTest, RefusedStartsWarnWithTheirExactTexts) {
  // Five refused starts, each expected to add one warning in this order; the first has no input at
  // all.
  window->startAnalyzeAndProcessAll();
  window->folderDropped(dir.path());
  // The new location's folder dialog opens once the current event is done.
  control<QComboBox>(window.get(), "outputModeSelector")->setCurrentIndex(1);
  // The deferred folder dialog has not run yet, so no output folder is set.
  window->startAnalyze();
  // An output folder gone since it was chosen.
  ASSERT_TRUE(QDir().mkpath(dir.filePath("missing")));
  chosenFolder = dir.filePath("missing");
  // The deferred dialog now opens and takes the folder, which is deleted before the next start.
  QCoreApplication::processEvents();
  ASSERT_EQ(window->optionsPanel()->outputFolder(), dir.filePath("missing"));
  ASSERT_TRUE(QDir(dir.filePath("missing")).removeRecursively());
  window->startAnalyze();
  // With output back to the input's folder, the temporary folder holds no raw files, first without
  // subfolders and then with them ticked.
  control<QComboBox>(window.get(), "outputModeSelector")->setCurrentIndex(0);
  window->startAnalyze();
  control<QCheckBox>(window.get(), "recurseBox")->setChecked(true);
  window->startAnalyzeAndProcessAll();

  const QList<QPair<QString, QString>> expected = {
      {"Nothing to process", "No input folder specified, nothing to do"},
      {"Output folder not specified", "Output folder not set"},
      {"Output folder not specified",
       QString("Output folder %1 not a folder or not writable").arg(QDir::toNativeSeparators(dir.filePath("missing")))},
      {"No CR2 files", "No CR2/CR3 files in specified folder "},
      {"No CR2 files", "No CR2/CR3 files in specified folder (and subfolders)"},
  };
  EXPECT_EQ(warnings, expected);
  // No refused start turns on automatic conversion or shows the analysis window.
  EXPECT_FALSE(window->autoConvert);
  EXPECT_FALSE(window->analysisWindow()->isVisible());
}

TEST_F(WorkflowTest, ScanTakesRawFilesByNameInAnyCaseButNoHiddenOnes) {
  touch("A.CR2");
  touch("b.cr3");
  touch("c.jpg");
  touch(".d.cr2");
  touch("sub/E.Cr3");
  QDir().mkpath(dir.filePath("elsewhere"));
  touch("elsewhere/F.CR2");
  // The link inside sub points to elsewhere, so a scan that followed links would list F.CR2 twice.
  ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), dir.filePath("sub/link")));
  window->folderDropped(dir.path());
  // Starts true, so the check below shows that the scan resets it.
  bool cancelled = true;
  QStringList found = window->getFilesList(cancelled);
  found.sort();
  EXPECT_FALSE(cancelled);
  // Without recursion only top-level files whose suffix is CR2 or CR3, in any letter case, are
  // found; c.jpg and the hidden .d.cr2 are left out.
  EXPECT_EQ(found, QStringList({dir.filePath("A.CR2"), dir.filePath("b.cr3")}));

  control<QCheckBox>(window.get(), "recurseBox")->setChecked(true);
  found = window->getFilesList(cancelled);
  found.sort();
  // elsewhere/F.CR2 is found in its own folder, never through the link.
  EXPECT_EQ(found, QStringList({dir.filePath("A.CR2"), dir.filePath("b.cr3"), dir.filePath("elsewhere/F.CR2"),
                                dir.filePath("sub/E.Cr3")}));

  // Dropped files are taken whatever their type.
  window->filesDropped({dir.filePath("c.jpg")});
  EXPECT_EQ(window->getFilesList(cancelled), QStringList({dir.filePath("c.jpg")}));
}

TEST_F(WorkflowTest, CancellingALongScanChangesNothingAndSaysNothing) {
  for (int i = 0; i < 6; ++i) touch(QString("IMG_%1.CR2").arg(i));
  window->folderDropped(dir.path());
  window->scanDialogDelayMs = -1;
  auto cancelOnceShown = [this] {
    // A zero-delay timer fires only once the scan lets events run, so by then the dialog exists
    // and its single button can be clicked.
    QTimer::singleShot(0, [this] {
      auto* dialog = window->findChild<TWD_MessageDialog*>();
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->windowTitle(), "Fetching files from subfolder(s)");
      dialog->findChild<QPushButton*>()->click();
    });
  };
  cancelOnceShown();
  bool cancelled = false;
  // A cancelled scan returns no files, sets the flag, and removes its dialog.
  EXPECT_TRUE(window->getFilesList(cancelled).isEmpty());
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(window->findChild<TWD_MessageDialog*>(), nullptr);

  cancelOnceShown();
  // The same cancel inside startAnalyze ends it quietly: no warning, no rows and no analysis
  // window.
  window->startAnalyze();
  EXPECT_TRUE(warnings.isEmpty());
  EXPECT_EQ(window->filesModel()->rowCount(), 0);
  EXPECT_FALSE(window->analysisWindow()->isVisible());
}

TEST_F(WorkflowTest, SampleNameFollowsThePatternAndSequenceControlsFollowSequenceParts) {
  // The default type writes frame 2 alone.
  EXPECT_EQ(control<QLabel>(window.get(), "sampleNameLabel")->text(), "DSC0123-2.dng");
  // The sequence box stays disabled while no name part uses a sequence number.
  EXPECT_FALSE(control<QSpinBox>(window.get(), "sequenceBox")->isEnabled());
  control<QComboBox>(window.get(), "processingSelector")->setCurrentIndex(ExtractBothFrames);
  control<TWD_FilenamePart>(window.get(), "namePart0")->setCurrentIndex(2);
  control<QComboBox>(window.get(), "suffixSelector")->setCurrentIndex(2);
  EXPECT_EQ(control<QLabel>(window.get(), "sampleNameLabel")->text(), "DSC0123-A.dng");
  control<TWD_FilenamePart>(window.get(), "namePart1")->setCurrentIndex(6);
  // Name part 1 at this index inserts the sequence number; 7 is padded to three digits, giving
  // "007" in the sample below.
  control<QSpinBox>(window.get(), "sequenceBox")->setValue(7);
  control<QComboBox>(window.get(), "extensionSelector")->setCurrentIndex(1);
  // Extension index 1 gives the upper-case ".DNG" seen in the sample.
  EXPECT_EQ(control<QLabel>(window.get(), "sampleNameLabel")->text(), "DSC0123007-A.DNG");
  EXPECT_TRUE(control<QSpinBox>(window.get(), "sequenceBox")->isEnabled());
  control<TWD_FilenamePart>(window.get(), "namePart2")->setEditText("trip_");
  EXPECT_EQ(control<QLabel>(window.get(), "sampleNameLabel")->text(), "DSC0123007trip_-A.DNG");

  // The name of the first file each processing type writes.
  const struct {
    int type;
    const char* sample;
  } types[] = {
      {ExtractSecondFrame, "DSC0123007trip_-B.DNG"},
      {ExtractBothFrames, "DSC0123007trip_-A.DNG"},
      {MergeBothFrames, "DSC0123007trip_-HR.DNG"},
      {ExportViews, "DSC0123007trip_-VA.DNG"},
  };
  // Only the processing type changes in this loop, so each sample differs only in the suffix that
  // type writes.
  for (const auto& t : types) {
    control<QComboBox>(window.get(), "processingSelector")->setCurrentIndex(t.type);
    EXPECT_EQ(control<QLabel>(window.get(), "sampleNameLabel")->text(), t.sample) << t.type;
  }
}

TEST_F(WorkflowTest, NamePartDropsSlashesTypedOrPasted) {
  window->show();
  TWD_FilenamePart* part = control<TWD_FilenamePart>(window.get(), "namePart2");
  part->setFocus();
  // Slashes are dropped as each key is typed.
  QTest::keyClicks(part, "a/b/c");
  EXPECT_EQ(part->currentText(), "abc");
  QGuiApplication::clipboard()->setText("/trip/");
  QTest::keySequence(part->lineEdit(), QKeySequence::Paste);
  // Pasted slashes are dropped too, and the pasted text is appended to what was typed.
  EXPECT_EQ(part->currentText(), "abctrip");
}

TEST_F(WorkflowTest, NewLocationWithoutFolderAsksForOneAndCancelLeavesItUnset) {
  control<QCheckBox>(window.get(), "recurseBox")->setChecked(true);
  control<QComboBox>(window.get(), "outputModeSelector")->setCurrentIndex(1);
  EXPECT_TRUE(folderDialogs.isEmpty());  // the dialog opens once the current event is done
  QCoreApplication::processEvents();
  EXPECT_EQ(folderDialogs, QStringList({"Select Output folder"}));
  // The dialog found chosenFolder unset, so the output stays unset and the structure box stays
  // off.
  EXPECT_EQ(control<ElidedLabel>(window.get(), "outputLabel")->text(), "<i>Not set yet</i>");
  EXPECT_FALSE(control<QCheckBox>(window.get(), "preserveStructureBox")->isEnabled());
  EXPECT_TRUE(control<QPushButton>(window.get(), "outputFolderButton")->isEnabled());

  chosenFolder = dir.path();
  control<QPushButton>(window.get(), "outputFolderButton")->click();
  // The folder button opens the dialog again and takes its answer.
  EXPECT_EQ(window->optionsPanel()->outputFolder(), dir.path());
  // With recursion ticked and an output folder chosen, the structure box becomes usable.
  EXPECT_TRUE(control<QCheckBox>(window.get(), "preserveStructureBox")->isEnabled());

  control<QComboBox>(window.get(), "outputModeSelector")->setCurrentIndex(0);
  // Back in the first mode the label shows the same-as-input text and the folder button is
  // disabled.
  EXPECT_EQ(control<ElidedLabel>(window.get(), "outputLabel")->text(), "<i>Same as input folder (not selected yet)");
  EXPECT_FALSE(control<QPushButton>(window.get(), "outputFolderButton")->isEnabled());
}

// "Preserve subfolder structure" follows its rule after every change of input:
// a folder with "Recurse subfolders" ticked and a chosen output folder enables it,
// however the folder arrives; a list of files disables it.
TEST_F(WorkflowTest, PreserveSubfoldersFollowsItsRuleAfterEveryChangeOfInput) {
  touch("shoot/A.CR2");
  const QString a = touch("A.CR2");
  control<QCheckBox>(window.get(), "recurseBox")->setChecked(true);
  chosenFolder = dir.path();
  control<QComboBox>(window.get(), "outputModeSelector")->setCurrentIndex(1);
  QCoreApplication::processEvents();
  ASSERT_EQ(window->optionsPanel()->outputFolder(), dir.path());
  // Ticked once; each change below must keep the tick whether or not the box is enabled.
  control<QCheckBox>(window.get(), "preserveStructureBox")->setChecked(true);

  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"files dropped", [&] { drop({a}); }},
      {"folder dropped", [&] { drop({dir.filePath("shoot")}); }},
      {"file opened", [&] { window->fileOpened(a); }},
      {"folder chosen",
       [&] {
         chosenFolder = dir.filePath("shoot");
         control<QPushButton>(window.get(), "inputFolderButton")->click();
       }},
      {"files given", [&] { window->filesDropped({a}); }},
      {"folder given", [&] { window->folderDropped(dir.path()); }},
  };
  for (const auto& [change, apply] : changes) {
    // After each change, both the box's enabled state and the panel's mirrorFoldersAllowed must
    // equal whether the input is now a folder.
    apply();
    const bool folder = !window->inputFolder.isEmpty();
    EXPECT_EQ(control<QCheckBox>(window.get(), "preserveStructureBox")->isEnabled(), folder) << change;
    EXPECT_EQ(window->optionsPanel()->mirrorFoldersAllowed(), folder) << change;
    EXPECT_TRUE(control<QCheckBox>(window.get(), "preserveStructureBox")->isChecked()) << change;
  }
  // The same in the other output mode: nothing to mirror into.
  control<QComboBox>(window.get(), "outputModeSelector")->setCurrentIndex(0);
  EXPECT_FALSE(control<QCheckBox>(window.get(), "preserveStructureBox")->isEnabled());
  drop({dir.filePath("shoot")});
  EXPECT_FALSE(control<QCheckBox>(window.get(), "preserveStructureBox")->isEnabled());
  // A folder drop in this mode still leaves mirroring off.
  EXPECT_FALSE(window->optionsPanel()->mirrorFoldersAllowed());
}

// The analysis window first opens wide enough for every column with the widest
// texts an analysis and a conversion write into them; its rows are in natural
// order of the file names.
TEST_F(WorkflowTest, AnalysisWindowFirstShowsEveryColumnWithTheRowsInNaturalOrder) {
  for (const char* name : {"IMG_10.CR2", "IMG_2.CR2", "img_1.CR3", "IMG_0003.CR2"}) touch(name);
  window->show();
  window->folderDropped(dir.path());
  window->startAnalyze();
  TWD_AnalyzeWindow* analysis = window->analysisWindow();
  ASSERT_TRUE(analysis->isVisible());
  QTableView* table = analysis->tableView();
  QStringList shown;
  for (int row = 0; row < table->model()->rowCount(); ++row)
    shown.append(table->model()->index(row, TWD_FilesList::NameColumn).data().toString());
  // Natural order compares the numbers 1, 2, 3 and 10 and ignores letter case; a plain character
  // sort would put IMG_0003 first and img_1 last.
  EXPECT_EQ(shown, QStringList({"img_1.CR3", "IMG_2.CR2", "IMG_0003.CR2", "IMG_10.CR2"}));
  // Waits up to 30 seconds for the real analyses to end, so their results cannot overwrite the
  // values set below.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->batchSession()->isBusy(); }, 30000));
  QCoreApplication::processEvents();

  // What an analysis of R6 Mark III files and a conversion that meets their DNGs write.
  TWD_FilesList* model = window->filesModel();
  for (int row = 0; row < model->rowCount(); ++row) {
    CR2_data_item item = *model->item(row);
    item.detectState = DetectDualPixel;
    item.make = "Canon";
    item.model = "EOS R6 Mark III";
    item.bodySerial = "012345678901";
    item.shotDate = QDateTime(QDate(2026, 12, 28), QTime(20, 48, 58));
    // Every row gets the same camera, serial number and date, the widest texts the column check
    // below must fit.
    model->updateItem(item);
  }
  model->buildGoodFiles();
  analysis->showConversionView(TWD_FileFilter::AllFiles);
  for (int row = 0; row < model->rowCount(); ++row)
    model->updateFileProgressData(row, model->item(row)->fileName + " already exists");
  // Lets the progress texts reach the table before the columns are measured.
  QCoreApplication::processEvents();
  // The touched files analysed as "Error (file is empty)"; the columns took that
  // width, which the texts above replace.
  table->resizeColumnsToContents();
  QHeaderView* header = table->horizontalHeader();
  for (int column = 0; column < header->count(); ++column) {
    if (header->isSectionHidden(column)) continue;
    // Each visible column's right edge must lie inside the viewport, so no column needs scrolling
    // to be seen.
    EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column), table->viewport()->width())
        << TWD_FilesList::columnName(column).toStdString();
  }
}

TEST_F(WorkflowTest, StoredAnalysisGeometryWinsOverTheFirstSize) {
  touch("IMG_1.CR2");
  const QRect stored(60, 60, 480, 300);
  TWD_Settings().setValue("AnalyzeGeometry", stored);
  // Rebuilt after storing the geometry, so the new window reads it; programInit runs before the
  // analysis starts.
  window.reset(new TWD_MainWindow(false));
  window->programInit();
  window->folderDropped(dir.path());
  window->startAnalyze();
  ASSERT_TRUE(window->analysisWindow()->isVisible());
  // Only the size is compared with the stored rectangle.
  EXPECT_EQ(window->analysisWindow()->size(), stored.size());
  // Waits so the analysis is not still running when the fixture destroys the window.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->batchSession()->isBusy(); }, 30000));
}

TEST_F(WorkflowTest, NoNewAnalysisOrBatchWhileTheWorkersAreBusy) {
  touch("A.CR2");
  window->folderDropped(dir.path());
  CR2_job_item job;
  job.sourcePath = dir.filePath("A.CR2");
  // A queued job that nobody started: the pool counts as busy.
  pool()->submitQueue({job});
  // Refused because the pool is busy: no window and no rows, but a status message is shown.
  window->startAnalyze();
  EXPECT_FALSE(window->analysisWindow()->isVisible());
  EXPECT_EQ(window->filesModel()->rowCount(), 0);
  EXPECT_FALSE(window->statusBar()->currentMessage().isEmpty());

  window->processAll();
  // processAll adds nothing, so the one submitted job is still the only one queued.
  EXPECT_EQ(pool()->queuedJobs(), 1);
  // Empties the queue, so nothing is left pending for TearDown.
  window->batchSession()->stopQueued();
  EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(WorkflowTest, ClosingTheAnalysisWindowStopsAnalysesAndTheAutomaticConversion) {
  for (int i = 0; i < 3; ++i) touch(QString("IMG_%1.CR2").arg(i));
  window->folderDropped(dir.path());
  window->startAnalyzeAndProcessAll();
  EXPECT_TRUE(window->autoConvert);
  ASSERT_TRUE(window->analysisWindow()->isVisible());
  // Closing must switch off automatic conversion at once and drop the queued analyses.
  window->analysisWindow()->close();
  EXPECT_FALSE(window->autoConvert);
  EXPECT_EQ(pool()->queuedAnalyses(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->batchSession()->isBusy(); }, 30000));
  QCoreApplication::processEvents();
  // Once the running analyses end, none of them has queued a conversion job.
  EXPECT_EQ(pool()->queuedJobs(), 0);
  EXPECT_FALSE(window->batchSession()->isBusy());
}

TEST_F(WorkflowTest, ResultsOfAnEarlierRunDoNotOverwriteTheNewTable) {
  window->filesDropped({touch("new.CR2")});
  window->startAnalyze();
  ASSERT_EQ(window->filesModel()->rowCount(), 1);
  CR2_data_item late;
  // Id 0 matches the new table's only row, but the path belongs to a file from an earlier run.
  late.id = 0;
  late.path = dir.filePath("old.CR2");
  late.detectState = DetectDualPixel;
  // The report arrives before the new file's own analysis.
  emit pool()->metadataProcessed(late);
  QCoreApplication::processEvents();
  // Neither the model nor the session takes the stale path or its dual-pixel state.
  EXPECT_EQ(window->filesModel()->item(0)->path, dir.filePath("new.CR2"));
  EXPECT_NE(window->filesModel()->item(0)->detectState, DetectDualPixel);
  EXPECT_EQ(window->batchSession()->items().value(0).path, dir.filePath("new.CR2"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->batchSession()->isBusy(); }, 30000));
}

TEST_F(WorkflowTest, PauseWithJobsLeftOffersResumeAndWithoutEndsTheBatch) {
  TWD_AnalyzeWindow* analysis = window->analysisWindow();
  analysis->show();
  TWD_ProcessingController* controller = pool();
  emit controller->processingPaused(3);
  QCoreApplication::processEvents();
  // A pause with three jobs left offers Resume.
  EXPECT_EQ(analysis->pauseResumeButton()->text(), "Resume");
  EXPECT_TRUE(analysis->pauseResumeButton()->isVisible());
  // A pause with no jobs left hides the button and leaves no result text, which ends the batch.
  emit controller->processingPaused(0);
  QCoreApplication::processEvents();
  EXPECT_FALSE(analysis->pauseResumeButton()->isVisible());
  EXPECT_TRUE(analysis->result()->text().isEmpty());

  // A pause left behind by a closed window does not stop the next batch.
  emit analysis->signalPause();
  ASSERT_TRUE(controller->isPaused());
  analysis->close();
  // Closing the window clears the pause, so the next batch does not start paused.
  EXPECT_FALSE(controller->isPaused());
}

TEST_F(WorkflowTest, ProgressReportsBecomeStatusTextsAndCounters) {
  // One row, made dual-pixel below, is the row the reports address by id 0.
  window->filesModel()->popuateData({dir.filePath("A.CR2")});
  CR2_data_item item = *window->filesModel()->item(0);
  item.detectState = DetectDualPixel;
  window->filesModel()->updateItem(item);
  window->filesModel()->buildGoodFiles();
  reportProgress(ProgressStarted, 0, QString());
  reportProgress(ProgressDoneFrame2, 0, "A_2.dng");
  // A later report with no output name leaves the status written for frame 2 in place.
  reportProgress(ProgressNoOutputName, 0, "A_2.dng");
  EXPECT_EQ(window->filesModel()->statusOf(0), "Done #2: A_2.dng");
  EXPECT_EQ(window->batchSession()->counters().value(StatProcessed), 1);
  EXPECT_EQ(window->batchSession()->counters().value(StatWritten), 1);
  EXPECT_EQ(window->batchSession()->counters().value(StatSkipped), 0);
  // One processed file, one written output, no skip, and the row is not failed.
  EXPECT_FALSE(window->filesModel()->isFailed(0));
}

// Files that fail turn red and count once each as files with errors, whatever the
// failure; a read-only source folder is one of them, not a skip.
TEST_F(WorkflowTest, FailedFilesAreRedAndCountedAsErrors) {
  window->filesModel()->popuateData({dir.filePath("A.CR2"), dir.filePath("B.CR2"), dir.filePath("C.CR2")});
  for (int row = 0; row < 3; ++row) {
    CR2_data_item item = *window->filesModel()->item(row);
    item.detectState = DetectDualPixel;
    window->filesModel()->updateItem(item);
  }
  window->filesModel()->buildGoodFiles();
  reportProgress(ProgressStarted, 0, QString());
  // A refused output folder counts as an error for file 0, not as a skip.
  reportProgress(ProgressBadOutputFolder, 0, dir.path() + ": Permission denied");
  reportProgress(ProgressStarted, 1, QString());
  reportProgress(ProgressDoneFrame1, 1, "B_1.dng");
  // B wrote its first frame, so it counts once as written before failing on the second frame.
  reportProgress(ProgressCannotWrite, 1, "B_2.dng: No space left on device");
  reportProgress(ProgressStarted, 2, QString());
  // An output that already exists counts as a skip, and the row does not turn failed.
  reportProgress(ProgressAlreadyExists, 2, "C_2.dng");

  EXPECT_EQ(window->filesModel()->statusOf(0), "Bad output folder " + dir.path() + ": Permission denied");
  EXPECT_EQ(window->filesModel()->statusOf(1), "Could not write B_2.dng: No space left on device");
  EXPECT_TRUE(window->filesModel()->isFailed(0));
  EXPECT_TRUE(window->filesModel()->isFailed(1));
  EXPECT_FALSE(window->filesModel()->isFailed(2));
  // Three processed, one written (B's first frame), one skipped (C) and two errors (A and B).
  const CR2_Processing_Counters expected{{StatProcessed, 3}, {StatWritten, 1}, {StatSkipped, 1}, {StatErrors, 2}};
  EXPECT_EQ(window->batchSession()->counters(), expected);
}

TEST_F(WorkflowTest, DesktopOpenRequestAfterStartReplacesAFolderInput) {
  window->folderDropped(dir.path());
  const QString a = touch("A.CR2"), b = touch("B.CR2");
  // An opened file replaces the folder input with a file list.
  window->fileOpened(a);
  EXPECT_TRUE(window->inputFolder.isEmpty());
  // A second opened file is added to the list rather than replacing it.
  window->fileOpened(b);
  EXPECT_EQ(window->inputFiles, QStringList({a, b}));
  EXPECT_FALSE(control<QCheckBox>(window.get(), "recurseBox")->isEnabled());
}
