/*
 * A dialog with a white background that names the given version, HTML-escaped, and offers "Open
 * download page" and Skip. Each button closes the dialog with its Result value.
 */
#include "twd_update_notification.h"

#include <QGridLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

TWD_UpdateNotification::TWD_UpdateNotification(const QString& version, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Twindle: new version available"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
  QPalette white = palette();
  white.setColor(QPalette::All, QPalette::Window, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);

  auto* grid = new QGridLayout(this);
  grid->addWidget(
      new QLabel(QStringLiteral("Twindle update (<b>%1</b>) available.").arg(version.toHtmlEscaped()), this), 0, 0, 1,
      4);
  auto* download = new QPushButton(QStringLiteral("Open download page"), this);
  auto* skip = new QPushButton(QStringLiteral("Skip"), this);
  grid->addWidget(download, 1, 1, 1, 2);
  grid->addWidget(skip, 1, 3);
  // The buttons act on mouse press, not on release. QDialog's reject, for instance from Escape,
  // ends with 0, which equals Skipped.
  connect(download, &QPushButton::pressed, this, &TWD_UpdateNotification::DownloadPressed);
  connect(skip, &QPushButton::pressed, this, &TWD_UpdateNotification::skipPressed);
}

void TWD_UpdateNotification::DownloadPressed() {
  done(OpenPage);
}

void TWD_UpdateNotification::skipPressed() {
  done(Skipped);
}
