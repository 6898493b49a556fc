/*
 * Wraps a stdio file that is opened only when no file of that name exists. The file is removed
 * whenever a write, flush, sync or close fails, or when the object is destroyed before finish
 * succeeds.
 */
#include "views/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace twindle {

OutputFile::~OutputFile() {
  if (file_) {
    std::fclose(file_);
    std::remove(path_.c_str());
  }
}

bool OutputFile::fail() {
  // A failure that left errno at 0 is reported as EIO, so error() still gets a reason.
  const int reason = errno ? errno : EIO;
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
    std::remove(path_.c_str());
  }
  error_ = std::strerror(reason);
  return false;
}

bool OutputFile::open(const std::string& path) {
  path_ = path;
  errno = 0;
  // The file handle is cleared before closing so that fail does not close it a second time.
  file_ = std::fopen(path.c_str(), "wbx");  // never over a file that is not ours
  return file_ ? true : fail();
}

bool OutputFile::write(const void* data, size_t size) {
  if (!file_) return false;
  errno = 0;
  return std::fwrite(data, 1, size, file_) == size ? true : fail();
}

bool OutputFile::finish() {
  if (!file_) return false;
  errno = 0;
  if (std::fflush(file_) != 0 || fsync(fileno(file_)) != 0) return fail();
  std::FILE* file = file_;
  file_ = nullptr;
  if (std::fclose(file) == 0) return true;
  // The close's errno is saved across remove, which may change it, so that fail reports why the
  // close failed.
  const int reason = errno;
  std::remove(path_.c_str());
  errno = reason;
  return fail();
}

}  // namespace twindle
