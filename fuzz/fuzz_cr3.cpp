// CR3 box tree, sample tables and track selection.
#include <cstdint>

#include "sensa/sensa.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Created once and reused for every input; recycle clears what the previous input left.
  static Sensa* lib = new Sensa(0x2, SENSA_ABI_VERSION);
  Sensa_buffer_datastream stream(data, size);
  lib->recycle();
  lib->inputStream = &stream;
  try {
    short depth = -1, trackIndex = -1, handlerType = 0;
    char path[130] = {};
    // Parses the whole input as one box range from offset 0, with no track found yet.
    const int result = lib->parseCR3(0, size, depth, path, trackIndex, handlerType, size);
    lib->crxTrackCount = trackIndex;
    if ((result == 0 || result == -14) && trackIndex >= 0) lib->selectCRXTrack();
  } catch (Sensa_exceptions) {
  }
  // The stream lives on this call's stack, so the pointer is cleared before the stream goes out of
  // scope.
  lib->inputStream = nullptr;
  lib->recycle();
  return 0;
}
