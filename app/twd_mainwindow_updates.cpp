// The update check: in the background by the chosen frequency, or from the menu.
#include "twd_mainwindow.h"
#include "twd_settings.h"
#include "twd_update_dialog.h"
#include "twd_update_notification.h"
#include "twd_updates.h"
#include "update_answer.h"

#include <QDateTime>
#include <QDebug>
#include <QFont>
#include <QFontMetrics>

#include <algorithm>

namespace {

constexpr int BackgroundTag = 0;

// Days between background checks by "UpdatesCheckFrequency"; 0 = once per run, -1 = never.
int daysBetweenChecks(int frequency) {
  static const int days[] = {0, 1, 3, 7, 15, 30, -1};
  return days[std::clamp(frequency, 0, 6)];
}

quint32 nowUtcSeconds() {
  return quint32(QDateTime::currentSecsSinceEpoch());
}

}  // namespace

void TWD_MainWindow::backgroundCheckUpdates() {
  updates->doDownload(makeUpdateUrl(), BackgroundTag);
}

void TWD_MainWindow::runBgUpdateCheck() {
  const int days = daysBetweenChecks(prefs.value(QStringLiteral("UpdatesCheckFrequency")));
  if (days <= 0) return;
  const quint32 last = TWD_Settings().value(QStringLiteral("LastUpdateCheck"), 0u).toUInt();
  if (last + quint32(days) * 86400u < nowUtcSeconds()) updates->doDownload(makeUpdateUrl(), BackgroundTag);
}

void TWD_MainWindow::someDownloaded(QByteArray bytes, int tag) {
  if (tag == BackgroundTag)
    processBgUpdates(bytes);
  else if (tag == TWD_UpdateDialog::Tag)
    emit ev_fgUpdatesDownloaded(bytes);
}

void TWD_MainWindow::processBgUpdates(QByteArray data) {
  // A failed request or a stray answer is no check: the next chance tries again.
  if (!isUpdateAnswer(data)) {
    qWarning() << "Update check could not be completed";
    return;
  }
  const QMap<QString, QString> answer = parseDownloadUrl(data);
  const QUrl page(answer.value(QStringLiteral("URL")));
  if (answer.contains(QStringLiteral("URL"))) {
    if (!isWebPage(page)) {
      qWarning() << "Update answer with a download page that is no web address:" << page.toString();
      return;
    }
    TWD_UpdateNotification notification(answer.value(QStringLiteral("VERSION")), this);
    if (exec(&notification) == TWD_UpdateNotification::OpenPage) {
      openExternal(page);
    }
  }
  rememberUpdateCheckTime();
}

void TWD_MainWindow::rememberUpdateCheckTime() {
  TWD_Settings().setValue(QStringLiteral("LastUpdateCheck"), nowUtcSeconds());
}

void TWD_MainWindow::manualUpdateCheck() {
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(std::max(7, prefs.value(QStringLiteral("StandardFontSize"))));
  const int letterWidth = QFontMetrics(font).horizontalAdvance(QLatin1Char('w'));
  const QUrl url = makeUpdateUrl();
  TWD_UpdateDialog dialog(updates, url, letterWidth, this);
  connect(this, &TWD_MainWindow::ev_fgUpdatesDownloaded, &dialog, &TWD_UpdateDialog::downloaded);
  updates->doDownload(url, TWD_UpdateDialog::Tag);
  dialog.setMinimumWidth(40 * letterWidth);
  const int result = exec(&dialog);
  if (result == TWD_UpdateDialog::OpenPage) {
    const QUrl page(dialog.downloadUrl);
    if (isWebPage(page)) {
      openExternal(page);
    }
    rememberUpdateCheckTime();
  } else if (result == TWD_UpdateDialog::Skipped || result == TWD_UpdateDialog::Acknowledged) {
    rememberUpdateCheckTime();
  }
}
