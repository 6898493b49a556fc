#pragma once

#include <string>
#include <utility>

namespace twindle {

// What became of a step of a file's conversion: done, or failed with the reason
// its report gives ("file is truncated", "frame 2 is damaged") and, when the raw
// library failed, the library's error code. A frame buffer that could not be
// allocated is told apart: it says nothing of the file.
class Status {
 public:
  Status() = default;

  static Status failed(std::string reason, int libraryCode = 0) {
    return Status(Failed, std::move(reason), libraryCode);
  }
  static Status outOfMemory(int libraryCode = 0) { return Status(OutOfMemory, "out of memory", libraryCode); }

  bool ok() const { return kind_ == Done; }
  bool isOutOfMemory() const { return kind_ == OutOfMemory; }
  const std::string& reason() const { return reason_; }
  int libraryCode() const { return libraryCode_; }

 private:
  enum Kind { Done, Failed, OutOfMemory };
  Status(Kind kind, std::string reason, int libraryCode)
      : kind_(kind), reason_(std::move(reason)), libraryCode_(libraryCode) {}

  Kind kind_ = Done;
  std::string reason_;
  int libraryCode_ = 0;
};

}  // namespace twindle
