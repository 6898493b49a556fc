#pragma once
// The worker pool of a batch session, for tests that stand in for its workers
// (their reports reach the session through the pool) or look into its queues.
// The session keeps the pool to itself as a child object; the programs only
// ever talk to the session.

#include "batch/batch_session.h"
#include "pipeline/twd_processing_controller.h"

#include <gtest/gtest.h>

namespace twindle_test {

inline TWD_ProcessingController* workerPool(const TWD_BatchSession* session) {
  auto* pool = session->findChild<TWD_ProcessingController*>();
  if (!pool) ADD_FAILURE() << "the batch session has no worker pool";
  return pool;
}

}  // namespace twindle_test
