/*
 * Reads up to three leading dot-separated numbers from a version text.
 */
#include "os_version.h"

#include <QRegularExpression>

QList<int> versionTriple(const QString& text) {
  static const QRegularExpression leadingNumbers(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
  const QRegularExpressionMatch match = leadingNumbers.match(text.trimmed());
  QList<int> numbers;
  // Unmatched groups capture an empty string, which toInt turns into 0: "5.15" gives 5, 15, 0, and
  // text without leading digits gives 0, 0, 0.
  for (int part = 1; part <= 3; ++part) numbers.append(match.captured(part).toInt());
  return numbers;
}
