// CRX decoding speed: forges a full-size EOS R5 Dual Pixel CR3 with lossless
// frames (8352 x 5586), unpacks frame 1 on one thread and with parallel
// planes, and prints MSamples/s for both and the peak memory of unpacking.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sensa/sensa.h"

#ifdef TWINDLE_HAVE_FORGE
#include "forge/cr3_writer.h"
#endif

namespace {

// Full-size frame dimensions; main exits with 1 unless the forge's first frame has exactly this
// size, and unpackOnce marks a run inexact unless the library reports it too.
constexpr int kWidth = 8352;
constexpr int kHeight = 5586;

// Returns the process's peak resident size in KiB from the VmHWM line; atol skips the spaces after
// the colon and stops at the " kB" unit. If no such line is read, getrusage's ru_maxrss is used
// instead, which Linux also gives in kilobytes.
long peakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Only the first line of /proc/loadavg is read; the result is empty if the file cannot be read.
std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string text;
  std::getline(in, text);
  return text;
}

// Resets the peak resident size so that it measures the decoding alone.
bool resetPeakResident() {
  // Writing "5" to clear_refs asks Linux to reset the peak resident size. A failed open or write
  // leaves the stream failed, so this returns false and main prints the whole-process peak instead
  // of a difference.
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return bool(clear);
}

// Result of one run, or the best of several runs when main combines them.
struct Timing {
  double seconds = 0;     // wall clock of unpack
  double cpuSeconds = 0;  // all threads of the process during unpack
  // True only when the library reported no data errors and every decoded sample matched the forged
  // ones.
  bool exact = false;
};

double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The decoder alone: the file opened for frame 1, the frame decoded into a
// buffer that was written before (no first-touch page faults), timed.
Timing decodeOnce(const std::string& path, unsigned threads, std::vector<uint16_t>& buffer,
                  const std::vector<uint16_t>& expected) {
  // Each call builds its own instance, so no state from one run carries into the next.
  auto sensa = std::make_unique<Sensa>(0x2);
  // main passes 1 for the single-thread figures and 0 for the figures it labels parallel planes.
  sensa->crxDecodeThreads = threads;
  Timing timing;
  // A file that fails to open returns a zero timing with exact false, which main's running AND
  // then keeps false.
  if (sensa->open_file(path.c_str()) != 0) return timing;
  // The caller's buffer is made the output, so crxLoadRaw writes into pages that are already
  // resident. The pitch is in bytes: 8352 * 2 = 16704, so rows are packed as in expected and one
  // std::equal compares the whole frame.
  sensa->rawImage = buffer.data();
  sensa->rawPitch = kWidth * 2;
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = processCpuSeconds();
  try {
    sensa->crxLoadRaw();
    // The comparison covers expected's length only, so the buffer's extra rows are ignored.
    timing.exact = sensa->dataErrorCount == 0 && std::equal(expected.begin(), expected.end(), buffer.begin());
  } catch (Sensa_exceptions kind) {
    std::fprintf(stderr, "decoding failed: %s\n", sensa_strerror(sensa_exception_code(kind)));
  }
  timing.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  timing.cpuSeconds = processCpuSeconds() - cpuStart;
  // Detaches the caller's buffer before the instance is destroyed at the end of this function.
  sensa->rawImage = nullptr;
  return timing;
}

// Opens the file for frame 1 and unpacks it, timing the unpack alone.
Timing unpackOnce(const std::string& path, unsigned threads, const std::vector<uint16_t>& expected) {
  // Unlike decodeOnce, unpack gets its own raw buffer here, so allocating it and touching its
  // pages fall inside the timed span.
  auto sensa = std::make_unique<Sensa>(0x2);
  sensa->crxDecodeThreads = threads;
  Timing timing;
  if (sensa->open_file(path.c_str()) != 0) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return timing;
  }
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = processCpuSeconds();
  const int code = sensa->unpack();
  timing.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  timing.cpuSeconds = processCpuSeconds() - cpuStart;
  if (code != 0) {
    std::fprintf(stderr, "unpack failed: %s\n", sensa_strerror(code));
    return timing;
  }
  timing.exact = sensa->dataErrorCount == 0 && sensa->rawWidth == kWidth && sensa->rawHeight == kHeight;
  // Rows are compared one at a time because the library's pitch may be wider than kWidth samples
  // (rawPitch / 2 converts bytes to samples); the loop stops at the first mismatching row.
  for (int row = 0; timing.exact && row < kHeight; ++row)
    timing.exact = std::equal(expected.begin() + long(row) * kWidth, expected.begin() + long(row + 1) * kWidth,
                              sensa->rawImage + size_t(row) * (sensa->rawPitch / 2));
  return timing;
}

}  // namespace

int main() {
#ifndef TWINDLE_HAVE_FORGE
  std::fprintf(stderr, "bench_crx_decode needs the forge library\n");
  return 1;
#else
  std::printf("forging an EOS R5 Dual Pixel CR3, lossless frames of %d x %d...\n", kWidth, kHeight);
  // The process id in the name keeps parallel benchmark runs from sharing a file; it is deleted
  // after the unpack runs.
  const std::string path = "/tmp/bench_crx_decode_" + std::to_string(getpid()) + ".cr3";
  std::vector<uint16_t> expected;
  uint64_t sampleBytes = 0;
  {
    forge::Cr3ForgeOptions options;
    options.camera = "EOS R5";
    options.writeTruth = false;
    forge::Cr3ForgeResult forged = forge::writeCr3(options, path);
    if (forged.frames.empty() || forged.frames[0].width != kWidth || forged.frames[0].height != kHeight) {
      std::fprintf(stderr, "the forge did not make a full-size EOS R5 frame\n");
      return 1;
    }
    // The forged samples become the reference that every run is checked against.
    expected = std::move(forged.frames[0].samples);
    sampleBytes = forged.rawFrames[0].size;
    // Bits per sample is coded bytes * 8 / (8352 * 5586 = 46,654,272); for example, 40 MB of coded
    // data gives about 6.86 bits.
    std::printf("tiles: %d x %d; coded frame 1: %.1f MB (%.2f bits per sample)\n", forged.tilesAcross, forged.tilesDown,
                double(sampleBytes) / 1e6, double(sampleBytes) * 8 / (double(kWidth) * kHeight));
  }
  const double samples = double(kWidth) * kHeight;

  // The decoder alone, into a buffer written before.
  {
    // Eight rows more than the frame, pre-filled with 1 so that every page is written before the
    // first decode.
    std::vector<uint16_t> buffer(size_t(kWidth) * (kHeight + 8), 1);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // Timings start at 1e30 so that the first min takes the run's value; exact starts true and is
    // ANDed, so one bad run prints WRONG.
    Timing single{1e30, 1e30, true}, parallel{1e30, 1e30, true};
    for (int run = 0; run < 3; ++run) {
      const Timing t = decodeOnce(path, 1, buffer, expected);
      single = {std::min(single.seconds, t.seconds), std::min(single.cpuSeconds, t.cpuSeconds),
                single.exact && t.exact};
      const Timing p = decodeOnce(path, 0, buffer, expected);
      parallel = {std::min(parallel.seconds, p.seconds), std::min(parallel.cpuSeconds, p.cpuSeconds),
                  parallel.exact && p.exact};
    }
    std::printf("decoder alone (%s):\n", single.exact && parallel.exact ? "bit-exact" : "WRONG");
    std::printf("  single thread:   %7.1f MSamples/s wall (%.3f s), %7.1f MSamples/s per CPU second\n",
                samples / single.seconds / 1e6, single.seconds, samples / single.cpuSeconds / 1e6);
    std::printf("  parallel planes: %7.1f MSamples/s wall (%.3f s) on %u hardware threads: %.2fx single (%.3f CPU s)\n",
                samples / parallel.seconds / 1e6, parallel.seconds, cores, single.seconds / parallel.seconds,
                parallel.cpuSeconds);
  }

  // The reset comes after forging and the decoder-alone runs, so peakKiB - baseKiB is the growth
  // during the unpack loop only.
  const bool peakReset = resetPeakResident();
  const long baseKiB = peakResidentKiB();

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  constexpr int kRuns = 3;
  Timing single{1e30, 1e30, true}, parallel{1e30, 1e30, true};
  // Alternating, so that both see the same load of the machine.
  for (int run = 0; run < kRuns; ++run) {
    const Timing t = unpackOnce(path, 1, expected);
    single = {std::min(single.seconds, t.seconds), std::min(single.cpuSeconds, t.cpuSeconds), single.exact && t.exact};
    const Timing p = unpackOnce(path, 0, expected);
    parallel = {std::min(parallel.seconds, p.seconds), std::min(parallel.cpuSeconds, p.cpuSeconds),
                parallel.exact && p.exact};
  }
  const long peakKiB = peakResidentKiB();
  std::remove(path.c_str());

  // Sized like the decoder's buffer, with eight extra rows: 8352 * 5594 * 2 bytes = 93,442,176
  // bytes, about 89.1 MiB.
  const double rawMiB = double(kWidth) * (kHeight + 8) * 2 / 1048576.0;
  std::printf("unpack, with a fresh raw buffer (%s):\n", single.exact && parallel.exact ? "bit-exact" : "WRONG");
  // Wall-clock figures depend on what else runs; CPU time gives the work per core.
  std::printf("  single thread:   %7.1f MSamples/s wall (%.3f s), %7.1f MSamples/s per CPU second\n",
              samples / single.seconds / 1e6, single.seconds, samples / single.cpuSeconds / 1e6);
  std::printf("  parallel planes: %7.1f MSamples/s wall (%.3f s) on %u hardware threads: %.2fx single (%.3f CPU s)\n",
              samples / parallel.seconds / 1e6, parallel.seconds, cores, single.seconds / parallel.seconds,
              parallel.cpuSeconds);
  std::printf("load average: %s\n", loadAverage().c_str());
  if (peakReset)
    std::printf("peak resident while unpacking: %.1f MiB over the %.1f MiB before (raw buffer %.1f MiB)\n",
                double(peakKiB - baseKiB) / 1024, double(baseKiB) / 1024, rawMiB);
  else
    std::printf("peak resident (process, includes forging): %.1f MiB (raw buffer %.1f MiB)\n", double(peakKiB) / 1024,
                rawMiB);
  // Exit code 2 separates wrong samples from setup failures, which return 1.
  return single.exact && parallel.exact ? 0 : 2;
#endif
}
