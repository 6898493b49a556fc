// Batch dispatch: the chosen files become jobs, their reports become status texts
// and counters, and the end of the batch becomes the result line.
#include "batch/batch_jobs.h"
#include "batch/batch_report.h"
#include "pipeline/twd_processing_controller.h"
#include "pipeline/twd_processing_thread.h"
#include "twd_analyze_window.h"
#include "twd_file_filter.h"
#include "twd_filename_part.h"
#include "twd_files_list.h"
#include "twd_mainwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QSpinBox>
#include <QTableView>

QString TWD_MainWindow::frameSuffix(int choice, int frame) const {
  return ::frameSuffix(choice, frame);
}

QString TWD_MainWindow::generateFilename(const QString& base, int suffixChoice, int frame, const QDateTime& date,
                                         int seq, int* sequenceParts) const {
  TWD_FilenamePattern pattern;
  for (int i = 0; i < 3; ++i) pattern.parts[i] = nameParts[i]->state();
  pattern.extension = extensionSelector->currentText();
  return pattern.generateFilename(base, suffixChoice, frame, date, seq, sequenceParts);
}

void TWD_MainWindow::filenameGenerationChanged() {
  int sequenceParts = 0;
  sampleNameLabel->setText(generateFilename(QStringLiteral("DSC0123"), suffixSelector->currentIndex(), 0,
                                            QDateTime::currentDateTime(), sequenceBox->value(), &sequenceParts));
  sequenceLabel->setEnabled(sequenceParts > 0);
  sequenceBox->setEnabled(sequenceParts > 0);
}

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
  const CR2_job_list chosen = selectedOnly ? filesList->getSelectedGroups() : filesList->getAllGroups();
  TWD_BatchOptions options;
  options.inputFolder = inputFolder;
  options.outputFolder = outputFolder;
  options.outputMode = outputModeSelector->currentIndex();
  options.recurseSubfolders = recurseBox->isChecked();
  options.preserveSubfolders = preserveStructureBox->isChecked() && mirrorFoldersAllowed();
  options.existingFile = existingFileSelector->currentIndex();
  options.processingType = processingSelector->currentIndex();
  options.skipNotOverexposed = skipNotOverexposedBox->isChecked();
  options.halveFrame2Exposure = adjustExifBox->isChecked();
  for (int i = 0; i < 3; ++i) options.naming.parts[i] = nameParts[i]->state();
  options.naming.extension = extensionSelector->currentText();
  options.suffixChoice = suffixSelector->currentIndex();
  options.startSequence = sequenceBox->value();

  TWD_BatchJobBuilder builder(options, prefs);
  const CR2_job_list jobs = builder.build(chosen, [this](int id) {
    const CR2_data_item* item = filesList->item(id);
    return item ? item->shotDate : QDateTime();
  });

  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(prefs.standardFontSize + 2);
  const QFontMetrics metrics(font);
  filesList->statusSizeHint =
      QSize(metrics.horizontalAdvance(QStringLiteral("%1 already exists").arg(builder.longestName())),
            int(metrics.height() * 1.6));

  analyzeWindow->clearResult();
  controller->submitQueue(jobs);
  filesList->clearProgressData();
  QList<int> ids;
  for (const CR2_job_item& job : jobs) ids.append(job.id);
  tally.start(ids);
  controller->runQueue();
  analyzeWindow->showConversionView(TWD_FileFilter::CanonFiles);
  analyzeWindow->startTime = QDateTime::currentDateTime();
  if (builder.nextSequence() != sequenceBox->value()) sequenceBox->setValue(builder.nextSequence());
}

void TWD_MainWindow::processItemProgress(int code, int group, QString file) {
  if (code > ProgressAlreadyExists)
    qWarning() << "processItemDone got group/file" << group << file << code;
  else
    qDebug() << "processItemDone got group/file" << group << file << code;
  const QString status = progressStatusText(code, file);
  if (!status.isEmpty()) {
    filesList->updateFileProgressData(group, status);
    if (filesList->item(group)) analyzeWindow->scrollIfVisible(group);
  }
  tally.report(group, code, file);
  if (tally.outcome(group) == TWD_BatchTally::Failed) filesList->markFailed(group);
}

void TWD_MainWindow::processingPaused(int q) {
  qDebug() << "Processing paused qlen=" << q;
  if (q <= 0) {
    processingFinished();
    return;
  }
  analyzeWindow->showPauseResume(true, false);
}

void TWD_MainWindow::processingFinished() {
  qDebug() << "Processing finished";
  const CR2_Processing_Counters totals = tally.totals();
  if (totals.value(StatProcessed) > 0)
    analyzeWindow->setResultMessage(totals);
  else
    analyzeWindow->clearResult();
  analyzeWindow->showPauseResume(false, true);
  analyzeWindow->enableProcessing(filesList->goodCount() > 0);
}

void TWD_MainWindow::processingResumed() {
  qDebug() << "Processing resumed";
  analyzeWindow->showPauseResume(true, true);
  controller->runQueue();
}

void TWD_MainWindow::processingPausePressed() {
  qDebug() << "Processing pause pressed";
  controller->pause();
}

void TWD_MainWindow::processingResumePressed() {
  qDebug() << "Processing Resume pressed";
  controller->resume();
}

void TWD_MainWindow::abandonWork() {
  autoConvert = false;
  controller->clearQueue();
  controller->clearMetadataQueue();
  for (int i = 0; i < controller->workerCount(); ++i) controller->worker(i)->abandon();
}

// The controller, destroyed with the window, waits for the workers to stop.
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
  controller->clearQueue();
  controller->clearMetadataQueue();
}
