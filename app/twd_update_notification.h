#pragma once

#include <QDialog>

// Offers a newer version found by the background check.
class TWD_UpdateNotification : public QDialog {
  Q_OBJECT

 public:
  enum Result { Skipped = 0, OpenPage = 1 };

  TWD_UpdateNotification(const QString& version, QWidget* parent);

 private slots:
  void DownloadPressed();
  void skipPressed();
};
