/*
 * Maps a detection state to its label; a state outside 0 to 5 gives an empty string.
 */
#include "detection_state.h"

#include <QStringList>

QString detectStateText(int state) {
  static const QStringList texts = {
      QStringLiteral("Analyzing"),          QStringLiteral("OK"),
      QStringLiteral("Unsupported camera"), QStringLiteral("Not DualPixelRaw"),
      QStringLiteral("DualPixel RAW"),      QStringLiteral("Error"),
  };
  return texts.value(state);
}
