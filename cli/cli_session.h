#pragma once

#include "batch/batch_tally.h"
#include "cli_inputs.h"
#include "cli_options.h"
#include "pipeline/cr2_work_items.h"
#include "progress_display.h"

#include <QElapsedTimer>
#include <QObject>
#include <QVector>

#include <memory>

class TWD_ProcessingController;

// One run of the command line: analyses every file on the worker pool, prints the
// table (analyze) or converts every Dual Pixel file (convert), the same controller,
// workers and batch logic as the window, and ends with an exit status.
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
  void progress(int code, int id, const QString& text);
  void jobFinished(int id);
  void conversionFinished();
  void end();
  FileRow row(const CR2_data_item& item) const;
  // Processed, written, skipped, errors and not started, counted over the rows.
  CR2_Processing_Counters totals() const;
  int exitStatus() const;
  void printAnalysis() const;
  void printJson() const;

  const CliOptions options;
  ProgressDisplay display;
  std::unique_ptr<TWD_ProcessingController> controller;
  QList<CliInput> inputs;
  QStringList missing;
  QVector<CR2_data_item> items;
  QVector<QString> targetFolders;
  TWD_BatchTally tally;
  QElapsedTimer timer;
  qint64 conversionMs = 0;
  int interrupts = 0;
  int endingSignal = 0;
  bool converting = false;
  bool ended = false;
};
