/*
 * Header for the file table whose check-mark section works as a select-all toggle. A press records
 * where it landed and the section's width. The release flips allChecked and emits the new state
 * only when both ends fall inside the check section and nothing was dragged or resized in between.
 */
#include "twd_header.h"

#include <QApplication>
#include <QMouseEvent>

#include <cstdlib>

namespace {

// Pixels around a section border where a press grabs the border for resizing.
constexpr int ResizeGrip = 4;

}  // namespace

TWD_Header::TWD_Header(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

bool TWD_Header::isOnCheckSection(const QPoint& pos) const {
  const int section = logicalIndexAt(pos);
  if (section != 0) return false;
  const int start = sectionViewportPosition(section);
  const int end = start + sectionSize(section);
  // Example: a section running from x 0 to 25 accepts presses at 5 through 20, because the 4
  // pixels at each edge belong to the resize grip.
  return pos.x() > start + ResizeGrip && pos.x() < end - ResizeGrip;
}

void TWD_Header::mousePressEvent(QMouseEvent* event) {
  pressedOnCheckSection = event->button() == Qt::LeftButton && isOnCheckSection(event->pos());
  pressPos = event->pos();
  pressSectionSize = sectionSize(0);
  QHeaderView::mousePressEvent(event);
}

void TWD_Header::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressedOnCheckSection && event->button() == Qt::LeftButton && isOnCheckSection(event->pos()) &&
                     (event->pos() - pressPos).manhattanLength() < QApplication::startDragDistance() &&
                     sectionSize(0) == pressSectionSize;
  pressedOnCheckSection = false;
  // The base class sees every release, so resizes and section moves finish normally before any
  // toggle.
  QHeaderView::mouseReleaseEvent(event);
  if (!click) return;
  allChecked = !allChecked;
  viewport()->update();
  emit ev_StateChanged(allChecked);
}
