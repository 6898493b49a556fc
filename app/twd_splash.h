#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QLabelClick;

// The start-up splash, which also serves as the "About" window (then with "OK").
class TWD_splash : public QDialog {
  Q_OBJECT

 public:
  TWD_splash(int fontSize, QWidget* parent);

  QPushButton* okButton = nullptr;

 signals:
  void EULA_Clicked();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int fontSize;
  QVBoxLayout* layout = nullptr;
  QString styleText;
  QLabel* title = nullptr;
  QLabel* logo = nullptr;
  QLabel* links = nullptr;
  QLabelClick* agreement = nullptr;
  QLabel* version = nullptr;
};
