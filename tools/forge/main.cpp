// twindle-forge: writes synthetic Canon raw files with the truth beside them.

#include <cstdio>
#include <cstring>

#include "cr2_command.h"
#include "heif_command.h"
#if __has_include("cr3_command.h")
#include "cr3_command.h"
#define TWINDLE_FORGE_HAS_CR3 1
#endif

int main(int argc, char** argv) {
  // Each command sees its own name as argv[0], its arguments after it.
  if (argc >= 2 && std::strcmp(argv[1], "cr2") == 0) return forge::runCr2Command(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "heif") == 0) return forge::runHeifCommand(argc - 1, argv + 1);
#ifdef TWINDLE_FORGE_HAS_CR3
  using namespace forge;  // the CR3 command may live in the forge namespace or not
  if (argc >= 2 && std::strcmp(argv[1], "cr3") == 0) return runCr3Command(argc - 1, argv + 1);
#endif
  std::fprintf(stderr, "usage: twindle-forge cr2 OUT.CR2 [options]\n");
#ifdef TWINDLE_FORGE_HAS_CR3
  std::fprintf(stderr, "       twindle-forge cr3 OUT.CR3 [options]\n");
#endif
  std::fprintf(stderr, "       twindle-forge heif OUT.BIN [options]\n");
  std::fprintf(stderr, "%s", forge::cr2Usage().c_str());
  return 2;
}
