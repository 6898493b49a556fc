#pragma once

#include "batch/batch_session.h"
#include "cli_inputs.h"
#include "cli_options.h"
#include "pipeline/cr2_work_items.h"
#include "progress_display.h"

#include <QObject>

// One run of the command line: a view of a batch session, as the window is. It
// analyses every file, prints the table (analyze) or converts every Dual Pixel
// file (convert), and ends with an exit status.
class CliSession : public QObject {
  Q_OBJECT

 public:
  CliSession(const CliOptions& options, bool terminal);
  ~CliSession() override;

  void start();
  // Ctrl-C, SIGTERM, SIGHUP (the terminal closed) or SIGPIPE (the reader of the
  // output gone): the first starts no new file, the second abandons the running
  // ones. The run then ends with 128 + the first signal's number.
  void interrupt(int signalNumber);

  enum ExitStatus { Success = 0, FileFailed = 1, UsageError = 2 };

 signals:
  void finished(int exitStatus);

 private:
  // What became of one file of a conversion, as the report tells it.
  struct FileRow {
    QString state;        // "converted", "skipped", "error", "abandoned", "not converted", "not started"
    QString reason;       // why it was not converted; empty when it was
    QStringList outputs;  // every file written
    int dngs = 0;         // how many of them are DNGs
  };

  void analysed(const CR2_data_item& item);
  void analysisFinished();
  void startConversion();
  void jobFinished(int id);
  void conversionFinished();
  void end();
  FileRow row(const CR2_data_item& item) const;
  // Processed, written, skipped, errors, not started, abandoned and map files
  // written, counted over the rows.
  CR2_Processing_Counters totals() const;
  int exitStatus() const;
  void printAnalysis() const;
  void printJson() const;

  const CliOptions options;
  ProgressDisplay display;
  TWD_BatchSession* session = nullptr;
  QList<CliInput> inputs;
  QStringList missing;
  int interrupts = 0;
  int endingSignal = 0;
  bool converting = false;
  bool ended = false;
};
