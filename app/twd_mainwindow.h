#pragma once

#include "batch/twd_prefs.h"
#include "pipeline/cr2_work_items.h"

#include <QByteArray>
#include <QMainWindow>
#include <QMap>
#include <QPalette>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QAction;
class QCheckBox;
class QDialog;
class QLabel;
class QMenu;
class QPushButton;
class QTimeLine;
class ElidedLabel;
class TWD_AnalyzeWindow;
class TWD_FilesList;
class TWD_OptionsPanel;
class TWD_BatchSession;
class TWD_ScrollDialog;
class TWD_splash;
class TWD_updates;

// The program's only top-level window: collects the input, the options and the
// output naming, starts the analysis and the conversion, and owns every other
// window and the processing controller.
class TWD_MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit TWD_MainWindow(bool showSplash, QWidget* parent = nullptr);
  ~TWD_MainWindow() override;

  void initOnStart();
  void folderDropped(const QString& folder);
  void filesDropped(const QStringList& files);
  // A file the desktop asks the running program to open joins the file list.
  void fileOpened(const QString& path);
  void setWorkDir();
  void setStyle(int size);
  static QString getHomeDir();
  static bool paletteIsDark(const QPalette& palette);
  QStringList getFilesList(bool& cancelled);
  void warning(const QString& title, const QString& text);
  void restoreGeometry(const QRect& main, const QRect& debug, const QRect& analyze);
  void rememberUpdateCheckTime();
  // Whether a worker still runs or work is queued; no new analysis or batch starts meanwhile.
  bool engineBusy() const;
  // Drops the queued analyses and conversions and abandons the running ones: each
  // stops at its next step, a DNG being written is finished or removed, and no
  // temporary file stays.
  void abandonWork();
  // A request from outside to end the program (SIGTERM, SIGHUP, Ctrl-C in the
  // terminal it was started from): the work is abandoned, the program state saved,
  // and the event loop ends with 128 + the signal's number.
  void endOnSignal(int signalNumber);

  const TWD_prefs& preferences() const { return prefs; }
  // The batch this window shows: its analysis, its conversion and their results.
  TWD_BatchSession* batchSession() const { return session; }
  bool isDarkPalette() const { return darkPalette; }
  TWD_AnalyzeWindow* analysisWindow() const { return analyzeWindow; }
  TWD_FilesList* filesModel() const { return filesList; }
  // The conversion options: processing type, output location and names.
  TWD_OptionsPanel* optionsPanel() const { return options; }
  TWD_ScrollDialog* debugLogWindow() const { return debugWindow; }
  TWD_ScrollDialog* licenceWindow() const { return eulaWindow; }
  TWD_updates* updateDownloader() const { return updates; }
  QAction* action(const QString& name) const { return actions.value(name); }

  int initDone = 0;
  TWD_splash* splash = nullptr;
  QStringList inputFiles;
  QString inputFolder;
  QRect lastAnalyzeGeometry{QPoint(0, 0), QPoint(-1, -1)};
  bool autoConvert = false;
  // Test seams: the folder dialog, the message box and the browser.
  std::function<QString(const QString& title, const QString& start)> chooseFolder;
  std::function<void(const QString& title, const QString& text)> showWarning;
  std::function<void(const QUrl&)> openUrl;
  std::function<int(QDialog*)> runDialog;
  QString manualFolder;
  // Background update checks: no request before updateRetryTime (UTC seconds)
  // after a failed one, and none while an update notification is open.
  quint32 updateRetryTime = 0;
  quint32 updateRetryDelay = 0;
  bool updateNotificationOpen = false;
  // A scan that lasts longer than this shows its progress with a "Cancel" button.
  qint64 scanDialogDelayMs = 1000;

 signals:
  void ev_FolderDropped(QString);
  void ev_FilesDropped(QStringList);
  void ev_fgUpdatesDownloaded(QByteArray);

 public slots:
  void programInit();
  void splashOff();
  void closeProgram();
  void showAbout();
  void technicalSupportForm();
  void openWebsite();
  void showDebug();
  void showHelp();
  void startAnalyze();
  void startAnalyzeAndProcessAll();
  void processAll();
  void showPreferences();
  void manualUpdateCheck();
  void runBgUpdateCheck();
  void backgroundCheckUpdates();
  void paletteChanged(const QPalette& p);

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // The menu entries: name, text, menu, flags, shortcut and the function they call.
  struct ActionRow;
  static const ActionRow actionTable[];

  void setupGui();
  void displayInputData();
  void selectInputFolder();
  void showEULA();
  bool startAnalyzePhase1();
  void processSelected();
  void processGroups(bool selectedOnly);
  void processBgUpdates(QByteArray data);
  void someDownloaded(QByteArray bytes, int tag);
  // Gives the input label the width of its placeholder at the present font.
  void fitInputPlaceholder();
  void setupActions();
  void setupMenus();
  void setupSlotsAndSignals();
  // The session's reports, shown in the file table and the analysis window.
  void analyzeProgress(const CR2_data_item& item);
  void analyzePhase2();
  void processItemProgress(int id, const QString& status);
  void processingPaused();
  void processingResumed();
  void processingFinished();
  void processingWindowClosed(QRect r);
  void saveProgramState();
  void loadProgramState();
  void limitMaximumSize();
  // Tells in the status bar which given paths were left out.
  void showRefusedPaths(const QStringList& paths);
  void centreOverMe(QWidget* window) const;
  QString pickFolder(const QString& title, const QString& start);
  int exec(QDialog* dialog);
  void openExternal(const QUrl& url);
  void refuseWhileBusy();
  // Puts the next background check off after a failed one, longer each time.
  void postponeUpdateCheck(const QString& reason);

  TWD_prefs prefs;
  TWD_FilesList* filesList = nullptr;
  TWD_updates* updates = nullptr;
  TWD_ScrollDialog* debugWindow = nullptr;
  TWD_ScrollDialog* eulaWindow = nullptr;
  TWD_AnalyzeWindow* analyzeWindow = nullptr;
  TWD_BatchSession* session = nullptr;
  // Widgets, in layout order.
  QPushButton* inputFolderButton = nullptr;
  ElidedLabel* inputLabel = nullptr;
  QCheckBox* recurseBox = nullptr;
  TWD_OptionsPanel* options = nullptr;
  QTimeLine* updateTimeline = nullptr;
  QMap<QString, QAction*> actions;
  QList<QMenu*> menus;
  bool darkPalette = false;
};

// Turns a file-reference URL of the desktop into a path URL; Linux desktops hand
// over path URLs already, so there is nothing to patch.
void macPatchUrl(QUrl& url);
