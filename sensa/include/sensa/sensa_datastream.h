#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// A regular file opened once for reading. Every stream made on it reads at a
// position of its own, so that several library objects can read one open file
// without disturbing each other; the file closes with the last of them.
class Sensa_shared_file {
 public:
  // Opens `name` for reading; null when it cannot be opened or is no regular
  // file (a directory opens on Linux but cannot be read; a FIFO is never waited
  // on). `systemError`, when given, receives the system's error number of the
  // failed open, or 0 when what opened was no regular file.
  static std::shared_ptr<Sensa_shared_file> open(const char* name, int* systemError = nullptr);

  Sensa_shared_file(const Sensa_shared_file&) = delete;
  Sensa_shared_file& operator=(const Sensa_shared_file&) = delete;
  ~Sensa_shared_file();

  const std::string& name() const { return name_; }
  // The size the file had when it was opened.
  int64_t size() const { return size_; }
  // Copies up to `bytes` from `offset` on, from any thread; the bytes copied,
  // fewer at the end of the file, and -1 when the system reports an error
  // before anything was copied.
  int64_t read_at(void* dst, size_t bytes, int64_t offset) const;

 private:
  Sensa_shared_file(int descriptor, std::string name, int64_t size);

  const int descriptor_;
  const std::string name_;
  const int64_t size_;
};

// Reads a file as C buffered input does (the same counts, positions and end
// marks), through a buffer and a position of its own.
class Sensa_bigfile_datastream : public Sensa_abstract_datastream {
 public:
  // Opens the file itself; not valid() when it cannot.
  explicit Sensa_bigfile_datastream(const char* name);
  // Reads a file opened before; not valid() for null.
  explicit Sensa_bigfile_datastream(std::shared_ptr<const Sensa_shared_file> file);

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
  // Copies up to `bytes` from the position on and moves past them, setting the
  // end mark when the file ends first.
  size_t readAhead(unsigned char* dst, size_t bytes);
  // Makes the buffer hold the bytes from `offset` on; false when none are left
  // there (the end mark set when the file ends there rather than failing).
  bool fillFrom(int64_t offset);

  std::shared_ptr<const Sensa_shared_file> file_;
  std::string name_;
  int64_t position_ = 0;
  bool atEnd_ = false;
  std::vector<unsigned char> buffer_;
  int64_t bufferStart_ = 0;  // file offset of buffer_[0]
  size_t bufferFill_ = 0;    // bytes of buffer_ that hold file data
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
