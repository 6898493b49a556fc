// Whole road: open (TIFF/maker note or CR3 container), unpack the chosen
// frame and read the thumbnail, from any bytes.
#include <cstdint>
#include <memory>

#include "sensa/sensa.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Sensa* lib = [] {
    auto* created = new Sensa(0x2, SENSA_ABI_VERSION);
    created->maxRawMemoryMb = 256;
    return created;
  }();
  for (unsigned frame = 0; frame < 2; ++frame) {
    lib->frameIndex = frame;
    if (lib->open_buffer(data, size) == 0) {
      lib->unpack();
      lib->unpack_thumb();
    }
    lib->recycle();
  }
  return 0;
}
