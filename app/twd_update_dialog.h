#pragma once

#include <QDialog>
#include <QMutex>
#include <QString>
#include <QUrl>

class QLabel;
class QPushButton;
class TWD_updates;

// The manual update check: waits for the answer, then offers the new version,
// says that the program is up to date, or that the check could not be completed.
class TWD_UpdateDialog : public QDialog {
  Q_OBJECT

 public:
  // Closed, cancelled or a failed check acknowledged: nothing is remembered.
  enum Result { NoResult = 0, OpenPage = 1, Skipped = 2, Acknowledged = 3 };
  static constexpr int Tag = 1;

  TWD_UpdateDialog(TWD_updates* updates, const QUrl& url, int letterWidth, QWidget* parent);
  ~TWD_UpdateDialog() override;

  QString downloadUrl;
  QLabel* message() const { return label; }
  QPushButton* cancel() const { return cancelButton; }
  QPushButton* ok() const { return okButton; }
  QPushButton* download() const { return downloadButton; }
  QPushButton* skip() const { return skipButton; }

 public slots:
  void downloaded(QByteArray bytes);

 private slots:
  void cancelPressed();
  void downloadPressed();
  void skipPressed();
  void okPressed();

 private:
  TWD_updates* updates;
  QUrl url;
  int letterWidth;
  QMutex mutex;
  QLabel* label = nullptr;
  QPushButton* cancelButton = nullptr;
  QPushButton* okButton = nullptr;
  QPushButton* downloadButton = nullptr;
  QPushButton* skipButton = nullptr;
  bool answered = false;
  bool checkCompleted = false;
};
