#include "twd_mainwindow.h"

#include "twd_app.h"
#include "twd_events.h"
#include "twd_processing_controller.h"
#include "twd_settings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColor>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPalette>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

constexpr int SplashOffDelayMs = 400;

QString picturesOrSelf(const QString& home) {
  if (home.isEmpty() || !QFileInfo(home).isDir()) return QString();
  const QString pictures = QDir(home).path() + QStringLiteral("/Pictures");
  return QFileInfo(pictures).isDir() ? pictures : home;
}

// The home directory of the account in the password database, for when HOME is
// unset or stale. QDir::homePath() is no help there: it just repeats HOME.
QString accountHomeDir() {
#ifdef Q_OS_UNIX
  const passwd* account = getpwuid(getuid());
  if (account && account->pw_dir) return QString::fromLocal8Bit(account->pw_dir);
#endif
  return QString();
}

}  // namespace

TWD_MainWindow::TWD_MainWindow(bool showSplash, QWidget* parent) : QMainWindow(parent) {
  splash = new QLabel(QStringLiteral("Twindle"), this, Qt::SplashScreen | Qt::FramelessWindowHint);
  splash->setAlignment(Qt::AlignCenter);
  splash->setMargin(40);

  {
    const TWD_Settings settings;
    prefs.load(settings);
  }

  setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  darkPalette = paletteIsDark(palette());
  if (showSplash) splash->show();

  setWindowTitle(QStringLiteral("Twindle"));
  setAcceptDrops(true);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  inputLabel = new QLabel(central);
  inputLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(inputLabel);
  layout->addStretch();
  setCentralWidget(central);
  displayInputData();

  controller = new TWD_ProcessingController(QThread::idealThreadCount(), this);
  controller->setRuningThreads(prefs.value(QStringLiteral("ThreadCount")));
}

TWD_MainWindow::~TWD_MainWindow() = default;

bool TWD_MainWindow::event(QEvent* event) {
  if (event->type() == TWD_StartEvent::EventType) {
    initOnStart();
    return true;
  }
  if (event->type() == TWD_ProgInitEvent::EventType) {
    programInit();
    return true;
  }
  return QMainWindow::event(event);
}

void TWD_MainWindow::initOnStart() {
  QCoreApplication::postEvent(this, new TWD_ProgInitEvent);
}

void TWD_MainWindow::programInit() {
  qDebug() << "Init";
  loadProgramState();
  const QString folder = TWD_App::startupFolder();
  const QStringList files = TWD_App::startupFiles();
  if (!folder.isEmpty())
    folderDropped(folder);
  else if (!files.isEmpty())
    filesDropped(files);
  TWD_App::clearStartupItems();
  initDone = 1;
  QTimer::singleShot(SplashOffDelayMs, this, &TWD_MainWindow::splashOff);
  setMaximumSize(qRound(qRound(width() * 5.0) * 0.25), qRound(qRound(height() * 5.0) * 0.25));
}

void TWD_MainWindow::splashOff() {
  splash->hide();
}

void TWD_MainWindow::closeProgram() {
  close();
}

void TWD_MainWindow::closeEvent(QCloseEvent* event) {
  saveProgramState();
  event->accept();
}

void TWD_MainWindow::saveProgramState() {
  TWD_Settings settings;
  settings.setValue(QStringLiteral("MainWinGeometry"), geometry());
  if (!inputFolder.isEmpty()) settings.setValue(QStringLiteral("InputFolder"), inputFolder);
}

void TWD_MainWindow::loadProgramState() {
  const TWD_Settings settings;
  const QString folder = settings.value(QStringLiteral("InputFolder")).toString();
  const QFileInfo info(folder);
  if (!folder.isEmpty() && info.isDir() && info.isReadable()) {
    inputFolder = folder;
    inputFiles.clear();
    displayInputData();
  }
}

void TWD_MainWindow::folderDropped(const QString& folder) {
  if (folder.isEmpty()) return;
  inputFolder = folder;
  inputFiles.clear();
  displayInputData();
}

void TWD_MainWindow::filesDropped(const QStringList& files) {
  if (files.isEmpty()) return;
  inputFolder.clear();
  inputFiles = files;
  displayInputData();
}

void TWD_MainWindow::displayInputData() {
  QString text;
  if (!inputFiles.isEmpty()) {
    text = QDir::toNativeSeparators(inputFiles.first());
    if (inputFiles.size() > 1) text = QStringLiteral("%1 and %2 other file(s)").arg(text).arg(inputFiles.size() - 1);
  } else if (!inputFolder.isEmpty()) {
    text = QDir::toNativeSeparators(inputFolder);
  }
  inputLabel->setText(text);
}

QString TWD_MainWindow::getHomeDir() {
  QString home = picturesOrSelf(qEnvironmentVariable("HOME"));
  if (home.isEmpty()) home = picturesOrSelf(accountHomeDir());
  return home;
}

void TWD_MainWindow::setWorkDir() {
  const QString home = getHomeDir();
  if (!home.isEmpty()) QDir::setCurrent(home);
}

bool TWD_MainWindow::paletteIsDark(const QPalette& palette) {
  return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

void TWD_MainWindow::paletteChanged(const QPalette& palette) {
  darkPalette = paletteIsDark(palette);
}
