/*
 * Builds output file names: frame suffixes, numbered variants, names beside the views, a source's
 * base name, and the pattern that joins three name parts with a suffix and an extension.
 */
#include "batch/filename_pattern.h"

#include <twindle/core/processing_modes.h>

#include <QFileInfo>

#include <algorithm>

QString frameSuffix(int choice, int frame) {
  static const char marks[3][2] = {{'1', '2'}, {'A', 'B'}, {'a', 'b'}};
  // The choice picks a row by halves and the separator by parity: choice 3 gives row 1 and "_", so
  // frame 1 becomes "_B"; choices past 5 stay on the last row.
  choice = std::max(choice, 0);
  const int row = std::clamp(choice / 2, 0, 2);
  const QChar separator = choice % 2 == 0 ? QLatin1Char('-') : QLatin1Char('_');
  if (frame == twindle::MergedFrameMark) return QString(separator) + QStringLiteral("HR");
  if (frame == twindle::ViewAMark) return QString(separator) + QStringLiteral("VA");
  if (frame == twindle::ViewBMark) return QString(separator) + QStringLiteral("VB");
  // Any other frame value is clamped to 0 or 1, so -1 gives the first mark.
  return QString(separator) + QLatin1Char(marks[row][std::clamp(frame, 0, 1)]);
}

QString viewsCompanionName(const QString& viewAName, const QString& tail) {
  const int dot = viewAName.lastIndexOf(QLatin1Char('.'));
  // The two characters before the last dot are dropped only when they are "VA". A name without
  // them loses just its extension, and a name without a dot keeps everything before the tail.
  const int mark = dot >= 2 && viewAName.midRef(dot - 2, 2) == QLatin1String("VA") ? dot - 2 : dot;
  return (mark < 0 ? viewAName : viewAName.left(mark)) + tail;
}

QString numberedFileName(const QString& fileName, int n) {
  const int dot = fileName.lastIndexOf(QLatin1Char('.'));
  const QString variant = QStringLiteral("-(%1)").arg(n);
  // IMG_0001.dng and 2 give IMG_0001-(2).dng; with no dot, the number goes at the end.
  return dot < 0 ? fileName + variant : fileName.left(dot) + variant + fileName.mid(dot);
}

QString sourceBaseName(const QString& sourcePath) {
  return QFileInfo(sourcePath).completeBaseName();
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
    if (isSequence) ++sequences;
  }
  if (sequenceParts) *sequenceParts = sequences;
  // sequences counts parts, not digits, so two sequence parts give 2 whatever their widths.
  return name + frameSuffix(choice, frame) + extension;
}
