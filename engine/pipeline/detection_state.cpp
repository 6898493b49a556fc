/*
 * Turns a detection state, and any error reason an item carries, into the status column's text.
 */
#include "pipeline/detection_state.h"

#include "pipeline/cr2_work_items.h"

#include <QStringList>

QString detectStateText(int state) {
  static const QStringList texts = {
      QStringLiteral("Analyzing"),          QStringLiteral("OK"),
      QStringLiteral("Unsupported camera"), QStringLiteral("Not DualPixelRaw"),
      QStringLiteral("DualPixel RAW"),      QStringLiteral("Error"),
  };
  // value() gives an empty string for any state outside 0 to 5, such as 6.
  return texts.value(state);
}

QString detectionText(const CR2_data_item& item) {
  const QString state = detectStateText(item.detectState);
  return item.reason.isEmpty() ? state : QStringLiteral("%1 (%2)").arg(state, item.reason);
}
