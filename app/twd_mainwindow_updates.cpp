// The update check: in the background by the chosen frequency, or from the menu.
#include "batch/twd_settings.h"
#include "twd_mainwindow.h"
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
// A failed background check is tried again after an hour, then after twice the
// wait each further time, never waiting longer than a day.
constexpr quint32 FirstRetryDelay = 3600;
constexpr quint32 LongestRetryDelay = 86400;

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
  const int days = daysBetweenChecks(prefs.updatesCheckFrequency);
  if (days <= 0) return;
  if (updateNotificationOpen || nowUtcSeconds() < updateRetryTime) return;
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
  const QMap<QString, QString> answer = parseDownloadUrl(data);
  const QUrl page(answer.value(QStringLiteral("URL")));
  // A failed request, a stray answer or an offer of something other than a web
  // page is no check: it is tried again later, not at every tick.
  if (!isUpdateAnswer(data)) {
    postponeUpdateCheck(QStringLiteral("Update check could not be completed"));
    return;
  }
  if (answer.contains(QStringLiteral("URL")) && !isWebPage(page)) {
    postponeUpdateCheck(QStringLiteral("Update answer with a download page that is no web address: ") +
                        page.toString());
    return;
  }
  updateRetryDelay = 0;
  updateRetryTime = 0;
  // Recorded now, not when the notification closes: the ticks while it is open
  // find the check done.
  rememberUpdateCheckTime();
  if (!answer.contains(QStringLiteral("URL"))) return;
  TWD_UpdateNotification notification(answer.value(QStringLiteral("VERSION")), this);
  updateNotificationOpen = true;
  const int choice = exec(&notification);
  updateNotificationOpen = false;
  if (choice == TWD_UpdateNotification::OpenPage) openExternal(page);
}

void TWD_MainWindow::postponeUpdateCheck(const QString& reason) {
  updateRetryDelay = updateRetryDelay ? std::min(2 * updateRetryDelay, LongestRetryDelay) : FirstRetryDelay;
  updateRetryTime = nowUtcSeconds() + updateRetryDelay;
  qWarning().noquote() << reason << QStringLiteral("(next try in %1 minutes)").arg(updateRetryDelay / 60);
}

void TWD_MainWindow::rememberUpdateCheckTime() {
  TWD_Settings().setValue(QStringLiteral("LastUpdateCheck"), nowUtcSeconds());
}

void TWD_MainWindow::manualUpdateCheck() {
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(std::max(7, prefs.standardFontSize));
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
