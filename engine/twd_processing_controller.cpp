#include "twd_processing_controller.h"

#include "twd_processing_thread.h"

#include <QMutexLocker>
#include <QThread>

#include <algorithm>

TWD_ProcessingController::TWD_ProcessingController(int n, QObject* parent) : QObject(parent) {
  for (int i = 0; i < n; ++i) {
    auto* worker = new TWD_ProcessingThread(i);
    auto* thread = new QThread;
    worker->moveToThread(thread);
    // Deferred deletes are still delivered as the thread ends, so the worker
    // is destroyed in its own thread.
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    thread->start(QThread::InheritPriority);
    workers.append(worker);
    threads.append(thread);
    workerState.append(Idle);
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

void TWD_ProcessingController::clearQueue() {
  QMutexLocker lock(&queueMutex);
  jobQueue.clear();
}

void TWD_ProcessingController::clearMetadataQueue() {
  QMutexLocker lock(&queueMutex);
  metadataQueue.clear();
}

void TWD_ProcessingController::submitQueue(CR2_job_list list) {
  QMutexLocker lock(&queueMutex);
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

void TWD_ProcessingController::startJob(int w) {
  workerState[w] = Busy;
  QMetaObject::invokeMethod(workers[w], "runOnce", Qt::QueuedConnection, Q_ARG(CR2_job_item, jobQueue.takeFirst()));
}

void TWD_ProcessingController::startAnalysis(int w) {
  workerState[w] = Busy;
  QMetaObject::invokeMethod(workers[w], "runMetadataOnce", Qt::QueuedConnection,
                            Q_ARG(CR2_data_item, metadataQueue.takeFirst()));
}

void TWD_ProcessingController::runQueue() {
  QMutexLocker lock(&queueMutex);
  for (int i = 0; i < workers.size() && i < maxRunning && !jobQueue.isEmpty(); ++i) {
    if (workerState[i] == Idle) startJob(i);
  }
}

void TWD_ProcessingController::runMetadataQueue() {
  QMutexLocker lock(&queueMutex);
  for (int i = 0; i < workers.size() && i < maxRunning && !metadataQueue.isEmpty(); ++i) {
    if (workerState[i] == Idle) startAnalysis(i);
  }
}

void TWD_ProcessingController::itemProgressForwarder(int threadid, int code, int groupid, QString text) {
  if (isWorker(threadid)) emit itemProgress(code, groupid, text);
}

// A report that names no worker of this pool says nothing about any worker's state;
// acting on it would free a busy worker and hand it a second job.
// The end-of-batch signals go out after the lock is released, so their receivers
// may queue more work at once.
void TWD_ProcessingController::itemFinishedSlot(int threadid) {
  if (!isWorker(threadid)) return;
  const int w = threadid;
  bool drained = false;
  int pausedWith = -1;
  {
    QMutexLocker lock(&queueMutex);
    if (jobQueue.isEmpty()) {
      workerState[w] = Idle;
      drained = runningCount() == 0;
    } else if (paused) {
      workerState[w] = Idle;
      if (runningCount() == 0) pausedWith = jobQueue.size();
    } else if (w >= maxRunning) {
      workerState[w] = Idle;
    } else {
      startJob(w);
    }
  }
  if (drained) emit processingFinished();
  if (pausedWith >= 0) emit processingPaused(pausedWith);
}

void TWD_ProcessingController::metadataProgressHandler(int tid, CR2_data_item d) {
  if (!isWorker(tid)) return;
  emit metadataProcessed(d);
  bool drained = false;
  {
    QMutexLocker lock(&queueMutex);
    if (metadataQueue.isEmpty()) {
      workerState[tid] = Idle;
      drained = runningCount() == 0;
    } else if (tid >= maxRunning) {
      workerState[tid] = Idle;
    } else {
      startAnalysis(tid);
    }
  }
  if (drained) emit metadataFinished();
}
