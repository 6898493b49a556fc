/*
 * Turns progress codes into status text and batch counts, and formats the elapsed time and the
 * line that closes a batch.
 */
#include "batch_report.h"

QString progressStatusText(int code, const QString& file) {
  const QString message = progressMessage(code);
  // A message without a % is returned unchanged, so arg is only called on text that has a
  // placeholder.
  return message.contains(QLatin1Char('%')) ? message.arg(file) : message;
}

void countProgress(CR2_Processing_Counters& counters, int code) {
  CR2_Processing_Stats stat;
  if (progressCounter(code, &stat)) ++counters[stat];
}

QString elapsedText(qint64 ms) {
  // For example, 1500 ms reads "1.50 sec" and 123456 ms reads "123 sec".
  const int decimals = ms < 1000 ? 3 : ms < 10000 ? 2 : ms < 100000 ? 1 : 0;
  return QStringLiteral("%1 sec").arg(double(ms) / 1000.0, 0, 'f', decimals);
}

QString resultMessage(const CR2_Processing_Counters& counters, const QString& elapsed, bool richText) {
  const int processed = counters.value(StatProcessed);
  const QString heading =
      richText ? QStringLiteral("<b>Conversion finished</b>") : QStringLiteral("Conversion finished");
  // The last arg call fills %6 with the time and %7 with the plural s, which only a count above 1
  // gets.
  return QStringLiteral("%1: %2 file%7 processed in %6, %3 written, %4 skipped, %5 errors")
      .arg(heading)
      .arg(processed)
      .arg(counters.value(StatWritten))
      .arg(counters.value(StatSkipped))
      .arg(counters.value(StatErrors))
      .arg(elapsed, processed > 1 ? QStringLiteral("s") : QString());
}
