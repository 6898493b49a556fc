#pragma once
// A positioned byte stream with a selectable byte order for its multi-byte
// values. Constructed over a caller's memory it reads that memory (a CR3 EXIF
// block); subclasses write to memory or files. Reading past the end throws
// dng_error_end_of_file.

#include <string>

#include "dng/dng_types.h"

class dng_stream {
 public:
  // Reads `count` bytes at `data`, which the caller keeps alive; read position 0.
  dng_stream(const void* data, uint32 count);
  virtual ~dng_stream() = default;
  dng_stream(const dng_stream&) = delete;
  dng_stream& operator=(const dng_stream&) = delete;

  // Byte order of the numbers read and written: little-endian unless set.
  void SetBigEndian(bool big = true) { fBigEndian = big; }
  void SetLittleEndian(bool little = true) { fBigEndian = !little; }

  uint64 Length();
  void SetReadPosition(uint64 offset) { fPosition = offset; }
  void SetWritePosition(uint64 offset) { fPosition = offset; }
  void Skip(uint64 delta) { fPosition += delta; }

  void Get(void* data, uint32 count);
  uint8 Get_uint8();
  uint16 Get_uint16();
  uint32 Get_uint32();
  int32 Get_int32() { return static_cast<int32>(Get_uint32()); }
  real32 Get_real32();
  real64 Get_real64();

  void Put(const void* data, uint32 count);
  void Put_uint8(uint8 x) { Put(&x, 1); }
  void Put_uint16(uint16 x);
  void Put_uint32(uint32 x);
  // Writes `count` zero bytes.
  void PutZeros(uint64 count);

  // Makes everything written so far durable in the destination.
  void Flush() { DoFlush(); }
  // Marks the output complete. A file stream renames its temporary file over the
  // final name here; without this call its destructor removes the temporary file.
  // The DNG writer calls it after the last byte.
  void Commit() { DoCommit(); }

 protected:
  dng_stream() = default;
  // Reads exactly `count` bytes at `offset` (the caller checked the length).
  virtual void DoRead(void* data, uint32 count, uint64 offset);
  virtual void DoWrite(const void* data, uint32 count, uint64 offset);
  virtual uint64 DoGetLength();
  virtual void DoFlush() {}
  virtual void DoCommit() {}

 private:
  const uint8* fMemory = nullptr;
  uint64 fMemoryLength = 0;
  uint64 fPosition = 0;
  bool fBigEndian = false;
};
