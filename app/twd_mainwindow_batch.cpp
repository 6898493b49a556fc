// The conversion as the window shows it: the chosen files go to the batch
// session, whose reports become status texts, red rows and the result line.
#include "batch/batch_session.h"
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
  QList<int> chosen;
  for (const CR2_job_item& job : selectedOnly ? filesList->getSelectedGroups() : filesList->getAllGroups())
    chosen.append(job.id);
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

  analyzeWindow->clearResult();
  filesList->clearProgressData();
  const TWD_BatchSession::Conversion conversion = session->convert(chosen, options, prefs);

  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(prefs.value(QStringLiteral("StandardFontSize")) + 2);
  const QFontMetrics metrics(font);
  filesList->statusSizeHint =
      QSize(metrics.horizontalAdvance(QStringLiteral("%1 already exists").arg(conversion.longestName)),
            int(metrics.height() * 1.6));
  analyzeWindow->showConversionView(TWD_FileFilter::CanonFiles);
  if (conversion.nextSequence != sequenceBox->value()) sequenceBox->setValue(conversion.nextSequence);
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
  if (totals.value(StatProcessed) > 0)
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
