#pragma once

#include "twd_prefs.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

class QLabel;
class QPalette;
class TWD_ProcessingController;

// The program's only top-level window: collects the input, owns the processing
// controller and brings the program up and down.
class TWD_MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit TWD_MainWindow(bool showSplash, QWidget* parent = nullptr);
  ~TWD_MainWindow() override;

  void initOnStart();
  void folderDropped(const QString& folder);
  void filesDropped(const QStringList& files);
  void displayInputData();
  void setWorkDir();
  // The folder Pictures in the user's home directory, or the home directory itself.
  static QString getHomeDir();
  static bool paletteIsDark(const QPalette& palette);

  const TWD_prefs& preferences() const { return prefs; }
  TWD_ProcessingController* processingController() const { return controller; }
  bool isDarkPalette() const { return darkPalette; }

  int initDone = 0;
  QLabel* splash = nullptr;
  QStringList inputFiles;
  QString inputFolder;

 public slots:
  void programInit();
  void splashOff();
  void closeProgram();
  void paletteChanged(const QPalette& palette);

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void saveProgramState();
  void loadProgramState();

  TWD_prefs prefs;
  TWD_ProcessingController* controller = nullptr;
  QLabel* inputLabel = nullptr;
  bool darkPalette = false;
};
