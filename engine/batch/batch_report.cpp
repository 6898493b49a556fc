#include "batch/batch_report.h"

QString progressStatusText(int code, const QString& file) {
  const QString message = progressMessage(code);
  return message.contains(QLatin1Char('%')) ? message.arg(file) : message;
}

QString elapsedText(qint64 ms) {
  const int decimals = ms < 1000 ? 3 : ms < 10000 ? 2 : ms < 100000 ? 1 : 0;
  return QStringLiteral("%1 sec").arg(double(ms) / 1000.0, 0, 'f', decimals);
}

QString resultMessage(const CR2_Processing_Counters& counters, const QString& elapsed, bool richText) {
  auto files = [](int n) { return n == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(n); };
  const int written = counters.value(StatWritten);
  const int notStarted = counters.value(StatNotStarted);
  const QString heading = notStarted > 0 ? QStringLiteral("Conversion stopped") : QStringLiteral("Conversion finished");
  QString line =
      QStringLiteral("%1: %2 processed in %3, %4 written, %5 skipped, %6 with errors")
          .arg(richText ? QStringLiteral("<b>%1</b>").arg(heading) : heading, files(counters.value(StatProcessed)),
               elapsed, written == 1 ? QStringLiteral("1 DNG") : QStringLiteral("%1 DNGs").arg(written),
               files(counters.value(StatSkipped)), files(counters.value(StatErrors)));
  if (notStarted > 0) line += QStringLiteral(", %1 not started").arg(files(notStarted));
  return line;
}
