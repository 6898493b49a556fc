/*
 * Formats the texts a batch shows: a row's status from a progress code, the elapsed time, the
 * summary line at the end, and file names with their control characters escaped.
 */
#include "batch/batch_report.h"

QString progressStatusText(int code, const QString& file) {
  const QString message = progressMessage(code);
  // Only a message with a placeholder takes the file name; the others are shown as they stand.
  return message.contains(QLatin1Char('%')) ? message.arg(file) : message;
}

QString elapsedText(qint64 ms) {
  // For example, 850 ms gives "0.850 sec", 12345 ms gives "12.3 sec" and 250000 ms gives "250
  // sec".
  const int decimals = ms < 1000 ? 3 : ms < 10000 ? 2 : ms < 100000 ? 1 : 0;
  return QStringLiteral("%1 sec").arg(double(ms) / 1000.0, 0, 'f', decimals);
}

QString resultMessage(const CR2_Processing_Counters& counters, const QString& elapsed, bool richText) {
  auto count = [](int n, const QString& one, const QString& many) {
    return n == 1 ? QStringLiteral("1 %1").arg(one) : QStringLiteral("%1 %2").arg(n).arg(many);
  };
  auto files = [&](int n) { return count(n, QStringLiteral("file"), QStringLiteral("files")); };
  const int notStarted = counters.value(StatNotStarted);
  const int abandoned = counters.value(StatAbandoned);
  const int mapFiles = counters.value(StatMapFilesWritten);
  QString written = count(counters.value(StatWritten), QStringLiteral("DNG"), QStringLiteral("DNGs"));
  if (mapFiles > 0)
    written += QStringLiteral(" and ") + count(mapFiles, QStringLiteral("map file"), QStringLiteral("map files"));
  const QString heading =
      notStarted > 0 || abandoned > 0 ? QStringLiteral("Conversion stopped") : QStringLiteral("Conversion finished");
  QString line =
      QStringLiteral("%1: %2 processed in %3, %4 written, %5 skipped, %6 with errors")
          .arg(richText ? QStringLiteral("<b>%1</b>").arg(heading) : heading, files(counters.value(StatProcessed)),
               elapsed, written, files(counters.value(StatSkipped)), files(counters.value(StatErrors)));
  if (abandoned > 0) line += QStringLiteral(", %1 abandoned").arg(files(abandoned));
  if (notStarted > 0) line += QStringLiteral(", %1 not started").arg(files(notStarted));
  return line;
}

QString escapeControlCharacters(const QString& text) {
  QString escaped;
  escaped.reserve(text.size());
  for (const QChar c : text) {
    if (c.category() == QChar::Other_Control)
      escaped += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    else
      escaped += c;
  }
  return escaped;
}
