/*
 * A byte stream over a caller's memory buffer with a position and a byte order. Get and Put check
 * and advance the position and route through DoRead, DoWrite and DoGetLength; here writing always
 * throws. Typed reads and writes follow the order set by SetBigEndian.
 */
#include "dng/dng_stream.h"

#include <cstring>
#include <vector>

#include "dng/dng_exception.h"
#include "twindle/byte_order.h"

dng_stream::dng_stream(const void* data, uint32 count)
    : fMemory(static_cast<const uint8*>(data)), fMemoryLength(data ? count : 0) {}

uint64 dng_stream::Length() {
  return DoGetLength();
}

void dng_stream::Get(void* data, uint32 count) {
  if (count == 0) return;
  const uint64 length = Length();
  // The check subtracts instead of adding, so position plus count cannot wrap. For example, length
  // 10, position 8 and count 4 throw because 4 > 2, and the position does not move.
  if (fPosition > length || count > length - fPosition) ThrowEndOfFile();
  DoRead(data, count, fPosition);
  fPosition += count;
}

uint8 dng_stream::Get_uint8() {
  uint8 b;
  Get(&b, 1);
  return b;
}

uint16 dng_stream::Get_uint16() {
  uint8 b[2];
  Get(b, 2);
  return fBigEndian ? twindle::loadBe16(b) : twindle::loadLe16(b);
}

uint32 dng_stream::Get_uint32() {
  uint8 b[4];
  Get(b, 4);
  return fBigEndian ? twindle::loadBe32(b) : twindle::loadLe32(b);
}

real32 dng_stream::Get_real32() {
  // The 4 bytes are read in stream order, then reinterpreted as the float's bits.
  const uint32 bits = Get_uint32();
  real32 v;
  std::memcpy(&v, &bits, 4);
  return v;
}

real64 dng_stream::Get_real64() {
  uint8 b[8];
  Get(b, 8);
  const uint64 bits = fBigEndian ? twindle::loadBe64(b) : twindle::loadLe64(b);
  real64 v;
  std::memcpy(&v, &bits, 8);
  return v;
}

void dng_stream::Put(const void* data, uint32 count) {
  if (count == 0) return;
  // The position advances only after DoWrite returns, so a throwing write leaves it unchanged.
  DoWrite(data, count, fPosition);
  fPosition += count;
}

void dng_stream::Put_uint16(uint16 x) {
  uint8 b[2];
  if (fBigEndian) {
    twindle::storeBe16(b, x);
  } else {
    twindle::storeLe16(b, x);
  }
  Put(b, 2);
}

void dng_stream::Put_uint32(uint32 x) {
  uint8 b[4];
  if (fBigEndian) {
    twindle::storeBe32(b, x);
  } else {
    twindle::storeLe32(b, x);
  }
  Put(b, 4);
}

void dng_stream::PutZeros(uint64 count) {
  static const uint8 zeros[4096] = {};
  while (count > 0) {
    // Writes in chunks of at most 4096 bytes. For example, 10000 zeros go out as 4096, 4096 and
    // 1808.
    const uint32 n = count > sizeof(zeros) ? static_cast<uint32>(sizeof(zeros)) : static_cast<uint32>(count);
    Put(zeros, n);
    count -= n;
  }
}

void dng_stream::DoRead(void* data, uint32 count, uint64 offset) {
  std::memcpy(data, fMemory + offset, count);
}

void dng_stream::DoWrite(const void*, uint32, uint64) {
  ThrowWriteFile("Stream is read-only");
}

uint64 dng_stream::DoGetLength() {
  return fMemoryLength;
}
