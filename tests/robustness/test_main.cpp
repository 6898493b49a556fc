#include <gtest/gtest.h>

#include <QCoreApplication>

// x265, with which the forge codes HEVC previews, keeps encoder buffers it never
// frees; the leak check under the sanitizers is about Twindle, not that encoder.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libx265.so\n";
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
