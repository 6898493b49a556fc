// The main window's persistent state and the preferences dialog.
#include "batch/twd_settings.h"
#include "elided_label.h"
#include "pipeline/twd_processing_controller.h"
#include "twd_analyze_window.h"
#include "twd_filename_part.h"
#include "twd_logger.h"
#include "twd_mainwindow.h"
#include "twd_prefs_dialog.h"
#include "twd_scroll_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>

namespace {

// Usable: wide enough, and overlapping some screen by more than 30 × 30 pixels.
bool onSomeScreen(const QRect& rect) {
  if (rect.width() <= 100) return false;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect overlap = rect.intersected(screen->availableGeometry());
    if (overlap.width() > 30 && overlap.height() > 30) return true;
  }
  return false;
}

}  // namespace

void TWD_MainWindow::saveProgramState() {
  TWD_Settings settings;
  settings.setValue(QStringLiteral("MainWinGeometry"), geometry());
  if (debugWindow->wasShown) settings.setValue(QStringLiteral("DebugGeometry"), debugWindow->geometry());
  if (analyzeWindow->wasShown) {
    settings.setValue(QStringLiteral("AnalyzeGeometry"),
                      lastAnalyzeGeometry.width() > 10 ? lastAnalyzeGeometry : analyzeWindow->geometry());
    settings.setValue(QStringLiteral("AnalyzeFilter"), analyzeWindow->filterIndex());
  }
  settings.setValue(QStringLiteral("processingMethod"), processingSelector->currentIndex());
  settings.setValue(QStringLiteral("skipNotOverexposed"), skipNotOverexposedBox->isChecked());
  settings.setValue(QStringLiteral("adjustEXIF"), adjustExifBox->isChecked());
  if (!inputFolder.isEmpty()) settings.setValue(QStringLiteral("InputFolder"), inputFolder);
  settings.setValue(QStringLiteral("overwriteDestination"), existingFileSelector->currentIndex());
  settings.setValue(QStringLiteral("recurseFolders"), recurseBox->isChecked());
  settings.setValue(QStringLiteral("preserveFolderStructure"), preserveStructureBox->isChecked());
  settings.setValue(QStringLiteral("destFolderType"), outputModeSelector->currentIndex());
  if (!outputFolder.isEmpty()) settings.setValue(QStringLiteral("outputFolder"), outputFolder);
  for (int i = 0; i < 3; ++i) settings.setValue(QStringLiteral("fnpart%1").arg(i), nameParts[i]->currentText());
  settings.setValue(QStringLiteral("serialCount"), sequenceBox->value());
  settings.setValue(QStringLiteral("outputExtension"), extensionSelector->currentIndex());
  settings.setValue(QStringLiteral("outputSuffix"), suffixSelector->currentIndex());
}

void TWD_MainWindow::restoreGeometry(const QRect& main, const QRect& debug, const QRect& analyze) {
  if (onSomeScreen(main)) {
    setGeometry(main);
  } else {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const bool small = !screen || screen->availableGeometry().height() <= 1024;
    move(small ? QPoint(50, 10) : QPoint(100, 100));
  }
  if (onSomeScreen(debug)) debugWindow->setGeometry(debug);
  if (onSomeScreen(analyze)) analyzeWindow->setGeometry(analyze);
}

void TWD_MainWindow::loadProgramState() {
  const TWD_Settings settings;
  const QRect storedMain = settings.value(QStringLiteral("MainWinGeometry")).toRect();
  // Only the position is taken; the window keeps the size its layout gives it.
  const QRect main = storedMain.width() >= 101 ? QRect(storedMain.topLeft(), geometry().size()) : QRect(0, 0, 0, 0);
  restoreGeometry(main, settings.value(QStringLiteral("DebugGeometry")).toRect(),
                  settings.value(QStringLiteral("AnalyzeGeometry")).toRect());

  recurseBox->setChecked(settings.value(QStringLiteral("recurseFolders")).toBool());
  preserveStructureBox->setChecked(settings.value(QStringLiteral("preserveFolderStructure")).toBool());

  const int filterIndex = settings.value(QStringLiteral("AnalyzeFilter"), -1).toInt();
  if (filterIndex >= 0) analyzeWindow->setFilterIndex(filterIndex);

  const QString folder = settings.value(QStringLiteral("InputFolder")).toString();
  const QFileInfo input(folder);
  if (!folder.isEmpty() && input.isDir() && input.isReadable()) {
    inputFolder = folder;
    inputFiles.clear();
    displayInputData();
  }

  existingFileSelector->setCurrentIndex(settings.value(QStringLiteral("overwriteDestination")).toInt());
  processingSelector->setCurrentIndex(settings.value(QStringLiteral("processingMethod")).toInt());
  skipNotOverexposedBox->setChecked(settings.value(QStringLiteral("skipNotOverexposed")).toBool());
  adjustExifBox->setChecked(settings.value(QStringLiteral("adjustEXIF")).toBool());
  {
    const QSignalBlocker block(outputModeSelector);
    outputModeSelector->setCurrentIndex(settings.value(QStringLiteral("destFolderType")).toInt());
  }

  const QString output = settings.value(QStringLiteral("outputFolder")).toString();
  const QFileInfo outputInfo(output);
  if (!output.isEmpty() && outputInfo.isDir() && outputInfo.isWritable()) {
    outputFolder = output;
    if (outputModeSelector->currentIndex() == 1) showOutputFolder();
  }
  outputFolderButton->setEnabled(outputModeSelector->currentIndex() != 0);

  for (int i = 0; i < 3; ++i) {
    const QString key = QStringLiteral("fnpart%1").arg(i);
    nameParts[i]->setIndexFromText(settings.value(key).toString(), settings.contains(key), i == 0);
  }
  sequenceBox->setValue(settings.value(QStringLiteral("serialCount")).toInt());
  extensionSelector->setCurrentIndex(settings.value(QStringLiteral("outputExtension")).toInt());
  suffixSelector->setCurrentIndex(settings.value(QStringLiteral("outputSuffix")).toInt());
  enableMirrorFolders();
}

void TWD_MainWindow::showPreferences() {
  TWD_PrefsDialog dialog(this);
  dialog.setPrefs(prefs);
  if (exec(&dialog) != QDialog::Accepted) return;
  const TWD_prefs old = prefs;
  prefs = dialog.getPrefs();
  {
    TWD_Settings settings;
    prefs.store(settings);
  }
  if (prefs.standardFontSize != old.standardFontSize) {
    setMaximumSize(8192, 8192);
    setStyle(std::max(7, prefs.standardFontSize));
    fitInputPlaceholder();
    adjustSize();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    limitMaximumSize();
  }
  if (prefs.debugLog != old.debugLog) {
    actions.value(QStringLiteral("DebugLog"))->setVisible(prefs.debugLog != 0);
    TWD_Logger::setMode(prefs.debugLog | 0xF0);
    if (prefs.debugLog == 0) debugWindow->hide();
  }
  if (prefs.threadCount != old.threadCount) controller->setRuningThreads(prefs.threadCount);
}
