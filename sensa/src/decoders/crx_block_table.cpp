/*
 * Hands out zero-filled blocks from a fixed slot array: allocate fills the first empty slot under
 * the lock, and destruction frees every slot.
 */
#include <cstdlib>

#include "decoders/crx_image.h"
#include "sensa/sensa_errors.h"

CrxBlockTable::~CrxBlockTable() {
  for (void*& slot : slots_) {
    std::free(slot);
    slot = nullptr;
  }
}

void* CrxBlockTable::allocate(size_t bytes) {
  if (bytes == 0) bytes = 1;
  std::lock_guard<std::mutex> guard(lock_);
  for (void*& slot : slots_) {
    if (!slot) {
      slot = std::calloc(1, bytes);
      if (!slot) throw SENSA_EXCEPTION_ALLOC;
      return slot;
    }
  }
  throw SENSA_EXCEPTION_MEMPOOL;
}
