/*
 * Sets the label text, eliding the middle to the label's current width minus two pixels when elide
 * is true.
 */
#include "elided_label.h"

#include <QFontMetrics>

void ElidedLabel::setText(bool elide, const QString& text) {
  if (!elide) {
    QLabel::setText(text);
    return;
  }
  setTextFormat(Qt::AutoText);
  QLabel::setText(fontMetrics().elidedText(text, Qt::ElideMiddle, width() - 2));
}
