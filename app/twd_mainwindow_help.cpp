// The "About" window, the licence agreement, the manual, the web links and the debug log.
#include "app_info.h"
#include "data_paths.h"
#include "twd_mainwindow.h"
#include "twd_scroll_dialog.h"
#include "twd_splash.h"

#include <QFileInfo>
#include <QPushButton>
#include <QUrl>

namespace {

// Looked for in manualFolder when that is set, otherwise in the installed data folder.
const char* const ManualName = "Twindle-Manual.pdf";

}  // namespace

// The splash window is reused as the modal "About" box, with its OK button made visible.
void TWD_MainWindow::showAbout() {
  centreOverMe(splash);
  splash->setModal(true);
  splash->okButton->show();
  splash->show();
}

// The splash is hidden first, so only the licence window stays on screen over the main window.
void TWD_MainWindow::showEULA() {
  splash->hide();
  eulaWindow->show();
  eulaWindow->raise();
  centreOverMe(eulaWindow);
  eulaWindow->setModal(true);
}

void TWD_MainWindow::showHelp() {
  const QString folder = manualFolder.isEmpty() ? installedDataFolder() : manualFolder;
  const QString path = QStringLiteral("%1/%2").arg(folder, QString::fromLatin1(ManualName));
  const QFileInfo manual(path);
  // A missing or unreadable manual makes this return quietly, with no message.
  if (!manual.isFile() || !manual.isReadable()) return;
  // The absolute path gives a complete file URL for the browser seam.
  const QUrl url = QUrl::fromLocalFile(manual.absoluteFilePath());
  openExternal(url);
}

void TWD_MainWindow::openWebsite() {
  const QUrl url = app_info::webUrl(QStringLiteral("/Twindle"), QStringLiteral("splash"));
  openExternal(url);
}

void TWD_MainWindow::technicalSupportForm() {
  const QUrl url = app_info::webUrl(QStringLiteral("/contact/Twindle"), QStringLiteral("support"));
  openExternal(url);
}

// The existing log window is reused and brought to the front.
void TWD_MainWindow::showDebug() {
  debugWindow->show();
  debugWindow->raise();
}
