// Lossless-JPEG frame decoding and slice placement. The first 10 bytes pick
// the frame geometry and slices; the rest is the JPEG stream.
#include <cstdint>

#include "sensa/sensa.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kSetupBytes = 10;
  if (size < kSetupBytes) return 0;
  static Sensa* lib = new Sensa(0x2, SENSA_ABI_VERSION);
  Sensa_buffer_datastream stream(data, size);
  auto word = [data](size_t at) { return uint16_t(data[at] | data[at + 1] << 8); };

  lib->recycle();
  lib->inputStream = &stream;
  lib->rawWidth = lib->width = uint16_t(word(0) % 4000 + 1);
  lib->rawHeight = lib->height = uint16_t(word(2) % 512 + 1);
  lib->cr2Slices[0] = uint16_t(data[4] % 4);
  lib->cr2Slices[1] = uint16_t(word(5) % 4000);
  lib->cr2Slices[2] = uint16_t(word(7) % 4000);
  lib->filters = 0x94949494;
  lib->colors = 3;
  lib->rawCount = 1;
  lib->rawDecoder = &Sensa::lossless_jpeg_load_raw;
  lib->dataOffset = kSetupBytes;
  lib->progressFlags = SENSA_PROGRESS_OPEN | SENSA_PROGRESS_IDENTIFY | SENSA_PROGRESS_SIZE_ADJUST;
  lib->unpack();
  lib->inputStream = nullptr;
  lib->recycle();
  return 0;
}
