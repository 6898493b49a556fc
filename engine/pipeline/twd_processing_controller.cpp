#include "pipeline/twd_processing_controller.h"

#include "pipeline/detection_state.h"
#include "pipeline/job_outputs.h"
#include "pipeline/progress_codes.h"
#include "pipeline/twd_processing_thread.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>

TWD_ProcessingController::TWD_ProcessingController(int n, QObject* parent) : QObject(parent) {
  for (int i = 0; i < n; ++i) {
    auto* worker = new TWD_ProcessingThread(i, &load, &claims);
    auto* thread = new QThread;
    worker->moveToThread(thread);
    // Deferred deletes are still delivered as the thread ends, so the worker
    // is destroyed in its own thread.
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    thread->start(QThread::InheritPriority);
    workers.append(worker);
    threads.append(thread);
    workerState.append(Idle);
    runningJob.append(-1);
    connect(worker, &TWD_ProcessingThread::itemProgress, this, &TWD_ProcessingController::itemProgressForwarder,
            Qt::QueuedConnection);
    connect(worker, &TWD_ProcessingThread::processingFinished, this, &TWD_ProcessingController::itemFinishedSlot,
            Qt::QueuedConnection);
    connect(worker, &TWD_ProcessingThread::metadataProcessed, this, &TWD_ProcessingController::metadataProgressHandler,
            Qt::QueuedConnection);
  }
}

// A job already running is allowed to finish, so no output file is left half
// written; queued work that has not started yet is dropped with the worker.
TWD_ProcessingController::~TWD_ProcessingController() {
  for (QThread* thread : qAsConst(threads)) thread->quit();
  for (QThread* thread : qAsConst(threads)) {
    thread->wait();
    delete thread;
  }
}

int TWD_ProcessingController::runningCount() const {
  return int(std::count(workerState.begin(), workerState.end(), int(Busy)));
}

int TWD_ProcessingController::queuedJobs() const {
  QMutexLocker lock(&queueMutex);
  return jobQueue.size();
}

int TWD_ProcessingController::queuedAnalyses() const {
  QMutexLocker lock(&queueMutex);
  return metadataQueue.size();
}

bool TWD_ProcessingController::isBusy() const {
  QMutexLocker lock(&queueMutex);
  return runningCount() > 0 || !jobQueue.isEmpty() || !metadataQueue.isEmpty();
}

void TWD_ProcessingController::clearQueue() {
  QMutexLocker lock(&queueMutex);
  jobQueue.clear();
  paused = false;
  if (runningCount() == 0) claims.clear();
}

void TWD_ProcessingController::clearMetadataQueue() {
  QMutexLocker lock(&queueMutex);
  metadataQueue.clear();
}

void TWD_ProcessingController::submitQueue(CR2_job_list list) {
  QMutexLocker lock(&queueMutex);
  for (const CR2_job_item& job : list) {
    const QDir folder(jobOutputFolder(job));
    for (const QString& name : jobOutputNames(job))
      if (!name.isEmpty()) claims.reserve(folder.filePath(name), job.sourcePath);
  }
  jobQueue.append(list);
}

void TWD_ProcessingController::submitMetadataQueue(QList<CR2_data_item> list) {
  QMutexLocker lock(&queueMutex);
  metadataQueue.append(list);
}

void TWD_ProcessingController::pause() {
  paused = true;
}

void TWD_ProcessingController::resume() {
  paused = false;
  emit processingResumed();
}

// At least one worker must stay eligible, or a batch would never start nor end;
// with more than one worker, one is always kept back.
void TWD_ProcessingController::setRuningThreads(int tmax) {
  maxRunning = std::max(1, std::min(tmax, int(workers.size()) - 1));
}

void TWD_ProcessingController::setWorkerState(int w, WorkerState state) {
  workerState[w] = state;
  load.setBusyWorkers(runningCount());
}

bool TWD_ProcessingController::invokeWorker(int w, const char* slot, QGenericArgument argument) {
  return QMetaObject::invokeMethod(workers[w], slot, Qt::QueuedConnection, argument);
}

// A worker whose call could not be queued would stay busy for ever and the batch
// would never end, so it stays idle and the item fails instead.
bool TWD_ProcessingController::startJob(int w, CR2_job_list& failed) {
  while (!jobQueue.isEmpty()) {
    const CR2_job_item job = jobQueue.takeFirst();
    setWorkerState(w, Busy);
    runningJob[w] = job.id;
    if (invokeWorker(w, "runOnce", Q_ARG(CR2_job_item, job))) return true;
    setWorkerState(w, Idle);
    failed.append(job);
  }
  return false;
}

bool TWD_ProcessingController::startAnalysis(int w, QList<CR2_data_item>& failed) {
  while (!metadataQueue.isEmpty()) {
    const CR2_data_item item = metadataQueue.takeFirst();
    setWorkerState(w, Busy);
    if (invokeWorker(w, "runMetadataOnce", Q_ARG(CR2_data_item, item))) return true;
    setWorkerState(w, Idle);
    failed.append(item);
  }
  return false;
}

void TWD_ProcessingController::reportFailedStarts(const CR2_job_list& jobs, const QList<CR2_data_item>& items) {
  for (const CR2_job_item& job : jobs) {
    qWarning() << "Could not hand a job to a worker:" << job.sourcePath;
    emit itemProgress(ProgressCannotOpen, job.id, QFileInfo(job.sourcePath).fileName());
    emit jobFinished(job.id);
  }
  for (CR2_data_item item : items) {
    qWarning() << "Could not hand an analysis to a worker:" << item.path;
    item.detectState = DetectError;
    item.reason = QStringLiteral("no worker could take the file");
    emit metadataProcessed(item);
  }
}

void TWD_ProcessingController::runQueue() {
  CR2_job_list failed;
  bool drained = false;
  {
    QMutexLocker lock(&queueMutex);
    if (runningCount() == 0) paused = false;
    for (int i = 0; i < workers.size() && i < maxRunning && !jobQueue.isEmpty(); ++i) {
      if (workerState[i] == Idle) startJob(i, failed);
    }
    drained = !failed.isEmpty() && jobQueue.isEmpty() && runningCount() == 0;
    if (drained) claims.clear();
  }
  reportFailedStarts(failed, {});
  if (drained) emit processingFinished();
}

void TWD_ProcessingController::runMetadataQueue() {
  QList<CR2_data_item> failed;
  bool drained = false;
  {
    QMutexLocker lock(&queueMutex);
    for (int i = 0; i < workers.size() && i < maxRunning && !metadataQueue.isEmpty(); ++i) {
      if (workerState[i] == Idle) startAnalysis(i, failed);
    }
    drained = !failed.isEmpty() && metadataQueue.isEmpty() && runningCount() == 0;
  }
  reportFailedStarts({}, failed);
  if (drained) emit metadataFinished();
}

void TWD_ProcessingController::itemProgressForwarder(int threadid, int code, int groupid, QString text) {
  if (isWorker(threadid)) emit itemProgress(code, groupid, text);
}

// A report that names no worker of this pool says nothing about any worker's state;
// acting on it would free a busy worker and hand it a second job.
// The end-of-batch signals go out after the lock is released, so their receivers
// may queue more work at once. A batch that ends leaves no pause behind for the next.
void TWD_ProcessingController::itemFinishedSlot(int threadid) {
  if (!isWorker(threadid)) return;
  const int w = threadid;
  emit jobFinished(runningJob[w]);
  CR2_job_list failed;
  bool drained = false;
  int pausedWith = -1;
  {
    QMutexLocker lock(&queueMutex);
    if (jobQueue.isEmpty()) {
      setWorkerState(w, Idle);
      drained = runningCount() == 0;
    } else if (paused) {
      setWorkerState(w, Idle);
      if (runningCount() == 0) pausedWith = jobQueue.size();
    } else if (w >= maxRunning) {
      setWorkerState(w, Idle);
    } else if (!startJob(w, failed)) {
      drained = runningCount() == 0;
    }
    if (drained) {
      paused = false;
      claims.clear();
    }
  }
  reportFailedStarts(failed, {});
  if (drained) emit processingFinished();
  if (pausedWith >= 0) emit processingPaused(pausedWith);
}

void TWD_ProcessingController::metadataProgressHandler(int tid, CR2_data_item d) {
  if (!isWorker(tid)) return;
  emit metadataProcessed(d);
  QList<CR2_data_item> failed;
  bool drained = false;
  {
    QMutexLocker lock(&queueMutex);
    if (metadataQueue.isEmpty()) {
      setWorkerState(tid, Idle);
      drained = runningCount() == 0;
    } else if (tid >= maxRunning) {
      setWorkerState(tid, Idle);
    } else if (!startAnalysis(tid, failed)) {
      drained = runningCount() == 0;
    }
  }
  reportFailedStarts({}, failed);
  if (drained) emit metadataFinished();
}
