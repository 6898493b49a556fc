#pragma once

#include <QDialog>

class QLabel;

// A small non-modal window that shows which entry a long scan has reached and
// lets the user cancel it.
class TWD_MessageDialog : public QDialog {
  Q_OBJECT

 public:
  TWD_MessageDialog(const QString& title, const QString& text, QWidget* parent);

  void setCurrentItem(const QString& text);

  bool cancelled = false;

 public slots:
  void cancel();

 private:
  QLabel* item = nullptr;
};
