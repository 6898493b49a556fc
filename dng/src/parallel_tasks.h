#pragma once
// Runs `count` independent tasks on up to `threads` threads (the calling thread
// is one of them). Each worker gets its own index 0..threads-1 for scratch
// state. The first exception a task throws is rethrown once all threads ended.

#include <cstddef>
#include <functional>

namespace twindle {

void runParallelTasks(size_t count, unsigned threads, const std::function<void(size_t task, unsigned worker)>& run);

}  // namespace twindle
