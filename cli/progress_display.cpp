/*
 * Draws a one-line progress bar on standard error with a carriage return and the erase-line
 * escape. printLine fits the run's own lines in by erasing the bar, printing the line, then
 * redrawing the bar. finish erases the bar and zeroes total, so later draws stay silent until
 * start is called again.
 */
#include "progress_display.h"

#include "batch/batch_report.h"

namespace {

constexpr int kBarWidth = 30;
constexpr int kItemWidth = 36;

}  // namespace

void ProgressDisplay::start(const QString& text, int count) {
  label = text;
  total = count;
  done = 0;
  item.clear();
  draw();
}

void ProgressDisplay::advance(const QString& name) {
  ++done;
  item = name;
  draw();
}

void ProgressDisplay::printLine(const QString& line, FILE* stream) {
  clear();
  std::fputs(escapeControlCharacters(line).toLocal8Bit().constData(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
  draw();
}

void ProgressDisplay::finish() {
  clear();
  total = 0;
}

void ProgressDisplay::clear() {
  // shown records whether a bar is on screen, so with no terminal or no bar nothing is erased.
  if (!shown) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown = false;
}

void ProgressDisplay::draw() {
  // Zero total (before start or after finish) draws nothing and also keeps the division below from
  // dividing by zero.
  if (!enabled || total <= 0) return;
  // Integer division rounds down: with done 5 and total 12, 5*30/12 gives 12 '#' and 18 '.', and
  // the bar is full only when done equals total.
  const int filled = done * kBarWidth / total;
  QString name = escapeControlCharacters(item);
  // A longer name keeps its last 33 characters after "...", so it stays 36 wide and its end, with
  // the extension, stays visible.
  if (name.size() > kItemWidth) name = QStringLiteral("...") + name.right(kItemWidth - 3);
  const QString bar = QStringLiteral("\r\033[K%1 [%2%3] %4/%5 %6")
                          .arg(label, QString(filled, QLatin1Char('#')), QString(kBarWidth - filled, QLatin1Char('.')))
                          .arg(done)
                          .arg(total)
                          .arg(name);
  std::fputs(bar.toLocal8Bit().constData(), stderr);
  std::fflush(stderr);
  shown = true;
}
