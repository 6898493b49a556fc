/*
 * Turns command-line arguments and desktop open requests into startup paths and, once the main
 * window is ready, hands later requests straight to it. The startup folder, files and refused
 * paths live in static members, so main can ask hasStartupItems before the window exists and the
 * window can read them later. The clock can be replaced through setClock, so the debounce of open
 * requests runs on any millisecond source. The object also reports the system version and
 * processor architecture as one short text.
 */
#include "twd_app.h"

#include "batch/file_name_codec.h"
#include "os_version.h"
#include "twd_mainwindow.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QNetworkProxyFactory>
#include <QOperatingSystemVersion>
#include <QSysInfo>

// Static, so that they outlive any one application object and can be read before the window is
// built.
QStringList TWD_App::_startupFiles;
QString TWD_App::_startupFolder;
QStringList TWD_App::_refusedStartupPaths;
TWD_App* TWD_App::_instance = nullptr;

// Two open requests less than this apart come from one burst of the desktop;
// only the first of them is taken.
static constexpr qint64 OpenRequestWindowMs = 2000;

TWD_App::TWD_App(int& argc, char** argv, int flags)
    : QApplication(argc, argv, flags), clock(&QDateTime::currentMSecsSinceEpoch) {
  // After the application has set the locale, which tells whether names are UTF-8.
  installFileNameCodec();
  QStringList paths;
  for (int i = 1; i < argc; ++i) {
    // Decoded with the file name codec installed just above, so non-UTF-8 names still map back to
    // real paths.
    const QString arg = QFile::decodeName(argv[i]);
    qDebug() << "Got ARGV[i]/utf8" << i << arg;
    paths.append(arg);
  }
  takeStartupPaths(paths);
  _instance = this;
  // Network access follows the system's proxy settings.
  QNetworkProxyFactory::setUseSystemConfiguration(true);
}

// Clears the pointer only when it still refers to this object, so a later instance's registration
// is kept.
TWD_App::~TWD_App() {
  if (_instance == this) _instance = nullptr;
}

void TWD_App::clearStartupItems() {
  _startupFiles.clear();
  _startupFolder.clear();
  _refusedStartupPaths.clear();
}

// Sorts the paths into readable folders, readable files and the rest; the first folder wins and
// the files are dropped, else all the files are kept. For example, [a.cr2, dir1, dir2, gone] gives
// folder dir1 and refused [gone].
void TWD_App::takeStartupPaths(const QStringList& paths) {
  QStringList folders;
  QStringList files;
  QStringList refused;
  for (const QString& arg : paths) {
    const QString path = QDir::fromNativeSeparators(arg);
    const QFileInfo info(path);
    if (info.isDir() && info.isReadable()) {
      folders.append(path);
    } else if (info.isFile() && info.isReadable()) {
      files.append(path);
    } else {
      qDebug() << "Not file/not folder/not readable" << path;
      // The process serial number a macOS launch adds is no path of the user's.
      if (!arg.startsWith(QLatin1String("-psn_"))) refused.append(path);
    }
  }
  // Replaces any earlier startup items, including those from open requests that came before.
  clearStartupItems();
  _refusedStartupPaths = refused;
  if (!folders.isEmpty()) {
    qDebug() << "Set startup folder to" << folders.first();
    _startupFolder = folders.first();
  } else if (!files.isEmpty()) {
    qDebug() << "Set startup file to" << files.first();
    _startupFiles = files;
  }
}

QList<int> TWD_App::osVersionNumbers() {
#ifdef Q_OS_MACOS
  const QOperatingSystemVersion os = QOperatingSystemVersion::current();
  // A part the system does not report comes back negative and is shown as 0.
  return {os.majorVersion(), qMax(0, os.minorVersion()), qMax(0, os.microVersion())};
#else
  // Elsewhere the kernel version stands in: "6.1.0-18-amd64" gives 6, 1, 0.
  return versionTriple(QSysInfo::kernelVersion());
#endif
}

// For example, 6, 1, 0 on x86_64 reads "6.1.0.x64".
QString TWD_App::osVersion() {
  QStringList parts;
  for (int number : osVersionNumbers()) parts.append(QString::number(number));
  return QStringLiteral("%1.%2").arg(parts.join(QLatin1Char('.')), osArch());
}

QString TWD_App::osArch() {
  const QString arch = QSysInfo::currentCpuArchitecture();
  return arch == QLatin1String("x86_64") ? QStringLiteral("x64") : arch;
}

void TWD_App::setClock(Clock newClock) {
  clock = std::move(newClock);
}

// Only open requests are taken here; every other event goes to QApplication unchanged.
bool TWD_App::event(QEvent* event) {
  if (event->type() != QEvent::FileOpen) return QApplication::event(event);
  fileOpenRequest(static_cast<QFileOpenEvent*>(event)->file());
  return true;
}

// Accepts an open request unless one of the same kind came within 2000 ms, measured from the last
// request rather than the last one taken: requests at 10000, 11500 and 13000 ms keep only the
// first. A folder also restarts the file window, so files arriving with a folder are dropped.
void TWD_App::fileOpenRequest(const QString& path) {
  if (mainWindow) mainWindow->splashOff();
  qDebug() << "Event FileOpen:" << path;
  const qint64 now = clock();
  // Before the window's initialisation has finished, requests only become startup items, which the
  // window reads later.
  const bool windowReady = mainWindow && mainWindow->initDone > 0;
  if (QFileInfo(path).isDir()) {
    if (now > lastFolderOpenTime + OpenRequestWindowMs) {
      if (windowReady) {
        qDebug() << "MacEvent: dropping folder" << path;
        mainWindow->folderDropped(path);
      } else {
        qDebug() << "MacEvent: set as startup folder" << path;
        // A later folder replaces the stored one, while files accumulate.
        _startupFolder = path;
      }
    }
    lastFolderOpenTime = now;
    lastFileOpenTime = now;
    return;
  }
  if (now > lastFileOpenTime + OpenRequestWindowMs) {
    if (windowReady) {
      qDebug() << "MacEvent: dropping file" << path;
      mainWindow->fileOpened(path);
    } else {
      qDebug() << "MacEvent: set as startup file" << path;
      _startupFiles.append(path);
    }
  } else {
    qDebug() << "MacEvent: Ignoring file" << path;
  }
  lastFileOpenTime = now;
}

// Refused paths do not count; only a folder or files that could be read do.
bool hasStartupItems() {
  return !TWD_App::startupFiles().isEmpty() || !TWD_App::startupFolder().isEmpty();
}
