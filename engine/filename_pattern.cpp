/*
 * Builds output names from pattern parts plus a frame suffix, and lists the six suffix choices.
 */
#include "filename_pattern.h"

#include <algorithm>

QString frameSuffix(int choice, int frame) {
  static const char marks[3][2] = {{'1', '2'}, {'A', 'B'}, {'a', 'b'}};
  choice = std::max(choice, 0);
  // Even choices use '-' and odd ones '_'; the rows are digits, capitals and lower case, so choice
  // 3 gives "_A" and "_B". Negative choices act as 0, and frames are clamped to 0 or 1.
  const int row = std::clamp(choice / 2, 0, 2);
  const QChar separator = choice % 2 == 0 ? QLatin1Char('-') : QLatin1Char('_');
  return QString(separator) + QLatin1Char(marks[row][std::clamp(frame, 0, 1)]);
}

QStringList suffixList() {
  QStringList items;
  for (int choice = 0; choice < 6; ++choice)
    items << QStringLiteral("%1/%2").arg(frameSuffix(choice, 0), frameSuffix(choice, 1));
  return items;
}

QString TWD_FilenamePattern::generateFilename(const QString& base, int choice, int frame, const QDateTime& date,
                                              int seq, int* sequenceParts) const {
  QString name;
  int sequences = 0;
  for (const TWD_FilenamePartState& part : parts) {
    bool isSequence = false;
    name += part.mkText(base, date, seq, isSequence);
    // Counts the parts that reported a sequence number; the count goes back through sequenceParts
    // when the caller asks for it.
    if (isSequence) ++sequences;
  }
  if (sequenceParts) *sequenceParts = sequences;
  return name + frameSuffix(choice, frame) + extension;
}
