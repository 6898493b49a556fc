#pragma once

#include "batch/batch_report.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// What became of each file of a conversion batch, told by its progress reports,
// and the batch's totals. Every total counts source files, except the DNGs and
// map files written: a file with any failure is a file with errors, one that
// wrote nothing because of the existing-file or overexposure rules is skipped,
// one cut short by abandoning the batch is abandoned, not processed. A code
// counts as a failure, a skip or a written DNG as progressCounter() says, names
// a file written as progressWroteFile() says and adds a remark as
// progressIsNote() says, so new codes need no change here.
class TWD_BatchTally {
 public:
  enum Outcome { NotStarted, Running, Converted, Skipped, Failed, Abandoned };

  // Starts a batch of the jobs with these ids, forgetting the last one; the ids
  // that never report are the files not started.
  void start(const QList<int>& ids);
  // A progress report; a job not named at the start joins the batch.
  void report(int id, int code, const QString& text);

  Outcome outcome(int id) const;
  // The last status text shown for the file.
  QString status(int id) const;
  // The status texts of what the file came to, in order: DNGs and map files
  // written, outputs skipped, failures, remarks, "Abandoned".
  QStringList outcomes(int id) const;
  // The status texts of the file's failures, and of its skipped outputs.
  QStringList failures(int id) const;
  QStringList skips(int id) const;
  // Remarks on the outcome that count as nothing (outputs named apart from
  // another source's).
  QStringList notes(int id) const;
  // Names of the files written for the file: its DNGs and any others (the
  // disparity map's files).
  QStringList written(int id) const;
  // How many of them are DNGs.
  int dngsWritten(int id) const;
  // Processed, written, skipped, errors, not started, abandoned, map files written.
  CR2_Processing_Counters totals() const;

 private:
  struct File {
    bool started = false;
    bool abandoned = false;
    QString status;
    QStringList outcomes;
    QStringList written;
    int dngs = 0;
    QStringList failures;
    QStringList skips;
    QStringList notes;
  };

  QList<int> ids;
  QHash<int, File> files;
};
