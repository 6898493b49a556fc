#pragma once

#include <cstddef>
#include <cstdint>

// Bit-reader state shared by the decoders of one library object.
//
// Entropy bytes are read ahead from the stream into `window` (a pool block),
// so the bit buffer may hold more bits than a reader fetching one byte at a
// time would have. `aheadBits` keeps that difference: stream positions that
// callers can observe (damage reports, restart-marker scans, the position
// after decoding) are those of the byte-at-a-time reader.
struct sensa_decoder_scratch_t {
  uint64_t bitBuffer = 0;  // valid bits at the top, zeros below them
  int validBits = 0;       // negative once more bits were taken than the entropy data held
  int64_t aheadBits = 0;   // bits loaded beyond what a byte-at-a-time reader would hold
  int resetFlag = 0;       // a marker or the end of input ended the entropy data
  int64_t stopOffset = 0;  // stream position after the read that ended it
  int stopAtEof = 0;       // that read ran into the end of input
  int byteStuffing = 0;    // 0xFF 0x00 means one 0xFF byte (JPEG entropy data)

  unsigned char* window = nullptr;  // read-ahead bytes of the stream
  size_t windowCapacity = 0;
  int64_t windowBase = -1;  // stream offset of window[0]; -1 while no bytes are read ahead
  size_t windowFill = 0;
  int windowAtEnd = 0;       // the window reaches the end of input
  int64_t cursorOffset = 0;  // stream offset after the last byte loaded into the bit buffer

  void reset() { *this = sensa_decoder_scratch_t(); }
};
