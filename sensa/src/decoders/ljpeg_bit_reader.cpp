/*
 * Buffers lossless JPEG entropy data through a read-ahead window of kWindowBytes over the input
 * stream and feeds it into a left-aligned 64-bit bit buffer, unstuffing 0xFF 00 pairs and stopping
 * at the first marker or end of input. The scratch record holds the shared state: window base,
 * fill and end flag, cursor, held bits, and aheadBits, the held bits a byte-at-a-time reader would
 * not yet have read. rewindToByteReader, reportDamage and detach use that count to put the stream
 * where such a reader would stand. getbithuff and ljpeg_diff are the decoding entry points built
 * on load.
 */
#include "decoders/ljpeg_bit_reader.h"

#include <algorithm>

#include "sensa/sensa.h"

namespace {

constexpr size_t kWindowBytes = size_t(1) << 20;
// Bytes kept before the cursor when the window moves on: giving back
// read-ahead bytes and the restart scan's step back stay inside the window.
constexpr int64_t kWindowHistory = 64;

// Allocates the window on first use, then reads a full window from up to kWindowHistory bytes
// before offset, clamped at 0. A short read means the window reaches the end of input, which lets
// byteAt answer -1 past it without reading again.
void fillWindowAt(Sensa& lib, sensa_decoder_scratch_t& bits, int64_t offset) {
  if (!bits.window) {
    bits.window = static_cast<unsigned char*>(lib.malloc(kWindowBytes));
    bits.windowCapacity = kWindowBytes;
  }
  const int64_t base = std::max<int64_t>(0, offset - kWindowHistory);
  bits.windowFill = lib.inputStream->read_at(bits.window, bits.windowCapacity, base);
  bits.windowBase = base;
  bits.windowAtEnd = bits.windowFill < bits.windowCapacity;
}

void attach(Sensa& lib, sensa_decoder_scratch_t& bits, int64_t offset) {
  fillWindowAt(lib, bits, offset);
  bits.cursorOffset = offset;
}

// Ends the entropy data: load does nothing until restartAt or rewindToByteReader clears resetFlag.
// offsetAfter is where a byte-at-a-time reader stands afterwards.
void stop(sensa_decoder_scratch_t& bits, int64_t offsetAfter, bool atEof) {
  bits.resetFlag = 1;
  bits.stopOffset = offsetAfter;
  bits.stopAtEof = atEof;
}

uint64_t loadBigEndian64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

// Zero-byte test on the inverted word: a byte is 0xFF exactly when its inverse is 0, and that sets
// the byte's top bit in the masked result.
bool hasByteFF(uint64_t word) {
  const uint64_t inverted = ~word;
  return ((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) != 0;
}

}  // namespace

// Offsets outside the window refill it around the offset. Once the window has reached the end of
// input, offsets past it return -1 with no read.
int ljpeg_bits::byteAt(Sensa& lib, sensa_decoder_scratch_t& bits, int64_t offset) {
  if (offset < 0 || !lib.inputStream) return -1;
  const int64_t end = bits.windowBase + int64_t(bits.windowFill);
  if (bits.windowBase < 0 || offset < bits.windowBase || offset >= end) {
    if (bits.windowBase >= 0 && bits.windowAtEnd && offset >= end) return -1;
    fillWindowAt(lib, bits, offset);
    if (offset >= bits.windowBase + int64_t(bits.windowFill)) return -1;
  }
  return bits.window[offset - bits.windowBase];
}

void ljpeg_bits::load(Sensa& lib, sensa_decoder_scratch_t& bits, int wanted) {
  if (bits.resetFlag) return;
  if (bits.windowBase < 0) {
    if (!lib.inputStream) {
      stop(bits, 0, true);
      return;
    }
    attach(lib, bits, lib.inputStream->tell());
  }
  while (bits.validBits < wanted && !bits.resetFlag) {
    const int64_t index = bits.cursorOffset - bits.windowBase;
    // Fast path: with 8 window bytes at hand and no 0xFF among them (or no stuffing), whole bytes
    // go in at once.
    if (index >= 0 && index + 8 <= int64_t(bits.windowFill)) {
      const uint64_t word = loadBigEndian64(bits.window + index);
      if (!bits.byteStuffing || !hasByteFF(word)) {
        // Takes as many whole bytes as fit while keeping fewer than 64 bits held. For example,
        // with 20 bits held, (63-20)>>3 = 5 bytes gives 60 bits.
        const int bytes = (63 - bits.validBits) >> 3;
        bits.bitBuffer |= (word >> (64 - 8 * bytes)) << (64 - bits.validBits - 8 * bytes);
        bits.cursorOffset += bytes;
        bits.validBits += 8 * bytes;
        bits.aheadBits += 8 * bytes;
        continue;
      }
    }
    // Slow path, one byte at a time: 0xFF followed by 0 is a stuffed data byte, and 0xFF followed
    // by anything else is a marker.
    const int c = byteAt(lib, bits, bits.cursorOffset);
    if (c < 0) {
      stop(bits, bits.cursorOffset, true);
      break;
    }
    int64_t next = bits.cursorOffset + 1;
    if (c == 0xFF && bits.byteStuffing) {
      const int follower = byteAt(lib, bits, next);
      if (follower < 0) {
        stop(bits, next, true);
        break;
      }
      if (follower != 0) {  // a marker: the entropy data ends here
        stop(bits, next + 1, false);
        break;
      }
      ++next;
    }
    // The loop runs only while fewer than wanted bits are held, so with wanted at most 56 this
    // shift is never negative.
    bits.bitBuffer |= uint64_t(c) << (56 - bits.validBits);
    bits.validBits += 8;
    bits.aheadBits += 8;
    bits.cursorOffset = next;
  }
}

int64_t ljpeg_bits::rewindToByteReader(Sensa& lib, sensa_decoder_scratch_t& bits) {
  // With no window attached, the stream itself already stands at the byte reader's position.
  if (bits.windowBase < 0) return lib.inputStream ? lib.inputStream->tell() : 0;
  // A byte-at-a-time reader that needed bits beyond the entropy data has read
  // the marker (or hit the end) too.
  if (bits.aheadBits < 0) return bits.stopOffset;
  // Steps the cursor back one byte per whole read-ahead byte, or two when the bytes before it are
  // a stuffed 0xFF 00 pair, and drops those bits from the buffer.
  const int64_t giveBack = bits.aheadBits >> 3;
  for (int64_t i = 0; i < giveBack; ++i) {
    const int64_t p = bits.cursorOffset;
    const bool stuffedPair = bits.byteStuffing && byteAt(lib, bits, p - 1) == 0 && byteAt(lib, bits, p - 2) == 0xFF;
    bits.cursorOffset = p - (stuffedPair ? 2 : 1);
  }
  bits.validBits -= int(8 * giveBack);
  bits.aheadBits -= 8 * giveBack;
  // Clears the bits below the remaining valid ones so the given-back bytes are not read twice. A
  // shift by 64 would be undefined, so a full buffer is kept as it is.
  bits.bitBuffer = bits.validBits >= 64 ? bits.bitBuffer : bits.bitBuffer & ~(~uint64_t(0) >> bits.validBits);
  // It has not met the marker yet; the next load finds it again.
  bits.resetFlag = 0;
  return bits.cursorOffset;
}

// Drops all held bits and the end-of-data state. With a window attached only the cursor moves;
// otherwise the window is first filled at offset.
void ljpeg_bits::restartAt(Sensa& lib, sensa_decoder_scratch_t& bits, int64_t offset) {
  bits.bitBuffer = 0;
  bits.validBits = 0;
  bits.aheadBits = 0;
  bits.resetFlag = 0;
  bits.stopAtEof = 0;
  bits.stopOffset = 0;
  if (bits.windowBase >= 0)
    bits.cursorOffset = offset;
  else if (lib.inputStream)
    attach(lib, bits, offset);
}

namespace {
// Seeks the stream to the byte reader's position. When the data ran out at end of input after more
// bits were taken than existed, one more get_char repeats that reader's end-of-file read.
void moveStreamToByteReader(Sensa& lib, sensa_decoder_scratch_t& bits) {
  if (bits.windowBase < 0 || !lib.inputStream) return;
  const int64_t position = ljpeg_bits::rewindToByteReader(lib, bits);
  lib.inputStream->seek(position, 0);
  // The byte-at-a-time reader would have seen the end of input there.
  if (bits.aheadBits < 0 && bits.stopAtEof) lib.inputStream->get_char();
}
}  // namespace

// Only the first data error of a file moves the stream, so derror sees the byte reader's position;
// later errors leave the stream where it is.
void ljpeg_bits::reportDamage(Sensa& lib) {
  if (lib.dataErrorCount == 0) moveStreamToByteReader(lib, *lib.decoderScratch);
  lib.derror();
}

// Must run before the window is freed, since rewinding reads the window to detect stuffed pairs.
void ljpeg_bits::detach(Sensa& lib, sensa_decoder_scratch_t& bits) {
  moveStreamToByteReader(lib, bits);
  if (bits.window) lib.free(bits.window);
  bits.window = nullptr;
  bits.windowCapacity = 0;
  bits.windowBase = -1;
  bits.windowFill = 0;
  bits.windowAtEnd = 0;
}

// Peeks nbits (at most 25). With a table, the peeked bits index it: the low byte is the symbol
// returned and the high byte the code length consumed. Without a table, all nbits are consumed and
// returned. A negative nbits restarts at the byte reader's position.
unsigned Sensa::getbithuff(int nbits, uint16_t* table) {
  sensa_decoder_scratch_t& bits = *decoderScratch;
  if (nbits > 25) return 0;
  if (nbits < 0) {
    ljpeg_bits::restartAt(*this, bits, ljpeg_bits::rewindToByteReader(*this, bits));
    return 0;
  }
  if (nbits == 0 || bits.validBits < 0) return 0;
  if (bits.validBits < nbits) ljpeg_bits::load(*this, bits, nbits);
  // A byte-at-a-time reader would hold only the bits covering this request, so at most validBits -
  // nbits of the held bits count as read-ahead.
  bits.aheadBits = std::min<int64_t>(bits.aheadBits, bits.validBits - nbits);
  // Past the end of the entropy data the buffer reads as zeros.
  const unsigned peek = unsigned(bits.bitBuffer >> (64 - nbits));
  const int used = table ? table[peek] >> 8 : nbits;
  const unsigned result = table ? table[peek] & 0xFF : peek;
  bits.bitBuffer <<= used;
  bits.validBits -= used;
  // validBits goes negative only when bits were taken past the end of the entropy data.
  if (bits.validBits < 0) ljpeg_bits::reportDamage(*this);
  return result;
}

// A Huffman symbol gives the difference's bit length, then that many bits are read and
// sign-extended. Length 16 means -32768 with no extra bits whenever sixteenBitCodeIsFixed holds.
int Sensa::ljpeg_diff(uint16_t* table) {
  if (!table) throw SENSA_EXCEPTION_IO_CORRUPT;
  const int len = int(getbithuff(table[0], table + 1));
  if (len == 16 && ljpeg_bits::sixteenBitCodeIsFixed(dngVersion)) return -32768;
  return ljpeg_bits::extendDiff(getbits(len), len);
}
