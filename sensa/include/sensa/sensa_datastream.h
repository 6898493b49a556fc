#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Every byte the library reads comes through one of these streams.
class Sensa_abstract_datastream {
 public:
  Sensa_abstract_datastream() = default;
  Sensa_abstract_datastream(const Sensa_abstract_datastream&) = delete;
  Sensa_abstract_datastream& operator=(const Sensa_abstract_datastream&) = delete;
  virtual ~Sensa_abstract_datastream() = default;

  virtual int valid() = 0;
  // Items read; a partial last item counts for buffer streams.
  virtual int read(void* dst, size_t size, size_t count) = 0;
  // whence: 0 from the start, 1 from the current position, 2 from the end.
  virtual int seek(int64_t offset, int whence) = 0;
  virtual int64_t tell() = 0;
  virtual int64_t size() = 0;
  // Next byte 0..255, or -1 at the end.
  virtual int get_char() = 0;
  virtual char* gets(char* buf, int size) = 0;
  virtual int scanf_one(const char* fmt, void* out) = 0;
  virtual int eof() = 0;

  // Reads bytes at an absolute offset without moving the stream position and
  // without touching any state shared with other readers, so several threads
  // may read one stream at once. Returns the bytes copied.
  virtual size_t read_at(void* dst, size_t bytes, int64_t offset) = 0;

  // Decoders that read from several threads must not rely on these: both
  // implementations leave them as no-ops.
  virtual int lock() { return 1; }
  virtual void unlock() {}
  virtual const char* fname() { return nullptr; }
};

// Reads a file by name.
class Sensa_bigfile_datastream : public Sensa_abstract_datastream {
 public:
  explicit Sensa_bigfile_datastream(const char* name);
  ~Sensa_bigfile_datastream() override;

  int valid() override;
  int read(void* dst, size_t size, size_t count) override;
  int seek(int64_t offset, int whence) override;
  int64_t tell() override;
  int64_t size() override;
  int get_char() override;
  char* gets(char* buf, int size) override;
  int scanf_one(const char* fmt, void* out) override;
  int eof() override;
  size_t read_at(void* dst, size_t bytes, int64_t offset) override;
  const char* fname() override;

 private:
  void requireHandle() const;

  FILE* file_ = nullptr;
  std::string name_;
  int64_t size_ = 0;
};

// Reads a caller's memory block, which it does not own.
class Sensa_buffer_datastream : public Sensa_abstract_datastream {
 public:
  Sensa_buffer_datastream(const void* data, size_t size);

  int valid() override;
  int read(void* dst, size_t size, size_t count) override;
  int seek(int64_t offset, int whence) override;
  int64_t tell() override;
  int64_t size() override;
  int get_char() override;
  char* gets(char* buf, int size) override;
  int scanf_one(const char* fmt, void* out) override;
  int eof() override;
  size_t read_at(void* dst, size_t bytes, int64_t offset) override;

 private:
  const unsigned char* data_;
  uint64_t position_ = 0;
  uint64_t size_;
};
