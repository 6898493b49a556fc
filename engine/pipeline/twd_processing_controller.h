#pragma once

#include "pipeline/cr2_work_items.h"
#include "pipeline/output_claims.h"
#include "pipeline/pool_load.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QVector>

class QThread;
class TWD_ProcessingThread;

// Owns the worker pool (one thread per worker) and the two work queues, and hands
// the next queued item to each worker as soon as it reports that it is free.
// Lives in the GUI thread; only that thread touches worker states and the limit.
class TWD_ProcessingController : public QObject {
  Q_OBJECT

 public:
  TWD_ProcessingController(int n, QObject* parent);
  ~TWD_ProcessingController() override;

  int runningCount() const;
  int workerCount() const { return workers.size(); }
  TWD_ProcessingThread* worker(int i) const { return workers.value(i); }
  int runningLimit() const { return maxRunning; }
  bool isPaused() const { return paused; }
  int queuedJobs() const;
  int queuedAnalyses() const;
  // Whether any worker is busy or any job or analysis waits. Analyses and
  // conversions share the workers, so a new one should wait until this is false.
  bool isBusy() const;
  // The busy-worker count the workers split the cores by; the cores are settable.
  TWD_PoolLoad& poolLoad() { return load; }

 signals:
  void metadataProcessed(CR2_data_item);
  void metadataFinished();
  void itemProgress(int code, int groupid, QString);
  void processingFinished();
  void processingPaused(int qlen);
  void processingResumed();
  // A job has ended, whatever its outcome; after every report of that job.
  void jobFinished(int groupid);

 public slots:
  // Also ends a pause: a batch whose queue was emptied is over.
  void clearQueue();
  void clearMetadataQueue();
  void submitQueue(CR2_job_list list);
  void submitMetadataQueue(QList<CR2_data_item> list);
  void pause();
  void resume();
  // Starting from a pool with no busy worker begins a new batch, which is never paused.
  void runQueue();
  void runMetadataQueue();
  void setRuningThreads(int tmax);

 private slots:
  void metadataProgressHandler(int tid, CR2_data_item d);
  void itemProgressForwarder(int threadid, int code, int groupid, QString text);
  void itemFinishedSlot(int threadid);

 protected:
  // Queues a slot call on worker w; false when the call could not be queued.
  virtual bool invokeWorker(int w, const char* slot, QGenericArgument argument);

 private:
  enum WorkerState { Idle = 1, Busy = 2 };

  bool isWorker(int threadid) const { return threadid >= 0 && threadid < workers.size(); }
  void setWorkerState(int w, WorkerState state);
  // Give worker w the next queued item, under queueMutex. An item that cannot be
  // handed over is taken off the queue and collected in the failure list, and the
  // next one is tried; false when the queue ran dry and the worker stays idle.
  bool startJob(int w, CR2_job_list& failed);
  bool startAnalysis(int w, QList<CR2_data_item>& failed);
  // Failures are reported after queueMutex is released, since receivers may queue work.
  void reportFailedStarts(const CR2_job_list& jobs, const QList<CR2_data_item>& items);

  int maxRunning = 0;
  bool paused = false;
  QList<CR2_data_item> metadataQueue;
  mutable QMutex queueMutex;
  CR2_job_list jobQueue;
  QVector<TWD_ProcessingThread*> workers;
  QVector<QThread*> threads;
  QVector<int> workerState;
  QVector<int> runningJob;  // per worker: the id of the job it was given
  TWD_PoolLoad load;
  // The output names of the running batch; emptied when it ends, so that a later
  // batch may overwrite what this one wrote.
  TWD_OutputClaims claims;
};
