/*
 * Runs one batch over a TWD_ProcessingController. analyse stores the files and queues their
 * metadata, and analysed replaces each stored item with its report. convert turns the chosen ids
 * into jobs through a fresh TWD_BatchJobBuilder, records each target folder, starts the tally and
 * clock, and queues the jobs. The controller's signals come back through private slots that log,
 * feed the tally and re-emit for the views. An item's id is its index in files, so analyse must
 * come before convert.
 */
#include "batch/batch_session.h"

#include "batch/batch_jobs.h"
#include "batch/batch_report.h"
#include "pipeline/progress_codes.h"
#include "pipeline/twd_processing_controller.h"
#include "pipeline/twd_processing_thread.h"

#include <QDebug>
#include <QFileInfo>

QVector<CR2_data_item> dataItemsFromPaths(const QStringList& paths) {
  QVector<CR2_data_item> items;
  items.reserve(paths.size());
  for (const QString& path : paths) {
    const QFileInfo info(path);
    CR2_data_item item;
    // The id is the item's index in the vector; analysed and convert both look items up by it.
    item.id = items.size();
    item.path = path;
    item.fileName = info.fileName();
    item.folder = info.absolutePath();
    item.suffix = info.suffix();
    items.append(item);
  }
  return items;
}

TWD_BatchSession::TWD_BatchSession(int workers, int running, QObject* parent)
    : QObject(parent), pool(new TWD_ProcessingController(workers, this)) {
  pool->setRuningThreads(running);
  connect(pool, &TWD_ProcessingController::metadataProcessed, this, &TWD_BatchSession::analysed);
  connect(pool, &TWD_ProcessingController::metadataFinished, this, &TWD_BatchSession::analysisFinished);
  connect(pool, &TWD_ProcessingController::itemProgress, this, &TWD_BatchSession::progress);
  connect(pool, &TWD_ProcessingController::jobFinished, this, &TWD_BatchSession::itemFinished);
  connect(pool, &TWD_ProcessingController::processingPaused, this, &TWD_BatchSession::paused);
  connect(pool, &TWD_ProcessingController::processingResumed, this, &TWD_BatchSession::resumed);
  connect(pool, &TWD_ProcessingController::processingFinished, this, &TWD_BatchSession::finished);
}

// The controller, a child, waits for the workers to stop.
TWD_BatchSession::~TWD_BatchSession() = default;

void TWD_BatchSession::setRunningLimit(int running) {
  pool->setRuningThreads(running);
}

void TWD_BatchSession::analyse(const QVector<CR2_data_item>& items) {
  files = items;
  // The targets are keyed by the old list's ids, so they are dropped along with that list.
  targets.clear();
  // Clearing first keeps the analyses of an earlier file list from running after the new ones are
  // queued.
  pool->clearMetadataQueue();
  pool->submitMetadataQueue(items.toList());
  pool->runMetadataQueue();
}

void TWD_BatchSession::stopAnalysis() {
  pool->clearMetadataQueue();
}

// A report for a file of an earlier run (the id now names another file) is dropped.
void TWD_BatchSession::analysed(const CR2_data_item& item) {
  // Checks the path as well as the range, since ids restart from 0 with each analyse.
  if (item.id < 0 || item.id >= files.size() || files.at(item.id).path != item.path) {
    qDebug() << "Dropping analysis of a file not in the current batch" << item.path;
    return;
  }
  files[item.id] = item;
  emit itemAnalysed(item);
}

TWD_BatchSession::Conversion TWD_BatchSession::convert(const QList<int>& ids, const TWD_BatchOptions& options,
                                                       const TWD_prefs& prefs,
                                                       const std::function<QString(int id)>& inputFolderOf) {
  // A new builder for each conversion, so the sequence restarts from options.startSequence and no
  // taken names carry over from an earlier batch.
  TWD_BatchJobBuilder builder(options, prefs);
  CR2_job_list jobs;
  QList<int> started;
  QString folder;
  targets.clear();
  for (int id : ids) {
    // Ids outside the current files are skipped and count neither as jobs nor in the tally.
    if (id < 0 || id >= files.size()) continue;
    const CR2_data_item& item = files.at(id);
    if (inputFolderOf) {
      const QString inputFolder = inputFolderOf(id);
      // The builder's folder cache is reset only for the first job or when the input folder
      // changes, so consecutive files from one root share it.
      if (jobs.isEmpty() || inputFolder != folder) builder.setInputFolder(inputFolder);
      folder = inputFolder;
    }
    CR2_job_item job;
    job.id = id;
    job.sourcePath = item.path;
    job = builder.resolve(job, item.shotDate);
    // An empty target means the outputs go beside the source, so the source's folder is recorded
    // instead.
    targets.insert(id, job.targetFolder.isEmpty() ? item.folder : job.targetFolder);
    jobs.append(job);
    started.append(id);
  }
  Conversion conversion;
  conversion.jobs = jobs.size();
  conversion.nextSequence = builder.nextSequence();
  conversion.longestName = builder.longestName();
  // Started before the jobs are queued, so the tally already holds each id when its first report
  // arrives.
  batchTally.start(started);
  // Stays 0 until finished measures the clock.
  elapsedMs = 0;
  clock.start();
  pool->submitQueue(jobs);
  pool->runQueue();
  return conversion;
}

QString TWD_BatchSession::targetFolder(int id) const {
  return targets.value(id);
}

void TWD_BatchSession::progress(int code, int id, const QString& text) {
  // Failures go to the log as warnings; steps and skips as debug lines.
  CR2_Processing_Stats counter;
  if ((progressCounter(code, &counter) && counter == StatErrors) || code == ProgressAbandoned)
    qWarning() << "processItemDone got group/file" << id << text << code;
  else
    qDebug() << "processItemDone got group/file" << id << text << code;
  batchTally.report(id, code, text);
  emit itemChanged(id, progressStatusText(code, text));
}

void TWD_BatchSession::pause() {
  pool->pause();
}

void TWD_BatchSession::resume() {
  pool->resume();
}

void TWD_BatchSession::paused(int queued) {
  qDebug() << "Processing paused qlen=" << queued;
  // A pause with nothing queued leaves nothing to resume, so it ends the batch instead.
  if (queued <= 0) {
    finished();
    return;
  }
  emit conversionPaused(queued);
}

void TWD_BatchSession::resumed() {
  qDebug() << "Processing resumed";
  // The queue is restarted here, on the controller's signal, not in resume.
  pool->runQueue();
  emit conversionResumed();
}

void TWD_BatchSession::finished() {
  qDebug() << "Processing finished";
  // An invalid clock, meaning no conversion was started, gives 0.
  elapsedMs = clock.isValid() ? clock.elapsed() : 0;
  emit conversionFinished();
}

void TWD_BatchSession::stopQueued() {
  pool->clearQueue();
  pool->clearMetadataQueue();
}

void TWD_BatchSession::abandon() {
  stopQueued();
  // The queues are cleared first, so no new job starts while each worker is told to abandon its
  // current one.
  for (int i = 0; i < pool->workerCount(); ++i) pool->worker(i)->abandon();
}

bool TWD_BatchSession::isBusy() const {
  return pool->isBusy();
}

QString TWD_BatchSession::resultLine(const CR2_Processing_Counters& counters, bool richText) const {
  return resultMessage(counters, elapsedText(elapsedMs), richText);
}
