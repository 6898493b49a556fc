// Runs a fuzz target over the files named on the command line, and over every
// file inside the folders named, for builds without libFuzzer, for replaying a
// crash and for the test suite's corpus replay. A folder that does not exist
// is passed over: not every target has kept inputs.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool replayFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto start = std::chrono::steady_clock::now();
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A slow input is worth knowing of; ctest's timeout catches a hang.
  if (seconds > 10) std::fprintf(stderr, "%s took %.1f s\n", path.c_str(), seconds);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int replayed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(path))
        if (entry.is_regular_file()) files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      for (const auto& file : files) {
        if (!replayFile(file)) return 1;
        ++replayed;
      }
    } else if (std::filesystem::exists(path, error)) {
      if (!replayFile(path)) return 1;
      ++replayed;
    } else {
      std::fprintf(stderr, "no inputs at %s\n", argv[i]);
    }
  }
  std::printf("%d inputs replayed\n", replayed);
  return 0;
}
