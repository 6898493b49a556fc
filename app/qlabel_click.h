#pragma once

#include <QLabel>

// A label that reports a press anywhere on it, for link-like texts.
class QLabelClick : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

 signals:
  void ev_Clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};
