// Decoding speed of a full-size EOS 5D Mark IV Dual Pixel CR2 frame
// (6880 x 4544, lossless JPEG in two slices), single-threaded: MSamples per
// second of wall clock and per second of processor time (best of the runs).
//
//   bench_cr2_decode [runs]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "sensa/sensa.h"

#ifdef TWINDLE_HAVE_FORGE
#include "forge/cr2_writer.h"
#endif

int main(int argc, char** argv) {
#ifndef TWINDLE_HAVE_FORGE
  (void)argc;
  (void)argv;
  std::fprintf(stderr, "bench_cr2_decode needs the forge library (tools/forge)\n");
  return 1;
#else
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::vector<uint8_t> file;
  forge::Cr2ForgeOptions options;
  options.writeTruth = false;
  forge::buildCr2(options, file);
  std::printf("forged %.1f MB CR2\n", double(file.size()) / 1e6);

  auto lib = std::make_unique<Sensa>();
  using clock = std::chrono::steady_clock;
  auto secondsSince = [](clock::time_point start) {
    return std::chrono::duration<double>(clock::now() - start).count();
  };
  auto processorSeconds = [] {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
  };
  // unpack: the frame buffer (kept from the first run on), decoding, black measurement.
  lib->keepRawBuffer = 1;
  double bestUnpack = 1e30, bestUnpackCpu = 1e30;
  for (int run = 0; run < runs; ++run) {
    lib->frameIndex = 0;
    if (lib->open_buffer(file.data(), file.size()) != 0) {
      std::fprintf(stderr, "open failed\n");
      return 1;
    }
    const auto start = clock::now();
    const double cpuStart = processorSeconds();
    const int result = lib->unpack();
    bestUnpackCpu = std::min(bestUnpackCpu, processorSeconds() - cpuStart);
    bestUnpack = std::min(bestUnpack, secondsSince(start));
    if (result != 0) {
      std::fprintf(stderr, "unpack failed: %s\n", sensa_strerror(result));
      return 1;
    }
  }
  // The decoder alone, into the buffer the last unpack left.
  double bestDecode = 1e30, bestDecodeCpu = 1e30;
  for (int run = 0; run < runs; ++run) {
    lib->inputStream->seek(lib->dataOffset, 0);
    const auto start = clock::now();
    const double cpuStart = processorSeconds();
    lib->lossless_jpeg_load_raw();
    bestDecodeCpu = std::min(bestDecodeCpu, processorSeconds() - cpuStart);
    bestDecode = std::min(bestDecode, secondsSince(start));
  }
  const double samples = double(lib->rawWidth) * lib->rawHeight;
  std::printf("frame 1, %d x %d samples, best of %d runs:\n", lib->rawWidth, lib->rawHeight, runs);
  std::printf("  decode  %7.1f ms  %6.1f MSamples/s, %6.1f MSamples per processor second\n", bestDecode * 1e3,
              samples / bestDecode / 1e6, samples / bestDecodeCpu / 1e6);
  std::printf("  unpack  %7.1f ms  %6.1f MSamples/s, %6.1f MSamples per processor second\n", bestUnpack * 1e3,
              samples / bestUnpack / 1e6, samples / bestUnpackCpu / 1e6);
  return 0;
#endif
}
