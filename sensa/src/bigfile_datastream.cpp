/*
 * Reads a regular file through positioned reads on one shared descriptor, so several streams can
 * share one open file while each keeps its own position, buffer window and end flag.
 * Sensa_shared_file::open checks the path, opens it read-only without blocking and refuses
 * anything but a regular file; the descriptor is closed when the last owner releases it. The
 * stream serves sequential reads from a 16 KiB window refilled at the current position, passes
 * long reads straight into the caller's memory, and reads at explicit offsets without touching the
 * window. Every call except valid, size and fname throws when the file failed to open.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "sensa/sensa_datastream.h"
#include "sensa/sensa_errors.h"

namespace {
// Large enough that parsing a container's boxes and directories costs few
// system calls; frame data is read with read_at, past the buffer.
constexpr size_t kBufferBytes = 16384;
// scanf_one converts from a window of this many bytes at the position.
constexpr size_t kScanWindow = 64;
}  // namespace

// ---- the open file ------------------------------------------------------------

std::shared_ptr<Sensa_shared_file> Sensa_shared_file::open(const char* name, int* systemError) {
  // systemError is optional and cleared first, so on success the caller sees 0 and on a failed
  // call it sees the errno value.
  if (systemError) *systemError = 0;
  if (!name || !*name) {
    if (systemError) *systemError = ENOENT;
    return nullptr;
  }
  // Without O_NONBLOCK opening a FIFO would wait for a writer; reading a
  // regular file is not affected by it.
  const int descriptor = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // errno is copied at once, before any later call can change it.
  if (descriptor < 0) {
    if (systemError) *systemError = errno;
    return nullptr;
  }
  struct stat st;
  // The size is taken once here and held unchanged for the object's whole life.
  if (::fstat(descriptor, &st) != 0) {
    if (systemError) *systemError = errno;
    ::close(descriptor);
    return nullptr;
  }
  // A directory, device or FIFO is refused with systemError left at 0, so a caller can tell it
  // apart from a failed open.
  if (!S_ISREG(st.st_mode)) {
    ::close(descriptor);
    return nullptr;
  }
  // No object owns the descriptor yet, so a failed allocation must close it here.
  try {
    return std::shared_ptr<Sensa_shared_file>(new Sensa_shared_file(descriptor, name, int64_t(st.st_size)));
  } catch (const std::bad_alloc&) {
    if (systemError) *systemError = ENOMEM;
    ::close(descriptor);
    return nullptr;
  }
}

Sensa_shared_file::Sensa_shared_file(int descriptor, std::string name, int64_t size)
    : descriptor_(descriptor), name_(std::move(name)), size_(size) {}

Sensa_shared_file::~Sensa_shared_file() {
  ::close(descriptor_);
}

// Loops because pread may return fewer bytes than asked. It returns -1 only when the very first
// attempt fails; a later error or end of file returns the partial count. A negative offset reads
// nothing.
int64_t Sensa_shared_file::read_at(void* dst, size_t bytes, int64_t offset) const {
  if (offset < 0) return 0;
  size_t done = 0;
  while (done < bytes) {
    // Stops before an offset that off_t cannot hold, so the sum never wraps.
    if (uint64_t(offset) + done > uint64_t(std::numeric_limits<off_t>::max())) break;
    const ssize_t got = ::pread(descriptor_, static_cast<char*>(dst) + done, bytes - done, off_t(offset) + off_t(done));
    // An interrupted call is retried, not treated as an error.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && done == 0) return -1;
    if (got <= 0) break;
    done += size_t(got);
  }
  return int64_t(done);
}

// ---- the stream -----------------------------------------------------------------

Sensa_bigfile_datastream::Sensa_bigfile_datastream(const char* name)
    : Sensa_bigfile_datastream(Sensa_shared_file::open(name)) {
  // The delegated constructor sets the name only when the open succeeded; setting it here lets
  // fname report the requested name either way.
  name_ = name ? name : "";
}

Sensa_bigfile_datastream::Sensa_bigfile_datastream(std::shared_ptr<const Sensa_shared_file> file)
    : file_(std::move(file)) {
  if (!file_) return;
  name_ = file_->name();
  // The buffer exists only for an opened file. Every reading method calls requireHandle first, so
  // an empty buffer_ is never used.
  buffer_.resize(kBufferBytes);
}

void Sensa_bigfile_datastream::requireHandle() const {
  if (!file_) throw SENSA_EXCEPTION_IO_EOF;
}

int Sensa_bigfile_datastream::valid() {
  return file_ != nullptr;
}

// Moves the window to offset and refills it. On failure the window is left empty, so the next
// buffered test fails. Only a zero-byte read sets the end flag; an error does not.
bool Sensa_bigfile_datastream::fillFrom(int64_t offset) {
  bufferStart_ = offset;
  bufferFill_ = 0;
  const int64_t got = file_->read_at(buffer_.data(), buffer_.size(), offset);
  if (got == 0) atEnd_ = true;
  if (got <= 0) return false;
  bufferFill_ = size_t(got);
  return true;
}

size_t Sensa_bigfile_datastream::readAhead(unsigned char* dst, size_t bytes) {
  size_t done = 0;
  while (done < bytes) {
    // For example, with bufferStart_ 0, bufferFill_ 16384 and position 16000, up to 384 bytes are
    // copied from offset 16000 before the window is refilled.
    const bool buffered = position_ >= bufferStart_ && position_ < bufferStart_ + int64_t(bufferFill_);
    if (buffered) {
      const size_t from = size_t(position_ - bufferStart_);
      const size_t copied = std::min(bytes - done, bufferFill_ - from);
      std::memcpy(dst + done, buffer_.data() + from, copied);
      done += copied;
      position_ += int64_t(copied);
    } else if (bytes - done >= buffer_.size()) {
      // A long read goes straight to the caller's memory.
      const int64_t got = file_->read_at(dst + done, bytes - done, position_);
      if (got == 0) atEnd_ = true;
      if (got <= 0) break;
      done += size_t(got);
      position_ += got;
      // A short direct read means the file ended, so the end flag is set just as it would be when
      // the window runs dry.
      if (done < bytes) {
        atEnd_ = true;
        break;
      }
    } else if (!fillFrom(position_)) {
      break;
    }
  }
  return done;
}

int Sensa_bigfile_datastream::read(void* dst, size_t size, size_t count) {
  requireHandle();
  if (size == 0 || count == 0) return 0;
  // No caller's memory holds more than SIZE_MAX bytes: such a request reads nothing.
  if (count > std::numeric_limits<size_t>::max() / size) return 0;
  const size_t wanted = size * count;
  const size_t got = readAhead(static_cast<unsigned char*>(dst), wanted);
  // Counts whole items only, as fread does. For example, size 4, count 3 and 10 bytes left gives
  // 10 / 4 = 2.
  return int(got == wanted ? count : got / size);
}

// whence 0 counts from the start, 1 from the position and 2 from the end. A target past the end is
// accepted, and the next read comes back short. A negative or overflowing target returns -1 and
// leaves the position as it was.
int Sensa_bigfile_datastream::seek(int64_t offset, int whence) {
  requireHandle();
  int64_t base = 0;
  switch (whence) {
    case 0:
      break;
    case 1:
      base = position_;
      break;
    case 2:
      base = file_->size();
      break;
    default:
      return -1;
  }
  int64_t target = 0;
  if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
  position_ = target;
  // Each successful seek clears the end flag. The window is kept and is reused if the new position
  // falls inside it.
  atEnd_ = false;
  return 0;
}

int64_t Sensa_bigfile_datastream::tell() {
  requireHandle();
  return position_;
}

// Returns 0 for a file that failed to open, without throwing.
int64_t Sensa_bigfile_datastream::size() {
  return file_ ? file_->size() : 0;
}

int Sensa_bigfile_datastream::get_char() {
  requireHandle();
  unsigned char byte = 0;
  // -1 at end of file or on a read error; otherwise the byte as 0 to 255.
  return readAhead(&byte, 1) == 1 ? byte : -1;
}

char* Sensa_bigfile_datastream::gets(char* buf, int size) {
  requireHandle();
  if (size < 1) return nullptr;
  int copied = 0;
  // Stops after a newline or after size-1 bytes, and always terminates the string. With size 1 it
  // writes only the terminator and returns buf.
  while (copied < size - 1) {
    unsigned char byte = 0;
    if (readAhead(&byte, 1) != 1) break;
    buf[copied++] = char(byte);
    if (byte == '\n') break;
  }
  // Nothing read at the end of the file leaves the destination as it was.
  if (copied == 0 && size > 1) return nullptr;
  buf[copied] = '\0';
  return buf;
}

int Sensa_bigfile_datastream::scanf_one(const char* fmt, void* out) {
  requireHandle();
  // The extra zeroed byte terminates the window for sscanf even when all 64 bytes are read. The
  // window is read apart from the buffer and does not move it.
  char window[kScanWindow + 1] = {};
  const int64_t got = file_->read_at(window, kScanWindow, position_);
  if (got <= 0) {
    if (got == 0) atEnd_ = true;
    return EOF;
  }
  // The conversion's own end tells how far to move on.
  const std::string measured = std::string(fmt) + "%n";
  int consumed = 0;
  const int converted = std::sscanf(window, measured.c_str(), out, &consumed);
  // On a failed conversion or EOF the position stays put. A value longer than the window is cut at
  // its edge.
  if (converted > 0) position_ += consumed;
  return converted;
}

int Sensa_bigfile_datastream::eof() {
  requireHandle();
  // True only after a read has hit the end; sitting at the end without reading there does not
  // count.
  return atEnd_;
}

// Reads at an absolute offset without moving the position, the window or the end flag. An error
// reads as 0 bytes.
size_t Sensa_bigfile_datastream::read_at(void* dst, size_t bytes, int64_t offset) {
  requireHandle();
  const int64_t got = file_->read_at(dst, bytes, offset);
  return got > 0 ? size_t(got) : 0;
}

const char* Sensa_bigfile_datastream::fname() {
  return name_.c_str();
}
