/*
 * Shows the progress and the outcome of a manual update check. At first only Cancel is shown; it
 * aborts the request under Tag and closes with NoResult. downloaded takes the fetched body. The
 * first body hides Cancel and shows either "Open download page" with Skip, or OK. Each button
 * closes the dialog with its Result value, and downloadUrl keeps the offered page for the caller.
 */
#include "twd_update_dialog.h"

#include "twd_updates.h"
#include "update_answer.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMutexLocker>
#include <QPushButton>

TWD_UpdateDialog::TWD_UpdateDialog(TWD_updates* downloader, const QUrl& requestUrl, int letters, QWidget* parent)
    : QDialog(parent), updates(downloader), url(requestUrl), letterWidth(letters) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
  setWindowTitle(QStringLiteral("Twindle: update check"));
  auto* grid = new QGridLayout(this);
  label = new QLabel(QStringLiteral("Downloading update data...."), this);
  grid->addWidget(label, 0, 0, 1, 5);
  cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  okButton = new QPushButton(QStringLiteral("OK"), this);
  downloadButton = new QPushButton(QStringLiteral("Open download page"), this);
  skipButton = new QPushButton(QStringLiteral("Skip"), this);
  const int textWidth = QFontMetrics(downloadButton->font()).horizontalAdvance(downloadButton->text());
  // The download button is made a quarter wider than its text (80 px of text gives 100 px), and
  // the dialog at least three text widths wide.
  downloadButton->setMinimumWidth(textWidth * 10 / 8);
  setMinimumWidth(3 * textWidth);
  // Cancel, OK and Skip share cell (1, 4); only one of them is visible at any moment.
  grid->addWidget(cancelButton, 1, 4);
  grid->addWidget(okButton, 1, 4);
  grid->addWidget(downloadButton, 1, 3);
  grid->addWidget(skipButton, 1, 4);
  okButton->hide();
  downloadButton->hide();
  skipButton->hide();
  connect(cancelButton, &QPushButton::pressed, this, &TWD_UpdateDialog::cancelPressed);
  connect(okButton, &QPushButton::pressed, this, &TWD_UpdateDialog::okPressed);
  connect(downloadButton, &QPushButton::pressed, this, &TWD_UpdateDialog::downloadPressed);
  connect(skipButton, &QPushButton::pressed, this, &TWD_UpdateDialog::skipPressed);
}

TWD_UpdateDialog::~TWD_UpdateDialog() {
  // Waits up to one second for the mutex, which cancelPressed holds while it runs.
  if (mutex.tryLock(1000)) mutex.unlock();
}

void TWD_UpdateDialog::cancelPressed() {
  QMutexLocker lock(&mutex);
  // answered is set before the abort, so any later downloaded call, such as the aborted reply's
  // empty body, returns at once.
  answered = true;
  if (updates) updates->abort(Tag);
  done(NoResult);
}

void TWD_UpdateDialog::downloaded(QByteArray bytes) {
  // Only the first answer counts.
  if (answered) return;
  answered = true;
  cancelButton->hide();
  const QMap<QString, QString> answer = parseDownloadUrl(bytes);
  const bool offered = answer.contains(QStringLiteral("URL"));
  // An offer whose page is no web address is unusable, so the check did not complete.
  checkCompleted = isUpdateAnswer(bytes) && (!offered || isWebPage(QUrl(answer.value(QStringLiteral("URL")))));
  if (offered && checkCompleted) {
    setWindowTitle(QStringLiteral("Twindle: new version available"));
    label->setText(QStringLiteral("Twindle update (<b>%1</b>) available.")
                       .arg(answer.value(QStringLiteral("VERSION")).toHtmlEscaped()));
    downloadUrl = answer.value(QStringLiteral("URL"));
    downloadButton->show();
    skipButton->show();
  } else if (checkCompleted) {
    setWindowTitle(QStringLiteral("Twindle: up to date"));
    label->setText(QStringLiteral("Twindle is up to date"));
    okButton->show();
  } else {
    setWindowTitle(QStringLiteral("Twindle: update check failed"));
    label->setText(QStringLiteral("The update check could not be completed. Please try again later."));
    okButton->show();
  }
}

void TWD_UpdateDialog::downloadPressed() {
  done(OpenPage);
}

void TWD_UpdateDialog::skipPressed() {
  done(Skipped);
}

void TWD_UpdateDialog::okPressed() {
  // OK after a failed check gives NoResult, so nothing is remembered.
  done(checkCompleted ? Acknowledged : NoResult);
}
