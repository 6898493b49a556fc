#pragma once

#include <QString>

#include <cstdio>

// Progress of a run on a terminal: one bar on standard error, redrawn in place,
// kept below the lines the run prints. Without a terminal it draws nothing, and
// the lines alone tell the progress.
class ProgressDisplay {
 public:
  // `enabled` when standard error is a terminal.
  explicit ProgressDisplay(bool enabled) : enabled(enabled) {}

  void start(const QString& label, int total);
  void advance(const QString& item);
  // Prints a line on standard output (or error), the bar moved below it. Here and
  // in the bar, control characters (of file names) are shown escaped.
  void printLine(const QString& line, FILE* stream = stdout);
  void finish();

 private:
  void draw();
  void clear();

  const bool enabled;
  bool shown = false;
  QString label;
  QString item;
  int total = 0;
  int done = 0;
};
