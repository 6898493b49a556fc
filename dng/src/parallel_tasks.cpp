/*
 * Spreads tasks over threads through a shared atomic counter. Each worker, the caller included as
 * worker 0, claims the next index until the count runs out or some task has thrown. After a
 * failure no worker claims a new task, but tasks already running finish. All helper threads are
 * joined before the first stored exception is rethrown.
 */
#include "parallel_tasks.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace twindle {

void runParallelTasks(size_t count, unsigned threads, const std::function<void(size_t task, unsigned worker)>& run) {
  if (threads < 1) threads = 1;
  // No more threads than tasks. Zero tasks still runs worker 0, which returns at once.
  if (threads > count) threads = static_cast<unsigned>(count ? count : 1);
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex errorLock;
  auto work = [&](unsigned worker) {
    for (;;) {
      const size_t task = next.fetch_add(1);
      if (task >= count || failed.load()) return;
      try {
        run(task, worker);
      } catch (...) {
        std::lock_guard<std::mutex> lock(errorLock);
        if (!error) error = std::current_exception();
        failed = true;
        return;
      }
    }
  };
  std::vector<std::thread> helpers;
  try {
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work, t);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones running (and this one) do the work.
  }
  work(0);
  for (std::thread& t : helpers) t.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace twindle
