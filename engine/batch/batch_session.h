#pragma once

#include "batch/batch_options.h"
#include "batch/batch_tally.h"
#include "pipeline/cr2_work_items.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class TWD_ProcessingController;
class TWD_prefs;

// The items of the given raw files, in the given order, numbered from 0 and not
// analysed yet.
QVector<CR2_data_item> dataItemsFromPaths(const QStringList& paths);

// One batch over the worker pool, as the window and the command line run it: the
// analysis of the items, the conversion of the chosen ones, pause, stop and
// abandon, what became of each file (the tally) and the result line. Its views
// follow it through the signals and never drive the pool themselves.
class TWD_BatchSession : public QObject {
  Q_OBJECT

 public:
  // What the job builder made of a conversion: how many jobs, the sequence number
  // the next batch starts from and the longest output name.
  struct Conversion {
    int jobs = 0;
    int nextSequence = 0;
    QString longestName;
  };

  // A pool of `workers` workers, of which `running` convert at once.
  TWD_BatchSession(int workers, int running, QObject* parent = nullptr);
  ~TWD_BatchSession() override;

  void setRunningLimit(int running);

  // Takes these items as the session's files and queues their analysis.
  void analyse(const QVector<CR2_data_item>& items);
  const QVector<CR2_data_item>& items() const { return files; }
  // Drops the analyses not started yet.
  void stopAnalysis();

  // Queues the conversion of the files with these ids, in order, with every option
  // resolved by the job builder. inputFolderOf, when given, names the folder each
  // file's subfolders mirror from (the command line converts several at once).
  Conversion convert(const QList<int>& ids, const TWD_BatchOptions& options, const TWD_prefs& prefs,
                     const std::function<QString(int id)>& inputFolderOf = nullptr);
  // The folder the file's outputs go to: the job's target, or beside the source.
  QString targetFolder(int id) const;

  void pause();
  void resume();
  // No queued analysis or conversion starts any more; the running ones finish.
  void stopQueued();
  // Also the running ones stop at their next step; a DNG being written is finished
  // or removed, and no temporary file stays.
  void abandon();
  // Whether a worker still runs or work is queued.
  bool isBusy() const;

  const TWD_BatchTally& tally() const { return batchTally; }
  // Processed, written, skipped, errors, not started, abandoned and map files
  // written, over the jobs of the batch.
  CR2_Processing_Counters counters() const { return batchTally.totals(); }
  // Time from the start of the conversion to its end; 0 until it has ended.
  qint64 conversionMs() const { return elapsedMs; }
  // The line that tells how the conversion ended, with these totals.
  QString resultLine(const CR2_Processing_Counters& counters, bool richText) const;

 signals:
  void itemAnalysed(const CR2_data_item& item);
  void analysisFinished();
  // A progress report of a file, after the tally took it; status is the text it
  // shows, empty when the report shows nothing.
  void itemChanged(int id, const QString& status);
  // A file's job has ended, after all of its reports.
  void itemFinished(int id);
  void conversionPaused(int queued);
  void conversionResumed();
  void conversionFinished();

 private:
  void analysed(const CR2_data_item& item);
  void progress(int code, int id, const QString& text);
  void paused(int queued);
  void resumed();
  void finished();

  TWD_ProcessingController* pool = nullptr;
  QVector<CR2_data_item> files;
  QHash<int, QString> targets;
  TWD_BatchTally batchTally;
  QElapsedTimer clock;
  qint64 elapsedMs = 0;
};
