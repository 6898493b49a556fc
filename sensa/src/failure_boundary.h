#pragma once

#include <exception>
#include <new>

#include "sensa/sensa.h"

// Exceptions stop at the public entry points: a failure kind becomes its
// code, running out of memory -100007, any other standard exception -100009;
// the object is recycled on every listed code, so it is ready for the next file.
template <typename Body>
int Sensa::atFailureBoundary(Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    recycle();
    return SENSA_UNSUFFICIENT_MEMORY;
  } catch (Sensa_exceptions kind) {
    return fail(kind);
  } catch (const std::exception&) {
    recycle();
    return SENSA_IO_ERROR;
  }
}
