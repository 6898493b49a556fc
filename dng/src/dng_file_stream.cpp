/*
 * Implements a file stream that either reads an existing regular file through a read cache, or
 * writes to a hidden temporary file beside the target through a write-combining buffer. One buffer
 * serves both uses, described by fBufferStart and fBufferUsed. Commit flushes, syncs and closes
 * the temporary, then gives it the final name: it replaces any existing file, or in no-replace
 * mode tries names from a callback until one is free, and then syncs the folder. Destruction
 * without a commit removes the temporary.
 */
#include "dng/dng_file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "dng/dng_exception.h"
#include "dng/dng_temporary_file.h"

namespace {

// Throws for the system call that just failed, keeping its errno for the caller's report.
[[noreturn]] void throwSystemError(dng_error_code code, const char* what, const std::string& path) {
  // errno is saved first because building the message strings may change it.
  const int error = errno;
  throw dng_exception(code, std::string(what) + " " + path + ": " + std::strerror(error), error);
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // A bare file name lies in the current folder, and "/x" has folder "/".
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A hidden file beside `path` that names its owner, created exclusively with the
// usual permissions (0666 less the umask), so that the final file gets ordinary ones.
int createTemporary(const std::string& path, std::string& tempPath) {
  // The shared counter gives two streams created in the same clock tick different random parts.
  static std::atomic<uint32_t> counter{0};
  // Only a name collision (EEXIST) is retried; any other open error returns -1 with errno set, and
  // 100 collisions in a row report EEXIST.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto ticks = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    tempPath = dng_temporary_path(path, static_cast<long>(getpid()), ticks ^ (counter.fetch_add(1) * 0x9E3779B9u));
    const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Gives `from` the name `to` only if no file has that name; false with errno
// EEXIST when one has.
bool renameNoReplace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  // With RENAME_NOREPLACE the rename fails with EEXIST when `to` exists; only the "not supported"
  // errors fall through to the fallbacks below.
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
#endif
  // A file system that cannot refuse in the rename itself: a second link is
  // refused when the name exists.
  if (link(from, to) == 0) {
    // The data now has both names, and dropping the temporary link leaves only the final one.
    unlink(from);
    return true;
  }
  if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS) return false;
  // Nor hard links (FAT): hold the name with an empty file, then rename over it.
  const int fd = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  close(fd);
  // The empty placeholder holds the name against other writers, so this rename replaces only our
  // own file; on failure the placeholder is removed and the rename's errno is restored for the
  // caller.
  if (rename(from, to) == 0) return true;
  const int error = errno;
  unlink(to);
  errno = error;
  return false;
}

void writeAll(int fd, const uint8* data, size_t count, uint64 offset, const std::string& path) {
  while (count > 0) {
    // pwrite may write fewer bytes than asked, so the loop continues from the remainder and
    // retries after an interruption by a signal.
    const ssize_t n = pwrite(fd, data, count, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      throwSystemError(dng_error_write_file, "Could not write", path);
    }
    data += n;
    count -= static_cast<size_t>(n);
    offset += static_cast<uint64>(n);
  }
}

}  // namespace

void dng_give_final_name(const std::string& tempPath, std::string& path, bool noReplace,
                         const std::function<std::string()>& nextName) {
  if (!noReplace) {
    if (rename(tempPath.c_str(), path.c_str()) != 0) throwSystemError(dng_error_write_file, "Could not replace", path);
  } else {
    // Each EEXIST asks nextName for another candidate and updates `path`, so the caller learns the
    // name finally used; no callback or an empty answer throws dng_error_file_exists.
    while (!renameNoReplace(tempPath.c_str(), path.c_str())) {
      if (errno != EEXIST) throwSystemError(dng_error_write_file, "Could not write", path);
      const std::string next = nextName ? nextName() : std::string();
      if (next.empty()) ThrowException(dng_error_file_exists, (path + " already exists").c_str());
      path = next;
    }
  }
  // Make the new name durable too; a folder that cannot be synced only loses that.
  const int dir = open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

dng_file_stream::dng_file_stream(const char* path, bool output, uint32 bufferSize)
    : fPath(path ? path : ""), fOutput(output), fBuffer(bufferSize ? bufferSize : 8192) {
  if (fPath.empty()) ThrowOpenFile("Could not open file: empty path");
  if (fOutput) {
    // Output goes to a temporary file, and fPath receives the data only at Commit.
    fFd = createTemporary(fPath, fTempPath);
    if (fFd < 0) throwSystemError(dng_error_open_file, "Could not create a file in the folder of", fPath);
    return;
  }
  fFd = open(fPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fFd < 0) throwSystemError(dng_error_open_file, "Could not open", fPath);
  struct stat st;
  // Directories and devices are refused; the descriptor is closed here because a throwing
  // constructor never runs the destructor.
  if (fstat(fFd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fFd);
    fFd = -1;
    ThrowOpenFile(("Not a regular file: " + fPath).c_str());
  }
  // The length is taken once at open, and later reads are checked against this value.
  fLength = static_cast<uint64>(st.st_size);
}

void dng_file_stream::SetNoReplace(std::function<std::string()> nextName) {
  fNoReplace = true;
  fNextName = std::move(nextName);
}

dng_file_stream::~dng_file_stream() {
  CloseFile();
  // Without a commit the partial output is deleted; after a commit the temporary name no longer
  // exists.
  if (fOutput && !fCommitted && !fTempPath.empty()) unlink(fTempPath.c_str());
}

void dng_file_stream::CloseFile() {
  if (fFd >= 0) close(fFd);
  fFd = -1;
}

void dng_file_stream::DoRead(void* data, uint32 count, uint64 offset) {
  if (fOutput) ThrowReadFile("Stream is write-only");
  auto* out = static_cast<uint8*>(data);
  // Small reads go through the buffer; large ones straight to the caller.
  if (offset >= fBufferStart && offset + count <= fBufferStart + fBufferUsed) {
    std::memcpy(out, fBuffer.data() + (offset - fBufferStart), count);
    return;
  }
  uint8* target = out;
  size_t want = count;
  // A miss smaller than the buffer refills the whole buffer from `offset`: with 8192 bytes, a
  // 4-byte read at 100 loads 100..8291 for the reads that follow. Larger reads go straight to the
  // caller and leave the cache as it was.
  if (count < fBuffer.size()) {
    target = fBuffer.data();
    want = fBuffer.size();
    fBufferStart = offset;
    fBufferUsed = 0;
  }
  size_t got = 0;
  while (got < want) {
    const ssize_t n = pread(fFd, target + got, want - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throwSystemError(dng_error_read_file, "Could not read", fPath);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // A short read near the end of the file is an error only when it does not cover the `count`
  // bytes asked for.
  if (got < count) ThrowEndOfFile();
  if (target == fBuffer.data()) {
    fBufferUsed = static_cast<uint32>(got);
    std::memcpy(out, fBuffer.data(), count);
  }
}

void dng_file_stream::FlushBuffer() {
  if (fBufferUsed == 0) return;
  writeAll(fFd, fBuffer.data(), fBufferUsed, fBufferStart, fTempPath);
  // After a flush the empty buffer starts right after the bytes just written, so sequential writes
  // keep appending to it.
  fBufferStart += fBufferUsed;
  fBufferUsed = 0;
}

void dng_file_stream::DoWrite(const void* data, uint32 count, uint64 offset) {
  if (!fOutput || fFd < 0) ThrowWriteFile("Stream is not open for writing");
  const auto* in = static_cast<const uint8*>(data);
  // A write that does not continue the pending bytes flushes them first: with 100..199 pending, a
  // write at 200 appends, while a write at 50 starts a new run.
  if (fBufferUsed == 0 || offset != fBufferStart + fBufferUsed) {
    FlushBuffer();
    fBufferStart = offset;
  }
  // A write at least as large as the buffer flushes the pending bytes first, so the writes reach
  // the file in the order they were made.
  if (count >= fBuffer.size()) {
    FlushBuffer();
    writeAll(fFd, in, count, offset, fTempPath);
    fBufferStart = offset + count;
  } else {
    if (fBufferUsed + count > fBuffer.size()) FlushBuffer();
    std::memcpy(fBuffer.data() + fBufferUsed, in, count);
    fBufferUsed += count;
  }
  // The length is the end of the highest byte written, so going back to patch earlier bytes never
  // shrinks it.
  if (offset + count > fLength) fLength = offset + count;
}

uint64 dng_file_stream::DoGetLength() {
  return fLength;
}

void dng_file_stream::DoFlush() {
  if (fOutput && fFd >= 0) FlushBuffer();
}

void dng_file_stream::DoCommit() {
  // A second Commit, or a Commit on an input stream, does nothing.
  if (!fOutput || fCommitted) return;
  if (fFd < 0) ThrowWriteFile("Stream is not open for writing");
  FlushBuffer();
  // The data is synced before the rename, so after a crash the final name never points to
  // incomplete data.
  if (fsync(fFd) != 0) throwSystemError(dng_error_write_file, "Could not write", fPath);
  const int fd = fFd;
  // fFd is cleared before close, so the destructor does not close the descriptor a second time
  // after a failed close.
  fFd = -1;
  if (close(fd) != 0) throwSystemError(dng_error_write_file, "Could not write", fPath);
  dng_give_final_name(fTempPath, fPath, fNoReplace, fNextName);
  // This is set only after naming succeeds; if naming throws, the destructor deletes the temporary
  // file.
  fCommitted = true;
}
