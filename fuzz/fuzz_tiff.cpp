// TIFF/EXIF structure and Canon maker notes.
#include <cstdint>

#include "sensa/sensa.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Sensa* lib = new Sensa(0x2, SENSA_ABI_VERSION);
  Sensa_buffer_datastream stream(data, size);
  lib->recycle();
  // The stack stream is attached for this input only and detached below, before it is destroyed.
  lib->inputStream = &stream;
  try {
    // Library exceptions on malformed input end that input quietly.
    if (lib->parse_tiff(0)) lib->apply_tiff();
  } catch (Sensa_exceptions) {
  }
  lib->inputStream = nullptr;
  lib->recycle();
  return 0;
}
