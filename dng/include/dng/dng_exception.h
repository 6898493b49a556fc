#pragma once
// The one exception type of the DNG layer. Callers catch it per written file;
// the code says what kind of failure it was, what() the human-readable reason.

#include <stdexcept>
#include <string>

#include "dng/dng_types.h"

enum dng_error_code : int32 {
  dng_error_none = 0,
  dng_error_unknown = 100000,
  dng_error_not_yet_implemented,
  dng_error_silent,
  dng_error_user_canceled,
  dng_error_host_insufficient,
  dng_error_memory,
  dng_error_bad_format,
  dng_error_matrix_math,
  dng_error_open_file,
  dng_error_read_file,
  dng_error_write_file,
  dng_error_end_of_file,
  dng_error_file_is_damaged,
  dng_error_image_too_big_dng,
  dng_error_image_too_big_tiff,
  dng_error_unsupported_dng,
  dng_error_overflow,
  // A file that must not be replaced has the name an output was to get.
  dng_error_file_exists,
};

class dng_exception : public std::runtime_error {
 public:
  dng_exception(dng_error_code code, const std::string& message, int systemError = 0)
      : std::runtime_error(message), fErrorCode(code), fSystemError(systemError) {}

  dng_error_code ErrorCode() const { return fErrorCode; }
  // The errno of the failed system call behind it (ENOSPC for a full disk), 0 when none.
  int SystemError() const { return fSystemError; }

 private:
  dng_error_code fErrorCode;
  int fSystemError;
};

[[noreturn]] void ThrowException(dng_error_code code, const char* message = nullptr);
[[noreturn]] void ThrowMemoryFull(const char* message = nullptr);
[[noreturn]] void ThrowOverflow(const char* message);
[[noreturn]] void ThrowBadFormat(const char* message = nullptr);
[[noreturn]] void ThrowProgramError(const char* message);
[[noreturn]] void ThrowOpenFile(const char* message = nullptr);
[[noreturn]] void ThrowReadFile(const char* message = nullptr);
[[noreturn]] void ThrowWriteFile(const char* message = nullptr);
[[noreturn]] void ThrowEndOfFile();
