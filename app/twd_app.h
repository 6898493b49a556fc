#pragma once

#include <QApplication>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TWD_MainWindow;

// The application object: turns command-line paths into startup items and takes
// the desktop's open requests, before and after the main window is ready.
class TWD_App : public QApplication {
 public:
  // Milliseconds since the epoch.
  using Clock = std::function<qint64()>;

  TWD_App(int& argc, char** argv, int flags = ApplicationFlags);
  ~TWD_App() override;

  static QStringList startupFiles() { return _startupFiles; }
  static QString startupFolder() { return _startupFolder; }
  // The paths given that are neither a readable folder nor a readable file; the
  // window says so once it is up.
  static QStringList refusedStartupPaths() { return _refusedStartupPaths; }
  static void clearStartupItems();
  // The first readable folder among the paths, or else every readable file,
  // becomes the startup input.
  static void takeStartupPaths(const QStringList& paths);

  static QList<int> osVersionNumbers();
  static QString osVersion();
  static QString osArch();

  static TWD_App* instance() { return _instance; }

  void setClock(Clock clock);

  TWD_MainWindow* mainWindow = nullptr;

 protected:
  bool event(QEvent* event) override;

 private:
  void fileOpenRequest(const QString& path);

  qint64 lastFolderOpenTime = 0;
  qint64 lastFileOpenTime = 0;
  Clock clock;

  static QStringList _startupFiles;
  static QString _startupFolder;
  static QStringList _refusedStartupPaths;
  static TWD_App* _instance;
};

bool hasStartupItems();
