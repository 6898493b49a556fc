#pragma once

#include <cstdint>

// Bit-reader state shared by the decoders of one library object.
struct sensa_decoder_scratch_t {
  uint32_t bitBuffer = 0;
  int validBits = 0;
  int resetFlag = 0;
  int byteStuffing = 0;  // 0xFF 0x00 means one 0xFF byte (JPEG entropy data)

  void reset() { *this = sensa_decoder_scratch_t(); }
};
