// x265 (3.5, Debian 12) leaks a parameter block and frame-filter buffers in
// every encoder_open/encoder_close pair; the fixtures use it, so the leak
// checker of sanitized runs is told to ignore that library.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libx265.so\n";
}
