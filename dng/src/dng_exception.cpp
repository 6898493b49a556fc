/*
 * Throws dng_exception with a fixed error code for each kind of failure. A null message falls back
 * to a text for that code, or to the generic "DNG error" for overflow and program errors, which
 * pass their message through.
 */
#include "dng/dng_exception.h"

void ThrowException(dng_error_code code, const char* message) {
  throw dng_exception(code, message ? message : "DNG error");
}
void ThrowMemoryFull(const char* message) {
  ThrowException(dng_error_memory, message ? message : "Out of memory");
}
void ThrowOverflow(const char* message) {
  ThrowException(dng_error_overflow, message);
}
void ThrowBadFormat(const char* message) {
  ThrowException(dng_error_bad_format, message ? message : "Bad format");
}
void ThrowProgramError(const char* message) {
  ThrowException(dng_error_unknown, message);
}
void ThrowOpenFile(const char* message) {
  ThrowException(dng_error_open_file, message ? message : "Could not open file");
}
void ThrowReadFile(const char* message) {
  ThrowException(dng_error_read_file, message ? message : "Read error");
}
void ThrowWriteFile(const char* message) {
  ThrowException(dng_error_write_file, message ? message : "Write error");
}
void ThrowEndOfFile() {
  ThrowException(dng_error_end_of_file, "Unexpected end of file");
}
