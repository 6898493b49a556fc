// The conversion as the window shows it: the chosen files go to the batch
// session, whose reports become status texts, red rows and the result line.
#include "batch/batch_session.h"
#include "twd_analyze_window.h"
#include "twd_file_filter.h"
#include "twd_files_list.h"
#include "twd_mainwindow.h"
#include "twd_options_panel.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFont>
#include <QFontMetrics>
#include <QTableView>

void TWD_MainWindow::processAll() {
  processGroups(false);
}

void TWD_MainWindow::processSelected() {
  processGroups(true);
}

void TWD_MainWindow::processGroups(bool selectedOnly) {
  // Files still queued or running would be queued twice, and two workers could
  // write the same DNG at once.
  if (engineBusy()) {
    refuseWhileBusy();
    return;
  }
  QList<int> chosen;
  for (const CR2_job_item& job : selectedOnly ? filesList->getSelectedGroups() : filesList->getAllGroups())
    chosen.append(job.id);
  analyzeWindow->clearResult();
  filesList->clearProgressData();
  const TWD_BatchSession::Conversion conversion = session->convert(chosen, options->batchOptions(), prefs);

  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(prefs.standardFontSize + 2);
  const QFontMetrics metrics(font);
  filesList->statusSizeHint =
      QSize(metrics.horizontalAdvance(QStringLiteral("%1 already exists").arg(conversion.longestName)),
            int(metrics.height() * 1.6));
  analyzeWindow->showConversionView(TWD_FileFilter::CanonFiles);
  options->setNextSequence(conversion.nextSequence);
}

void TWD_MainWindow::processItemProgress(int id, const QString& status) {
  if (!status.isEmpty()) {
    filesList->updateFileProgressData(id, status);
    if (filesList->item(id)) analyzeWindow->scrollIfVisible(id);
  }
  if (session->tally().outcome(id) == TWD_BatchTally::Failed) filesList->markFailed(id);
}

void TWD_MainWindow::processingPaused() {
  analyzeWindow->showPauseResume(true, false);
}

void TWD_MainWindow::processingFinished() {
  const CR2_Processing_Counters totals = session->counters();
  if (totals.value(StatProcessed) > 0 || totals.value(StatAbandoned) > 0)
    analyzeWindow->showResult(session->resultLine(totals, true));
  else
    analyzeWindow->clearResult();
  analyzeWindow->showPauseResume(false, true);
  analyzeWindow->enableProcessing(filesList->goodCount() > 0);
}

void TWD_MainWindow::processingResumed() {
  analyzeWindow->showPauseResume(true, true);
}

void TWD_MainWindow::abandonWork() {
  autoConvert = false;
  session->abandon();
}

// The session, destroyed with the window, waits for the workers to stop.
void TWD_MainWindow::endOnSignal(int signalNumber) {
  qWarning() << "Ending on signal" << signalNumber;
  abandonWork();
  close();
  QCoreApplication::exit(128 + signalNumber);
}

void TWD_MainWindow::processingWindowClosed(QRect r) {
  lastAnalyzeGeometry = r;
  // Analyses still running must not start a conversion nobody can watch or pause.
  autoConvert = false;
  qDebug() << "Processing Window closed, clearing queue";
  session->stopQueued();
}
