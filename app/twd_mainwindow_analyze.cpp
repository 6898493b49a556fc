// Scanning the input and following the analysis of its files.
#include "batch/batch_report.h"
#include "batch/batch_session.h"
#include "batch/raw_file_scan.h"
#include "pipeline/detection_state.h"
#include "twd_analyze_window.h"
#include "twd_files_list.h"
#include "twd_mainwindow.h"
#include "twd_message_dialog.h"
#include "twd_options_panel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QStatusBar>
#include <QTableView>

#include <memory>

// Defers entirely to the session; startAnalyzePhase1 and processGroups both check it before they
// queue anything, so only one batch is ever fed to the workers.
bool TWD_MainWindow::engineBusy() const {
  return session->isBusy();
}

// Logs the refusal, shows it in the status bar for 10 seconds (10000 ms), and repeats it inside
// the analysis window only while that window is visible.
void TWD_MainWindow::refuseWhileBusy() {
  const QString text = QStringLiteral("Still busy with the previous files; please wait until they have finished.");
  qWarning() << text;
  statusBar()->showMessage(text, 10000);
  if (analyzeWindow->isVisible()) analyzeWindow->showStatusMessage(text);
}

// Clears autoConvert so that analyzePhase2, which reads the flag, only enables the processing
// buttons instead of starting the conversion.
void TWD_MainWindow::startAnalyze() {
  autoConvert = false;
  startAnalyzePhase1();
}

// The flag is set before phase 1 so that analyzePhase2 can see it; if phase 1 refuses, the flag is
// cleared again so no later analysis starts converting by itself.
void TWD_MainWindow::startAnalyzeAndProcessAll() {
  autoConvert = true;
  if (!startAnalyzePhase1()) autoConvert = false;
}

// Checks run in order (some input, a usable output folder when saving elsewhere, no earlier work
// running, then the scan); true is returned only once the files are handed to the session.
bool TWD_MainWindow::startAnalyzePhase1() {
  analyzeWindow->clearResult();
  if (inputFolder.isEmpty() && inputFiles.isEmpty()) {
    warning(QStringLiteral("Nothing to process"), QStringLiteral("No input folder specified, nothing to do"));
    return false;
  }
  if (options->savesInNewLocation()) {
    const QString outputFolder = options->outputFolder();
    if (outputFolder.isEmpty()) {
      warning(QStringLiteral("Output folder not specified"), QStringLiteral("Output folder not set"));
      return false;
    }
    const QFileInfo output(outputFolder);
    if (!output.isDir() || !output.isWritable()) {
      warning(
          QStringLiteral("Output folder not specified"),
          QStringLiteral("Output folder %1 not a folder or not writable").arg(QDir::toNativeSeparators(outputFolder)));
      return false;
    }
  }
  // Files of an earlier run still being analysed or converted would report into
  // the new table and keep the shared workers busy.
  if (engineBusy()) {
    refuseWhileBusy();
    return false;
  }
  // A scan cancelled from the progress dialog ends quietly, with no warning.
  bool cancelled = false;
  const QStringList files = getFilesList(cancelled);
  if (cancelled) return false;
  if (files.isEmpty()) {
    warning(QStringLiteral("No CR2 files"),
            QStringLiteral("No CR2/CR3 files in specified folder %1")
                .arg(recurseBox->isChecked() ? QStringLiteral("(and subfolders)") : QString()));
    return false;
  }
  statusBar()->clearMessage();
  filesList->popuateData(files);
  analyzeWindow->enableProcessing(false);
  analyzeWindow->showPauseResume(false, true);
  analyzeWindow->hideStatusColumn();
  analyzeWindow->tableView()->resizeColumnsToContents();
  analyzeWindow->resetTable(prefs.standardFontSize);
  // lastAnalyzeGeometry starts as an empty rectangle (width 0), so the window keeps its own
  // placement until processingWindowClosed has recorded a real one.
  if (lastAnalyzeGeometry.width() > 20) analyzeWindow->setGeometry(lastAnalyzeGeometry);
  analyzeWindow->show();
  // Scroll position and start time are reset before the files are queued, so the first report
  // already finds them reset.
  analyzeWindow->lastScrolledRow = 0;
  analyzeWindow->startTime = QDateTime::currentDateTime();
  session->analyse(filesList->items());
  return true;
}

// Explicitly given files win over the folder; a folder that is empty or not a directory yields an
// empty list, which the caller reports as "No CR2 files".
QStringList TWD_MainWindow::getFilesList(bool& cancelled) {
  cancelled = false;
  if (!inputFiles.isEmpty()) return inputFiles;
  if (inputFolder.isEmpty() || !QFileInfo(inputFolder).isDir()) return {};

  QElapsedTimer clock;
  clock.start();
  // Shown only for a scan that takes a while, so a quick one does not flicker.
  std::unique_ptr<TWD_MessageDialog> dialog;
  // Called for each path found. Until scanDialogDelayMs (1000 ms by default) has passed it just
  // continues; the first call after that creates the dialog, and from the next call on each path
  // is shown and false is returned once "Cancel" was pressed.
  const QStringList files = scanRawFiles(inputFolder, recurseBox->isChecked(), &cancelled, [&](const QString& path) {
    if (!dialog) {
      if (clock.elapsed() > scanDialogDelayMs) {
        dialog.reset(new TWD_MessageDialog(QStringLiteral("Fetching files from subfolder(s)"),
                                           QStringLiteral("Scanning folders"), this));
        dialog->show();
      }
      return true;
    }
    dialog->setCurrentItem(escapeControlCharacters(QDir::toNativeSeparators(path)));
    // Lets the dialog repaint and take the "Cancel" click, spending at most 1 ms per path.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return !dialog->cancelled;
  });
  if (dialog) dialog->hide();
  return files;
}

// Closing the analysis window stops further analysis, but the report that has already arrived is
// still applied below.
void TWD_MainWindow::analyzeProgress(const CR2_data_item& item) {
  if (!analyzeWindow->isVisible()) session->stopAnalysis();
  // A report for a file of an earlier run (the row now holds another file) is dropped.
  if (!filesList->updateItem(item)) {
    qDebug() << "Dropping analysis of a file not in the current table" << item.path;
    return;
  }
  // Ids count from 0, so the report for id 0 in a 10-row table shows 1 of 10.
  analyzeWindow->setProgress(item.id + 1, filesList->rowCount());
  analyzeWindow->scrollIfVisible(item.id);
}

// The conversion starts by itself only if the run was started with autoConvert, at least one file
// passed, and the window is still open to show it.
void TWD_MainWindow::analyzePhase2() {
  analyzeWindow->lastScrolledRow = 0;
  analyzeWindow->tableView()->scrollToTop();
  filesList->buildGoodFiles();
  const int good = filesList->goodCount();
  analyzeWindow->showAnalysisSummary(filesList->rowCount(), good);
  analyzeWindow->enableProcessing(good > 0);
  if (autoConvert && good > 0 && analyzeWindow->isVisible()) {
    analyzeWindow->runProcessAll();
  }
}
