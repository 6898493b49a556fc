#pragma once

#include <QThread>

#include <algorithm>
#include <atomic>

// How busy the worker pool is, shared by the controller (which counts the busy
// workers) and the workers (which split the cores among themselves): a file
// converted alone decodes and compresses on every core, files converted side by
// side share them.
class TWD_PoolLoad {
 public:
  TWD_PoolLoad() = default;

  void setBusyWorkers(int n) { busy.store(n); }
  // Cores the pool may use; 1 forces single-threaded decoding and writing.
  void setCores(int n) { cores.store(std::max(1, n)); }
  int coreCount() const { return cores.load(); }

  // Threads one busy worker may use inside a job: cores / busy workers, at least 1.
  int threadsPerWorker() const { return std::max(1, cores.load() / std::max(1, busy.load())); }

 private:
  std::atomic<int> busy{0};
  std::atomic<int> cores{std::max(1, QThread::idealThreadCount())};
};
