#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

// libjpeg's errors turned into a jump back to the caller's setjmp on `jump`,
// its warnings silenced: a damaged picture is a result, not an exit or a line
// on the terminal.
struct JumpingErrors {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// Sets `errors` up; the result goes into the libjpeg object's `err`.
inline jpeg_error_mgr* jumpingErrors(JumpingErrors& errors) {
  jpeg_std_error(&errors.base);
  errors.base.error_exit = [](j_common_ptr info) {
    std::longjmp(reinterpret_cast<JumpingErrors*>(info->err)->jump, 1);
  };
  errors.base.emit_message = [](j_common_ptr, int) {};
  return &errors.base;
}
