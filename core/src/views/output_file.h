#pragma once

// A new file written front to back: buffered, synced to disk once complete, and
// removed when it is not completed, so that a failed write leaves nothing.

#include <cstddef>
#include <cstdio>
#include <string>

namespace twindle {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // `path` is the operating system's bytes for a name no file has yet. Each call
  // returns false once anything failed, with the reason in error(); the file is
  // then gone.
  bool open(const std::string& path);
  bool write(const void* data, size_t size);
  bool finish();

  const std::string& error() const { return error_; }

 private:
  bool fail();

  std::FILE* file_ = nullptr;
  std::string path_;
  std::string error_;
};

}  // namespace twindle
