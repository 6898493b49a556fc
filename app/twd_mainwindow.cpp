/*
 * Builds and runs the main window. It loads the preferences, sizes the fonts, creates the file
 * table, the analysis, debug and licence windows, the menus and the batch session, and wires them
 * together. Start-up runs in two posted events: the first schedules update checks and posts the
 * second, which restores the saved state and applies the startup folder or files. Input is either
 * one folder or a list of files, whether it comes from the folder button, a drop, the startup
 * paths or an open request, and it is passed to the options panel. Function members, when set,
 * replace the folder dialog, URL opening, dialog runs and warning boxes.
 */
#include "twd_mainwindow.h"

#include "batch/batch_options.h"
#include "batch/batch_session.h"
#include "batch/twd_settings.h"
#include "elided_label.h"
#include "twd_analyze_window.h"
#include "twd_app.h"
#include "twd_events.h"
#include "twd_files_list.h"
#include "twd_logger.h"
#include "twd_options_panel.h"
#include "twd_prefs_dialog.h"
#include "twd_scroll_dialog.h"
#include "twd_splash.h"
#include "twd_updates.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTextStream>
#include <QThread>
#include <QTimeLine>
#include <QTimer>
#include <QVBoxLayout>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

constexpr int SplashOffDelayMs = 400;
constexpr int SplashFontSize = 12;
constexpr int MinimumFontSize = 7;
// The program logo of the header: about one title line high at the largest base size.
constexpr int HeaderLogoHeight = 48;
const QString InputPlaceholder =
    QStringLiteral("<i>No folder selected.<br/>Select via the button, or just drop one here.</i>");

// Prefers the Pictures folder inside home and falls back to home itself. It gives an empty string
// when home is empty or is not a folder.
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

// The largest of the point sizes 12 … 8 at which 45 lines fit into 90 % of the screen.
int fittingFontSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen the available height is 0, nothing fits and 7 is returned. Example:
  // with 720 pixels available, a 17-pixel line gives 765 and fails the strict test, while a
  // 15-pixel line gives 675 and that size is chosen.
  const int available = screen ? (screen->availableGeometry().height() * 9) / 10 : 0;
  for (int size : {12, 11, 10, 9, 8}) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(size);
    if (QFontMetrics(font).height() * 45 < available) return size;
  }
  return MinimumFontSize;
}

enum ActionFlag { Checkable = 1, Disabled = 2, SeparatorBefore = 4, Checked = 8, Invisible = 16 };

}  // namespace

// One row of actionTable: the object name, the menu text, the menu (0 none, 1 File, 2 Help, as
// setupMenus reads it), ActionFlag bits, an optional shortcut and the slot that is triggered.
struct TWD_MainWindow::ActionRow {
  const char* name;
  const char* text;
  int menu;
  int flags;
  const char* shortcut;
  void (TWD_MainWindow::*slot)();
};

// The Debug log action starts hidden; the constructor shows it when the debug log preference is
// non-zero.
const TWD_MainWindow::ActionRow TWD_MainWindow::actionTable[] = {
    {"OpenFolder", "Open Folder", 1, 0, "Ctrl+O", &TWD_MainWindow::selectInputFolder},
    {"Preferences", "Preferences", 1, SeparatorBefore, "Ctrl+,", &TWD_MainWindow::showPreferences},
    {"ExitProgram", "Quit", 1, SeparatorBefore, "Ctrl+Q", &TWD_MainWindow::closeProgram},
    {"About", "About", 2, 0, nullptr, &TWD_MainWindow::showAbout},
    {"Manual", "PDF Manual", 2, SeparatorBefore, "F1", &TWD_MainWindow::showHelp},
    {"Website", "Twindle Web page", 2, 0, nullptr, &TWD_MainWindow::openWebsite},
    {"TechSupport", "Contact technical support", 2, 0, nullptr, &TWD_MainWindow::technicalSupportForm},
    {"UpdatesCheck", "Check for updates", 2, SeparatorBefore, nullptr, &TWD_MainWindow::manualUpdateCheck},
    {"DebugLog", "Debug log", 2, SeparatorBefore | Invisible, nullptr, &TWD_MainWindow::showDebug},
};

// The resource trees live in this static library; nothing else would pull them in.
static void initResources() {
  Q_INIT_RESOURCE(twd_resources);
  Q_INIT_RESOURCE(twd_resources_retina);
}

TWD_MainWindow::TWD_MainWindow(bool showSplash, QWidget* parent) : QMainWindow(parent) {
  initResources();
  splash = new TWD_splash(SplashFontSize, this);
  filesList = new TWD_FilesList(this);
  updates = new TWD_updates(this);

  {
    const TWD_Settings settings;
    prefs.load(settings);
  }
  // A stored size of 5 or less counts as unset and is replaced by the size that fits the screen.
  if (prefs.standardFontSize <= 5) prefs.standardFontSize = fittingFontSize();
  // A size above the largest offered (a hand-edited store) would not fit the screen.
  prefs.standardFontSize = std::min(prefs.standardFontSize, int(TWD_PrefsDialog::LargestFontSize));
  // The style sheet never goes below 7 pt: a stored 6 gives a 7 pt style while the preference
  // keeps 6.
  setStyle(std::max(MinimumFontSize, prefs.standardFontSize));

  setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  // Dark means the window background is darker than its text, and the table's row colours follow
  // that.
  darkPalette = paletteIsDark(palette());
  filesList->applyPalette(darkPalette);
  if (showSplash) splash->show();

  // The handler is installed before the log window exists, and it drops every message while the
  // mode is 0 or win is unset.
  qInstallMessageHandler(TWD_Logger::myloggerfunction);
  debugWindow = new TWD_ScrollDialog(QStringLiteral("Debug log"), true, this);
  eulaWindow = new TWD_ScrollDialog(QStringLiteral("Twindle End User License Agreement"), false, this);
  {
    QFile eula(QStringLiteral(":/EULA.txt"));
    if (eula.open(QIODevice::ReadOnly | QIODevice::Text)) {
      QTextStream stream(&eula);
      stream.setCodec("UTF-8");
      eulaWindow->setPlainText(stream.readAll());
    }
  }
  analyzeWindow = new TWD_AnalyzeWindow(this);
  analyzeWindow->setSourceData(filesList);
  TWD_Logger::win = debugWindow;
  // OR-ing in 0xF0 keeps the low byte above 15, the handler's cut-off. Warnings and worse
  // therefore always reach the window, while debug and info lines still depend on the preference's
  // bits.
  TWD_Logger::setMode(prefs.debugLog | 0xF0);

  setWindowTitle(QStringLiteral("Twindle"));
  setAcceptDrops(true);

  setCentralWidget(new QWidget(this));
  setupGui();
  // Actions must exist before the menus, which look them up by name, and before the next line
  // reads the debug action.
  setupActions();
  setupMenus();
  actions.value(QStringLiteral("DebugLog"))->setVisible(prefs.debugLog != 0);

  // Created before setupSlotsAndSignals, which connects to it.
  session = new TWD_BatchSession(QThread::idealThreadCount(), prefs.threadCount, this);

  setupSlotsAndSignals();

  // Only initOnStart starts the timeline, and only when update checks are periodic. A loop count
  // of 0 repeats it until it is stopped, and each frame change runs a background check.
  updateTimeline = new QTimeLine(660000, this);
  updateTimeline->setLoopCount(0);
  updateTimeline->setFrameRange(0, 10);
  updateTimeline->setEasingCurve(QEasingCurve::Linear);
}

TWD_MainWindow::~TWD_MainWindow() {
  // The log window dies with this window; messages after that have nowhere to go.
  if (TWD_Logger::win == debugWindow) TWD_Logger::win = nullptr;
}

void TWD_MainWindow::setupGui() {
  auto* layout = new QVBoxLayout(centralWidget());
  const bool retina = devicePixelRatioF() >= 2.0;
  // On screens with a pixel ratio of 2 or more, the doubled image is loaded, scaled to twice the
  // height and marked with ratio 2, so it shows at the same logical size: the 48-pixel logo
  // becomes 96 device pixels. A height of 0 keeps the image's own size.
  auto picture = [retina](const char* normal, const char* doubled, int height = 0) {
    QPixmap pixmap(QString::fromLatin1(retina ? doubled : normal));
    if (height > 0) pixmap = pixmap.scaledToHeight(retina ? 2 * height : height, Qt::SmoothTransformation);
    if (retina) pixmap.setDevicePixelRatio(2.0);
    return pixmap;
  };
  // The window must fit a 1280 x 800 screen at every base font size offered, so
  // its rows are few and full: related controls share a row, and buttons here
  // are framed more tightly than in the dialogs.
  centralWidget()->setStyleSheet(QStringLiteral(
      "QPushButton {margin: 2px; padding: 3px 12px; border-radius: 10px;}\n"
      "QGroupBox {border: 1px solid #a0a0a0; border-radius: 6px; margin-top: 0.6em; padding-top: 0.55em;}\n"
      "QGroupBox::title {subcontrol-origin: margin; left: 10px; padding: 0 4px;}\n"));
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setSpacing(4);

  auto* headerRow = new QHBoxLayout;
  // Name and purpose on one line, to keep the header low.
  auto* titleLabel =
      new QLabel(QStringLiteral("<span style=\"font-size: x-large; font-weight: bold\">Twindle<sup>&beta;eta</sup>"
                                "</span>&nbsp;&nbsp; Split Dual Pixel RAW files into separate DNGs"),
                 this);
  titleLabel->setContentsMargins(20, 0, 20, 0);
  auto* logoLabel = new QLabel(this);
  logoLabel->setPixmap(picture(":/logo/2to1_90px.png", ":/logo/2to1_180px.png", HeaderLogoHeight));
  auto* makerLogoLabel = new QLabel(this);
  makerLogoLabel->setPixmap(picture(":/logo/Sensa_Blue_w90px.png", ":/logo/Sensa_Blue_w180.png"));
  auto* legalLabel = new QLabel(QStringLiteral("<small>\u00a9 2026 Sensa LLC</small>"), this);
  headerRow->addWidget(logoLabel);
  headerRow->addWidget(titleLabel);
  headerRow->addStretch(5);
  headerRow->addWidget(makerLogoLabel);
  headerRow->addWidget(legalLabel, 0, Qt::AlignRight | Qt::AlignVCenter);
  layout->addLayout(headerRow);
  auto* inputBox = new QGroupBox(QStringLiteral("Select images to process"), this);
  auto* inputGrid = new QGridLayout(inputBox);
  // Group contents sit close to their frames and to each other, as in the options below.
  inputGrid->setContentsMargins(8, 0, 8, 4);
  inputGrid->setVerticalSpacing(4);
  // The tests and the screenshot tour find the controls by their object names.
  inputFolderButton = new QPushButton(QStringLiteral("Select input folder"), inputBox);
  inputFolderButton->setObjectName(QStringLiteral("inputFolderButton"));
  inputLabel = new ElidedLabel(inputBox);
  inputLabel->setObjectName(QStringLiteral("inputLabel"));
  inputLabel->setText(false, InputPlaceholder);
  inputLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  recurseBox = new QCheckBox(QStringLiteral("Recurse subfolders"), inputBox);
  recurseBox->setObjectName(QStringLiteral("recurseBox"));
  inputGrid->addWidget(inputFolderButton, 0, 0);
  inputGrid->addWidget(inputLabel, 0, 1);
  inputGrid->addWidget(recurseBox, 0, 2);
  inputGrid->setColumnStretch(1, 1);
  layout->addWidget(inputBox);

  options = new TWD_OptionsPanel(this);
  // Folder choices inside the options panel go through pickFolder, so its hook covers them as
  // well.
  options->chooseFolder = [this](const QString& title, const QString& start) { return pickFolder(title, start); };
  layout->addWidget(options);

  layout->addStretch(3);
  auto* buttons = new QHBoxLayout;
  auto* analyzeButton = new QPushButton(QStringLiteral("Analyze"), this);
  analyzeButton->setObjectName(QStringLiteral("analyzeButton"));
  auto* analyzeConvertButton = new QPushButton(QStringLiteral("Analyze + Convert All"), this);
  analyzeConvertButton->setObjectName(QStringLiteral("analyzeConvertButton"));
  auto* quitButton = new QPushButton(QStringLiteral("Quit"), this);
  connect(quitButton, &QPushButton::clicked, this, &QWidget::close);
  connect(analyzeButton, &QPushButton::clicked, this, &TWD_MainWindow::startAnalyze);
  connect(analyzeConvertButton, &QPushButton::clicked, this, &TWD_MainWindow::startAnalyzeAndProcessAll);
  buttons->addWidget(analyzeButton);
  buttons->addWidget(analyzeConvertButton);
  buttons->addStretch(10);
  buttons->addWidget(quitButton);
  layout->addLayout(buttons);
  fitInputPlaceholder();
}

void TWD_MainWindow::fitInputPlaceholder() {
  // Room for the whole placeholder; paths are elided to whatever width there is.
  const QString shown = inputLabel->text();
  inputLabel->setText(false, InputPlaceholder);
  // Polishing first applies the style sheet's font, so the width measured is the width that will
  // be shown.
  inputLabel->ensurePolished();
  inputLabel->setMinimumWidth(inputLabel->sizeHint().width());
  inputLabel->setText(false, shown);
}

void TWD_MainWindow::setupActions() {
  for (const ActionRow& row : actionTable) {
    auto* action = new QAction(QString::fromLatin1(row.text), this);
    action->setCheckable(row.flags & Checkable);
    action->setEnabled(!(row.flags & Disabled));
    action->setChecked(row.flags & Checked);
    action->setVisible(!(row.flags & Invisible));
    connect(action, &QAction::triggered, this, row.slot);
    if (row.shortcut) {
      action->setShortcut(QKeySequence(QString::fromLatin1(row.shortcut)));
      // As application shortcuts, they also work while another window of the program is active.
      action->setShortcutContext(Qt::ApplicationShortcut);
    }
    // The menu number and the separator flag are also kept on the action as properties.
    action->setProperty("twdMenu", row.menu);
    action->setProperty("twdSeparator", bool(row.flags & SeparatorBefore));
    actions.insert(QString::fromLatin1(row.name), action);
  }
}

void TWD_MainWindow::setupMenus() {
  menuBar()->setCursor(Qt::ArrowCursor);
  menus.append(menuBar()->addMenu(QStringLiteral("File")));
  menus.append(menuBar()->addMenu(QStringLiteral("Help")));
  for (const ActionRow& row : actionTable) {
    QAction* action = actions.value(QString::fromLatin1(row.name));
    // Menu 0 puts the action on the window itself, with no menu entry.
    if (row.menu == 0) {
      addAction(action);
      continue;
    }
    QMenu* menu = menus.value(row.menu - 1);
    // Separators are added only in the Help menu; the File rows' SeparatorBefore flag adds none.
    if ((row.flags & SeparatorBefore) && row.menu != 1) menu->addSeparator();
    menu->addAction(action);
  }
}

void TWD_MainWindow::setupSlotsAndSignals() {
  // Queued: an answer may open a modal notification, which must not run inside the
  // network layer's own signal.
  connect(updates, &TWD_updates::ev_downloaded, this, &TWD_MainWindow::someDownloaded, Qt::QueuedConnection);
  connect(this, &TWD_MainWindow::ev_FilesDropped, this, &TWD_MainWindow::filesDropped);
  connect(this, &TWD_MainWindow::ev_FolderDropped, this, &TWD_MainWindow::folderDropped);
  connect(inputFolderButton, &QPushButton::clicked, this, &TWD_MainWindow::selectInputFolder);
  connect(recurseBox, &QCheckBox::toggled, options, &TWD_OptionsPanel::setRecursive);
  connect(analyzeWindow, &TWD_AnalyzeWindow::processAllPressed, this, &TWD_MainWindow::processAll);
  connect(analyzeWindow, &TWD_AnalyzeWindow::processSelectedPressed, this, &TWD_MainWindow::processSelected);
  connect(analyzeWindow, &TWD_AnalyzeWindow::signalPause, session, &TWD_BatchSession::pause);
  connect(analyzeWindow, &TWD_AnalyzeWindow::signalResume, session, &TWD_BatchSession::resume);
  connect(analyzeWindow, &TWD_AnalyzeWindow::signalClosed, this, &TWD_MainWindow::processingWindowClosed);
  connect(splash, &TWD_splash::EULA_Clicked, this, &TWD_MainWindow::showEULA);
  // Queued: the window follows the session once the session's own call has returned.
  connect(session, &TWD_BatchSession::itemChanged, this, &TWD_MainWindow::processItemProgress, Qt::QueuedConnection);
  connect(session, &TWD_BatchSession::conversionFinished, this, &TWD_MainWindow::processingFinished,
          Qt::QueuedConnection);
  connect(session, &TWD_BatchSession::conversionPaused, this, &TWD_MainWindow::processingPaused, Qt::QueuedConnection);
  connect(session, &TWD_BatchSession::conversionResumed, this, &TWD_MainWindow::processingResumed,
          Qt::QueuedConnection);
  connect(session, &TWD_BatchSession::itemAnalysed, this, &TWD_MainWindow::analyzeProgress, Qt::QueuedConnection);
  connect(session, &TWD_BatchSession::analysisFinished, this, &TWD_MainWindow::analyzePhase2, Qt::QueuedConnection);
}

void TWD_MainWindow::setStyle(int size) {
  // Tables and text fields run 2 points below the base size, so base 10 gives 8 pt there.
  setStyleSheet(
      QStringLiteral("QWidget {font-size: %1pt;}\n"
                     "QTextEdit {font-size: %2pt;}\n"
                     "QProgressBar {text-align: center;}\n"
                     "QHeaderView::section {font-weight: 500; border: 1px solid black;}\n"
                     "QTableView {font-size: %2pt; alternate-background-color: #f8f8f8; "
                     "border: 2px solid gray; border-radius: 10px; padding: 10px;}\n"
                     "QTableView::item {margin: 5px;}\n"
                     "QPushButton {border: 2px solid gray; background: #ffffff; color: #000000; border-radius: 15px; "
                     "margin: 15px; padding: 10px;}\n"
                     "QPushButton:disabled {background: #f0f0f0; color: #8a8a8a;}\n")
          .arg(size)
          .arg(size - 2));
}

bool TWD_MainWindow::event(QEvent* event) {
  // The two start-up events arrive in order, because the start event's handler posts the init
  // event.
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
  // A frequency of 0 or less means a single background check 15 seconds after start; otherwise the
  // looping timeline repeats checks.
  if (prefs.updatesCheckFrequency <= 0) {
    QTimer::singleShot(15000, this, &TWD_MainWindow::backgroundCheckUpdates);
  } else {
    connect(updateTimeline, &QTimeLine::frameChanged, this, &TWD_MainWindow::runBgUpdateCheck);
    updateTimeline->start();
  }
  // Posting instead of calling lets the current event finish first, so the state is restored only
  // afterwards.
  QCoreApplication::postEvent(this, new TWD_ProgInitEvent);
}

void TWD_MainWindow::programInit() {
  qDebug() << "Init";
  loadProgramState();
  const QString folder = TWD_App::startupFolder();
  const QStringList files = TWD_App::startupFiles();
  // A startup folder wins over startup files.
  if (!folder.isEmpty())
    folderDropped(folder);
  else if (!files.isEmpty())
    filesDropped(files);
  showRefusedPaths(TWD_App::refusedStartupPaths());
  // Cleared so the same paths are not applied again.
  TWD_App::clearStartupItems();
  initDone = 1;
  QTimer::singleShot(SplashOffDelayMs, this, &TWD_MainWindow::splashOff);
  // Taken after the startup input is shown, so the limit is based on the window's settled size.
  limitMaximumSize();
}

void TWD_MainWindow::showRefusedPaths(const QStringList& paths) {
  if (paths.isEmpty()) return;
  QStringList shown;
  for (const QString& path : paths) shown.append(QDir::toNativeSeparators(path));
  statusBar()->showMessage(
      QStringLiteral("Not opened, no readable folder or file: %1").arg(shown.join(QStringLiteral(", "))));
}

void TWD_MainWindow::limitMaximumSize() {
  // The maximum becomes about 1.25 times the current size: a width of 1000 gives 5000, then 1250.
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
  // State is saved on every close, and the close is never refused.
  event->accept();
}

void TWD_MainWindow::folderDropped(const QString& folder) {
  if (folder.isEmpty()) return;
  inputFolder = folder;
  // A folder replaces any file list. Only a folder can be recursed, so the box is enabled here and
  // disabled for files.
  inputFiles.clear();
  recurseBox->setEnabled(true);
  displayInputData();
}

void TWD_MainWindow::filesDropped(const QStringList& files) {
  // An empty list is ignored and leaves the current input in place.
  if (files.isEmpty()) return;
  inputFolder.clear();
  inputFiles = files;
  recurseBox->setEnabled(false);
  displayInputData();
}

void TWD_MainWindow::fileOpened(const QString& path) {
  // The input is a folder or a file list, never both.
  if (inputFiles.isEmpty()) {
    filesDropped({path});
    return;
  }
  // Example: with a folder open, opening a.dng replaces it with the list {a.dng}, and opening
  // b.dng next appends it, giving two files.
  inputFiles.append(path);
  displayInputData();
}

void TWD_MainWindow::displayInputData() {
  if (!inputFiles.isEmpty()) {
    QString text = QDir::toNativeSeparators(inputFiles.first());
    // Three files show as the first path followed by "and 2 other file(s)".
    if (inputFiles.size() > 1) text = QStringLiteral("%1 and %2 other file(s)").arg(text).arg(inputFiles.size() - 1);
    inputLabel->setText(true, text);
  } else if (!inputFolder.isEmpty()) {
    inputLabel->setText(true, QDir::toNativeSeparators(inputFolder));
  }
  // The options panel is updated even when neither input is set.
  options->setInput(inputFolder, inputFiles);
}

QString TWD_MainWindow::pickFolder(const QString& title, const QString& start) {
  // chooseFolder, when set, replaces the file dialog.
  if (chooseFolder) return chooseFolder(title, start);
  return QFileDialog::getExistingDirectory(this, title, start, QFileDialog::ShowDirsOnly);
}

void TWD_MainWindow::selectInputFolder() {
  const QString folder = pickFolder(QStringLiteral("Select Input folder"), inputFolder);
  // A cancelled dialog gives an empty path and changes nothing.
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
  folderDropped(folder);
}

void TWD_MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Only drags that carry a URL list are accepted; other drags never reach the drop handler.
  if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list"))) event->acceptProposedAction();
}

void TWD_MainWindow::dragMoveEvent(QDragMoveEvent* event) {
  event->acceptProposedAction();
}

void TWD_MainWindow::dropEvent(QDropEvent* event) {
  event->acceptProposedAction();
  QStringList folders;
  QStringList files;
  // A readable folder anywhere in the drop wins, and only the first one is used. Otherwise every
  // readable file is taken, and anything else is skipped. Example: dropping x.dng, folder A and
  // folder B opens A.
  for (QUrl url : event->mimeData()->urls()) {
    if (url.path(QUrl::FullyDecoded).startsWith(QLatin1String("/.file/id="))) macPatchUrl(url);
    const QFileInfo info(url.toLocalFile());
    if (info.isDir() && info.isReadable())
      folders.append(info.filePath());
    else if (info.isFile() && info.isReadable())
      files.append(info.filePath());
  }
  if (!folders.isEmpty())
    emit ev_FolderDropped(folders.first());
  else if (!files.isEmpty())
    emit ev_FilesDropped(files);
}

void macPatchUrl(QUrl&) {}

QString TWD_MainWindow::getHomeDir() {
  // HOME is tried first, then the account database's directory, and each one prefers its Pictures
  // subfolder.
  QString home = picturesOrSelf(qEnvironmentVariable("HOME"));
  if (home.isEmpty()) home = picturesOrSelf(accountHomeDir());
  return home;
}

void TWD_MainWindow::setWorkDir() {
  const QString home = getHomeDir();
  // The current directory is left unchanged when no home folder is found.
  if (!home.isEmpty()) QDir::setCurrent(home);
}

bool TWD_MainWindow::paletteIsDark(const QPalette& palette) {
  // Example: a window lightness of 30 under text of 220 counts as dark.
  return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

void TWD_MainWindow::paletteChanged(const QPalette& palette) {
  darkPalette = paletteIsDark(palette);
  filesList->applyPalette(darkPalette);
}

void TWD_MainWindow::centreOverMe(QWidget* window) const {
  // Uses the other window's current size, so that size must be set before the call.
  window->move(x() + width() / 2 - window->width() / 2, y() + height() / 2 - window->height() / 2);
}

void TWD_MainWindow::openExternal(const QUrl& url) {
  // openUrl, runDialog and showWarning work like chooseFolder: when set, each replaces the desktop
  // call.
  if (openUrl)
    openUrl(url);
  else
    QDesktopServices::openUrl(url);
}

int TWD_MainWindow::exec(QDialog* dialog) {
  return runDialog ? runDialog(dialog) : dialog->exec();
}

void TWD_MainWindow::warning(const QString& title, const QString& text) {
  // Every warning goes to the log first, whether or not a box is shown.
  qWarning() << "warning called" << title << text;
  if (showWarning) {
    showWarning(title, text);
    return;
  }
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
  // The message label is widened to 45 widths of 'W' so that long texts wrap less.
  if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
    label->setMinimumWidth(45 * label->fontMetrics().horizontalAdvance(QLatin1Char('W')));
  box.exec();
}
