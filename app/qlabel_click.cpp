/*
 * Emits a click signal on each mouse press, whichever button.
 */
#include "qlabel_click.h"

#include <QMouseEvent>

void QLabelClick::mousePressEvent(QMouseEvent* event) {
  emit ev_Clicked();
  // Accepted, so the press does not travel on to the parent widget.
  event->accept();
}
