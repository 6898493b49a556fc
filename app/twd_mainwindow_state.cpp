// The main window's persistent state and the preferences dialog.
#include "batch/batch_session.h"
#include "batch/twd_settings.h"
#include "elided_label.h"
#include "twd_analyze_window.h"
#include "twd_logger.h"
#include "twd_mainwindow.h"
#include "twd_options_panel.h"
#include "twd_prefs_dialog.h"
#include "twd_scroll_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

namespace {

// Usable: wide enough, and overlapping some screen by more than 30 × 30 pixels.
bool onSomeScreen(const QRect& rect) {
  // A missing setting reads as an empty rectangle of width 0 and is turned away here before any
  // screen is asked.
  if (rect.width() <= 100) return false;
  for (const QScreen* screen : QGuiApplication::screens()) {
    // Each screen's available area is tried in turn; one overlap larger than 30 pixels in both
    // directions is enough.
    const QRect overlap = rect.intersected(screen->availableGeometry());
    if (overlap.width() > 30 && overlap.height() > 30) return true;
  }
  return false;
}

}  // namespace

// The debug and analyze geometries are written only if those windows were shown this run;
// otherwise the values stored by an earlier run stay.
void TWD_MainWindow::saveProgramState() {
  TWD_Settings settings;
  settings.setValue(QStringLiteral("MainWinGeometry"), geometry());
  if (debugWindow->wasShown) settings.setValue(QStringLiteral("DebugGeometry"), debugWindow->geometry());
  if (analyzeWindow->wasShown) {
    // lastAnalyzeGeometry wins once its width exceeds 10; before that the window's present
    // geometry is stored.
    settings.setValue(QStringLiteral("AnalyzeGeometry"),
                      lastAnalyzeGeometry.width() > 10 ? lastAnalyzeGeometry : analyzeWindow->geometry());
    settings.setValue(QStringLiteral("AnalyzeFilter"), analyzeWindow->filterIndex());
  }
  // An empty input folder leaves the previously stored folder in place.
  if (!inputFolder.isEmpty()) settings.setValue(QStringLiteral("InputFolder"), inputFolder);
  settings.setValue(QStringLiteral("recurseFolders"), recurseBox->isChecked());
  options->saveState(settings);
}

void TWD_MainWindow::restoreGeometry(const QRect& main, const QRect& debug, const QRect& analyze) {
  if (onSomeScreen(main)) {
    setGeometry(main);
  } else {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen, or one at most 1024 pixels high, the window moves to (50, 10);
    // otherwise it moves to (100, 100). Only the position changes.
    const bool small = !screen || screen->availableGeometry().height() <= 1024;
    move(small ? QPoint(50, 10) : QPoint(100, 100));
  }
  // A stored rectangle that fails the same test leaves the window's current geometry unchanged.
  if (onSomeScreen(debug)) debugWindow->setGeometry(debug);
  if (onSomeScreen(analyze)) analyzeWindow->setGeometry(analyze);
}

void TWD_MainWindow::loadProgramState() {
  const TWD_Settings settings;
  const QRect storedMain = settings.value(QStringLiteral("MainWinGeometry")).toRect();
  // Only the position is taken; the window keeps the size its layout gives it.
  const QRect main = storedMain.width() >= 101 ? QRect(storedMain.topLeft(), geometry().size()) : QRect(0, 0, 0, 0);
  // A stored width of 100 or less becomes a zero-size rectangle, which onSomeScreen rejects, so
  // the fallback position is used.
  restoreGeometry(main, settings.value(QStringLiteral("DebugGeometry")).toRect(),
                  settings.value(QStringLiteral("AnalyzeGeometry")).toRect());

  recurseBox->setChecked(settings.value(QStringLiteral("recurseFolders")).toBool());

  // The default of -1 marks a missing setting and leaves the analyze window's own filter in place.
  const int filterIndex = settings.value(QStringLiteral("AnalyzeFilter"), -1).toInt();
  if (filterIndex >= 0) analyzeWindow->setFilterIndex(filterIndex);

  const QString folder = settings.value(QStringLiteral("InputFolder")).toString();
  const QFileInfo input(folder);
  // The folder is taken only if it still exists and is readable; the file list is cleared so that
  // the folder, not an earlier list, becomes the input.
  if (!folder.isEmpty() && input.isDir() && input.isReadable()) {
    inputFolder = folder;
    inputFiles.clear();
    displayInputData();
  }

  options->loadState(settings);
}

// Cancelling changes nothing. On accept the new prefs are stored first, and then only the settings
// that differ from the old copy are applied.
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
    // The maximum size is lifted so adjustSize can grow the window for the new font, which is
    // never below 7. Events are processed for up to 100 ms so the relayout settles before
    // limitMaximumSize runs.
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
    // Turning the log off also hides the debug window.
    if (prefs.debugLog == 0) debugWindow->hide();
  }
  if (prefs.threadCount != old.threadCount) session->setRunningLimit(prefs.threadCount);
}
