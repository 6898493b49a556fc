#pragma once

#include <cstdint>

#include "decoder_scratch.h"

class Sensa;

// Helpers of the lossless JPEG bit reader (Sensa::getbithuff is its public
// face). All of them work on the object's decoder scratch record.
namespace ljpeg_bits {

// Loads whole bytes until the buffer holds `wanted` (at most 56) bits or the
// entropy data ends at a marker or the end of input.
void load(Sensa& lib, sensa_decoder_scratch_t& bits, int wanted);

// Gives back the read-ahead bytes so that the state is exactly that of a
// byte-at-a-time reader, and returns that reader's stream position.
int64_t rewindToByteReader(Sensa& lib, sensa_decoder_scratch_t& bits);

// Empties the bit buffer and continues reading at `offset`.
void restartAt(Sensa& lib, sensa_decoder_scratch_t& bits, int64_t offset);

// Byte at an absolute stream offset through the window, -1 past the end.
int byteAt(Sensa& lib, sensa_decoder_scratch_t& bits, int64_t offset);

// Reports damaged data; the first report of a file names the position the
// byte-at-a-time reader has reached.
void reportDamage(Sensa& lib);

// Leaves the stream where a byte-at-a-time reader would stand and drops the
// read-ahead window.
void detach(Sensa& lib, sensa_decoder_scratch_t& bits);

}  // namespace ljpeg_bits

namespace ljpeg_bits {

// A difference of `len` bits as coded in lossless JPEG: values whose top bit
// is clear are negative. Only the low 16 bits of the result ever reach a sample.
inline int extendDiff(unsigned bits, int len) {
  if (len == 0) return 0;
  if (len < 32 && ((bits >> (len - 1)) & 1)) return int(bits);
  const uint32_t span = len >= 32 ? 0xFFFFFFFFu : (1u << len) - 1u;
  return int(bits - span);
}

// True when the lossless JPEG code of length 16 means -32768 without extra bits
// (every file but DNG files older than version 1.1).
inline bool sixteenBitCodeIsFixed(unsigned dngVersion) {
  return dngVersion == 0 || dngVersion >= 0x1010000;
}

}  // namespace ljpeg_bits
