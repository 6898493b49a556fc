#pragma once

#include <QHeaderView>
#include <QPoint>

// The file table's header; a click on the check-mark column selects or clears
// every convertible row.
class TWD_Header : public QHeaderView {
  Q_OBJECT

 public:
  explicit TWD_Header(QWidget* parent = nullptr);

  bool allChecked = false;

 signals:
  void ev_StateChanged(bool);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool isOnCheckSection(const QPoint& pos) const;

  // A toggle needs press and release on the check-mark section without a drag
  // or a resize in between: pressing a title or a section edge selects nothing.
  bool pressedOnCheckSection = false;
  QPoint pressPos;
  int pressSectionSize = 0;
};
