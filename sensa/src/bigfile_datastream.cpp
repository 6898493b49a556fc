#include <sys/stat.h>
#include <unistd.h>

#include "sensa/sensa_datastream.h"
#include "sensa/sensa_errors.h"

Sensa_bigfile_datastream::Sensa_bigfile_datastream(const char* name) : name_(name ? name : "") {
  if (name_.empty()) return;
  struct stat st;
  if (::stat(name_.c_str(), &st) == 0) size_ = st.st_size;
  file_ = std::fopen(name_.c_str(), "rb");
  // Directories open on Linux but cannot be read; treat them as unusable.
  if (file_ && ::stat(name_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

Sensa_bigfile_datastream::~Sensa_bigfile_datastream() {
  if (file_) std::fclose(file_);
}

void Sensa_bigfile_datastream::requireHandle() const {
  if (!file_) throw SENSA_EXCEPTION_IO_EOF;
}

int Sensa_bigfile_datastream::valid() {
  return file_ != nullptr;
}

int Sensa_bigfile_datastream::read(void* dst, size_t size, size_t count) {
  requireHandle();
  return int(std::fread(dst, size, count, file_));
}

int Sensa_bigfile_datastream::seek(int64_t offset, int whence) {
  requireHandle();
  return fseeko(file_, off_t(offset), whence) == 0 ? 0 : -1;
}

int64_t Sensa_bigfile_datastream::tell() {
  requireHandle();
  return int64_t(ftello(file_));
}

int64_t Sensa_bigfile_datastream::size() {
  return size_;
}

int Sensa_bigfile_datastream::get_char() {
  requireHandle();
  return std::getc(file_);
}

char* Sensa_bigfile_datastream::gets(char* buf, int size) {
  requireHandle();
  if (size < 1) return nullptr;
  return std::fgets(buf, size, file_);
}

int Sensa_bigfile_datastream::scanf_one(const char* fmt, void* out) {
  requireHandle();
  return std::fscanf(file_, fmt, out);
}

int Sensa_bigfile_datastream::eof() {
  requireHandle();
  return std::feof(file_);
}

size_t Sensa_bigfile_datastream::read_at(void* dst, size_t bytes, int64_t offset) {
  requireHandle();
  if (offset < 0) return 0;
  size_t done = 0;
  const int fd = fileno(file_);
  while (done < bytes) {
    const ssize_t got = ::pread(fd, static_cast<char*>(dst) + done, bytes - done, off_t(offset) + off_t(done));
    if (got <= 0) break;
    done += size_t(got);
  }
  return done;
}

const char* Sensa_bigfile_datastream::fname() {
  return name_.c_str();
}
