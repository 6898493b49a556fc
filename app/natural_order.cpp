#include "natural_order.h"

#include <QFileInfo>

#include <algorithm>

namespace {

bool isDigit(QChar c) {
  return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Negative, zero or positive as a reads before, like or after b.
int naturalCompare(const QString& a, const QString& b) {
  int i = 0;
  int j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      // Leading zeros do not count; then the longer run is the larger number,
      // and runs of one length compare digit by digit.
      while (i < a.size() && a[i] == QLatin1Char('0')) ++i;
      while (j < b.size() && b[j] == QLatin1Char('0')) ++j;
      int endA = i;
      int endB = j;
      while (endA < a.size() && isDigit(a[endA])) ++endA;
      while (endB < b.size() && isDigit(b[endB])) ++endB;
      if (endA - i != endB - j) return (endA - i) - (endB - j);
      for (; i < endA; ++i, ++j)
        if (a[i] != b[j]) return a[i].unicode() - b[j].unicode();
      continue;
    }
    const QChar ca = a[i].toCaseFolded();
    const QChar cb = b[j].toCaseFolded();
    if (ca != cb) return ca.unicode() - cb.unicode();
    ++i;
    ++j;
  }
  if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
  return 0;
}

}  // namespace

bool naturalLess(const QString& a, const QString& b) {
  const int order = naturalCompare(a, b);
  return order != 0 ? order < 0 : a < b;
}

void sortByFileName(QStringList& paths) {
  std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
    const QString nameA = QFileInfo(a).fileName();
    const QString nameB = QFileInfo(b).fileName();
    return nameA != nameB ? naturalLess(nameA, nameB) : naturalLess(a, b);
  });
}
