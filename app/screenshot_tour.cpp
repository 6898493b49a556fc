// Opens the real windows over a folder of raw files, converts them, and saves a
// picture of each window, the main window also at the smallest and the largest
// base font size:
//   twindle-screenshot-tour <raw files folder> <output folder> [--dark]
// scripts/screenshots.sh forges the raw files with twindle-forge first. With
// --dark the desktop's appearance is dark from the start, as the windows would
// meet it on such a desktop; the pictures then end in "-dark".
#include "batch/twd_settings.h"
#include "twd_analyze_window.h"
#include "twd_app.h"
#include "twd_files_list.h"
#include "twd_mainwindow.h"
#include "twd_prefs_dialog.h"
#include "twd_splash.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QSettings>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

// Lets the event loop run for a while: repaints, queued reports of the workers.
void wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    wait(50);
  }
  return true;
}

bool save(QWidget* window, const QDir& folder, const QString& name) {
  QCoreApplication::processEvents();
  wait(300);
  const QString path = folder.filePath(name);
  if (window->grab().save(path)) {
    std::printf("%s\n", qPrintable(path));
    return true;
  }
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return false;
}

// The main window at a base font size, at its smallest size.
bool saveAtFontSize(int points, const QDir& out, const QString& suffix) {
  TWD_Settings().setValue(QStringLiteral("StandardFontSize"), points);
  TWD_MainWindow window(false);
  window.show();
  window.resize(window.minimumSizeHint());
  return save(&window, out, QStringLiteral("main-window-%1pt").arg(points) + suffix);
}

QPalette darkPalette() {
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(45, 45, 48));
  dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  dark.setColor(QPalette::Base, QColor(30, 30, 30));
  dark.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
  dark.setColor(QPalette::Text, QColor(230, 230, 230));
  dark.setColor(QPalette::Button, QColor(60, 60, 64));
  dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
  dark.setColor(QPalette::Highlight, QColor(52, 132, 228));
  dark.setColor(QPalette::Link, QColor(120, 180, 255));
  return dark;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setOrganizationName(QStringLiteral("sensa-llc"));
  QCoreApplication::setApplicationName(QStringLiteral("Twindle"));
  QTemporaryDir settingsDir;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
  int appArgc = 1;
  TWD_App app(appArgc, argv);
  const bool dark = argc == 4 && QByteArray(argv[3]) == "--dark";
  if (argc != 3 && !dark) {
    std::fprintf(stderr, "usage: %s <raw files folder> <output folder> [--dark]\n", argv[0]);
    return 2;
  }
  const QString shoot = QString::fromLocal8Bit(argv[1]);
  if (!QFileInfo(shoot).isDir()) {
    std::fprintf(stderr, "%s: no such folder\n", argv[1]);
    return 2;
  }
  if (dark) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(darkPalette());
  }
  const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral(".png");
  QDir out(QString::fromLocal8Bit(argv[2]));
  out.mkpath(QStringLiteral("."));

  bool ok = saveAtFontSize(TWD_PrefsDialog::SmallestFontSize, out, suffix) &&
            saveAtFontSize(TWD_PrefsDialog::LargestFontSize, out, suffix);
  TWD_Settings().remove(QStringLiteral("StandardFontSize"));

  // Mirroring into a new location: after the folder arrives by a drop,
  // "Preserve subfolder structure" is ready to tick.
  QTemporaryDir converted;
  TWD_MainWindow window(false);
  app.mainWindow = &window;
  window.chooseFolder = [&](const QString&, const QString&) { return converted.path(); };
  window.show();
  window.programInit();
  window.findChild<QCheckBox*>(QStringLiteral("recurseBox"))->setChecked(true);
  window.findChild<QComboBox*>(QStringLiteral("outputModeSelector"))->setCurrentIndex(1);
  QCoreApplication::processEvents();
  window.folderDropped(shoot);
  ok &= save(&window, out, QStringLiteral("main-window") + suffix);

  // The analysis window at its first size, as a new user meets it.
  window.startAnalyze();
  TWD_AnalyzeWindow* analysis = window.analysisWindow();
  if (!waitFor([&] { return analysis->convertAll()->isEnabled(); }, 60000)) {
    std::fprintf(stderr, "the analysis found no Dual Pixel file\n");
    ok = false;
  } else {
    analysis->convertAll()->click();
    if (!waitFor([&] { return analysis->result()->text().contains(QLatin1String("Conversion finished")); }, 300000)) {
      std::fprintf(stderr, "the conversion did not finish\n");
      ok = false;
    }
  }
  ok &= save(analysis, out, QStringLiteral("analysis-window") + suffix);

  TWD_PrefsDialog preferences(&window);
  preferences.setPrefs(window.preferences());
  preferences.show();
  ok &= save(&preferences, out, QStringLiteral("preferences") + suffix);
  preferences.hide();

  window.showAbout();
  ok &= save(window.splash, out, QStringLiteral("about") + suffix);
  window.splash->hide();

  analysis->close();
  app.mainWindow = nullptr;
  return ok ? 0 : 1;
}
