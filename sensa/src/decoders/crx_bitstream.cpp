/*
 * Loads subband bytes window by window at explicit offsets, and holds the slow paths of
 * CrxBitstream. open resets the reader and fills the first window, refillSlow adds single bytes
 * near a window's end, and zerosSlow counts zero runs across refills.
 */
#include "decoders/crx_bitstream.h"

#include <algorithm>

#include "sensa/sensa_datastream.h"
#include "sensa/sensa_errors.h"

namespace {

// Reads the next window of the subband; the caller checked bytes remain.
void loadWindow(CrxBitstream& bs, uint8_t* window) {
  // One window at most, less for the subband's tail.
  const size_t want = size_t(std::min<int64_t>(bs.bytesLeftInBand, kCrxWindowBytes));
  const size_t got = bs.stream->read_at(window, want, bs.nextFileOffset);
  // An empty read while bytes remain throws instead of looping.
  if (got == 0) throw SENSA_EXCEPTION_IO_EOF;
  bs.bytesLeftInBand -= int64_t(got);
  bs.nextFileOffset += int64_t(got);
  bs.bufferPos = 0;
  bs.bufferFill = uint64_t(got);
}

}  // namespace

void CrxBitstream::open(Sensa_abstract_datastream* input, uint8_t* window, int64_t fileOffset, int64_t bytes) {
  *this = CrxBitstream();
  stream = input;
  buffer = window;
  nextFileOffset = fileOffset;
  bytesLeftInBand = bytes;
  if (bytes > 0) loadWindow(*this, window);
}

void CrxBitstream::openMemory(const uint8_t* data, uint64_t bytes) {
  *this = CrxBitstream();
  buffer = data;
  bufferFill = bytes;
}

void CrxBitstream::refillSlow() {
  while (bitCount <= 55) {
    if (bufferPos == bufferFill) {
      // Past the band's end it returns with fewer bits; bits() then yields zeros.
      if (bytesLeftInBand <= 0) return;
      // Only file-backed readers have bytes left, and their window is writable.
      loadWindow(*this, const_cast<uint8_t*>(buffer));
    }
    // Each byte lands just below the valid bits. Example: with 48 bits held, it shifts by 8.
    bitWord |= uint64_t(buffer[bufferPos++]) << (56 - bitCount);
    bitCount += 8;
  }
}

uint32_t CrxBitstream::zerosSlow(uint32_t limit) {
  uint64_t count = 0;
  for (;;) {
    if (bitCount > 0) {
      const uint64_t word = bitWord;
      if (word != 0) {
        const int64_t z = __builtin_clzll(word);
        // A one bit below bitCount is not data yet, so it does not end the run.
        if (z < bitCount) {
          bitWord = (word << z) << 1;
          bitCount -= z + 1;
          count += uint64_t(z);
          return count < limit ? uint32_t(count) : limit;
        }
      }
      // All valid bits are zero, so they are counted and dropped before refilling.
      count += uint64_t(bitCount);
      bitWord <<= bitCount;
      bitCount = 0;
    }
    refill();
    // The refill added nothing, so the data ended inside the run.
    if (bitCount == 0) {
      exhausted = true;
      return limit;
    }
  }
}
