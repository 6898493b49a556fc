// sensa-dump: what the raw library reads from a file.
//   sensa-dump info FILE [--frame N]        one JSON object on standard output
//   sensa-dump raw FILE --frame N OUT.pgm   the raw frame as a 16-bit PGM

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "info_json.h"
#include "pgm_output.h"
#include "sensa/sensa.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: sensa-dump info FILE [--frame N]\n"
               "       sensa-dump raw FILE --frame N OUT.pgm\n");
  return 2;
}

struct Arguments {
  std::string command, file, output;
  unsigned frame = 0;
  bool frameGiven = false;
};

bool parseArguments(int argc, char** argv, Arguments& args) {
  if (argc < 3) return false;
  args.command = argv[1];
  std::vector<std::string> positional;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--frame") {
      if (i + 1 >= argc) return false;
      char* end = nullptr;
      const unsigned long frame = std::strtoul(argv[++i], &end, 10);
      if (!*argv[i] || *end || frame > 0xFFFF) return false;
      args.frame = unsigned(frame);
      args.frameGiven = true;
    } else {
      positional.push_back(arg);
    }
  }
  if (args.command == "info" && positional.size() == 1) {
    args.file = positional[0];
    return true;
  }
  if (args.command == "raw" && positional.size() == 2 && args.frameGiven) {
    args.file = positional[0];
    args.output = positional[1];
    return true;
  }
  return false;
}

int runInfo(Sensa& lib, const Arguments& args) {
  const int opened = lib.open_file(args.file.c_str());
  if (opened != 0) {
    std::printf("{\n%s\n}\n", describeError("error", opened).c_str());
    return 1;
  }
  std::string json = describeOpenedFile(lib);
  const int unpacked = lib.unpack();
  if (unpacked != 0) {
    // The failed unpack recycled the object: report what the open found.
    std::printf("%s,\n%s\n}\n", json.c_str(), describeError("error", unpacked).c_str());
    return 1;
  }
  lib.unpack_thumb();  // fills thumbFormat; a file without thumbnail is not an error here
  std::printf("%s\n}\n", describeOpenedFile(lib).c_str());
  return 0;
}

int runRaw(Sensa& lib, const Arguments& args) {
  int result = lib.open_file(args.file.c_str());
  if (result == 0) result = lib.unpack();
  if (result != 0) {
    std::fprintf(stderr, "sensa-dump: %s: %s (%d)\n", args.file.c_str(), sensa_strerror(result), result);
    return 1;
  }
  std::string error;
  if (!writeRawFramePgm(lib, args.output, error)) {
    std::fprintf(stderr, "sensa-dump: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (!parseArguments(argc, argv, args)) return usage();
  auto lib = std::make_unique<Sensa>(0, SENSA_ABI_VERSION);
  lib->frameIndex = args.frame;
  return args.command == "info" ? runInfo(*lib, args) : runRaw(*lib, args);
}
