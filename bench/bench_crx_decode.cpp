// CRX decoding speed: forges a full-size EOS R5 lossless frame (8352 x 5586),
// writes it to a file, decodes it on one thread and with parallel planes, and
// prints MSamples/s for both and the decoder's peak memory.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sensa/sensa.h"

#ifdef TWINDLE_HAVE_FORGE
#include "crx_frame_encoder.h"
#endif

namespace {

constexpr int kWidth = 8352;
constexpr int kHeight = 5586;
constexpr int kBits = 14;

// A photo-like mosaic: smooth shading with sensor noise, so that the coded
// size per sample is close to a real lossless frame.
std::vector<uint16_t> makePicture() {
  std::vector<uint16_t> raw(size_t(kWidth) * kHeight);
  uint32_t state = 12345;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      state = state * 1664525u + 1013904223u;
      const int base = 2048 + ((x / 2) * 3 + (y / 2) * 2) % 9000 + ((x & 1) + (y & 1)) * 700;
      const int noise = int(state >> 26) - 32;
      raw[size_t(y) * kWidth + x] = uint16_t(std::clamp(base + noise, 0, (1 << kBits) - 1));
    }
  }
  return raw;
}

long peakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string text;
  std::getline(in, text);
  return text;
}

// Resets the peak resident size so that it measures the decoding alone.
bool resetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return bool(clear);
}

struct Timing {
  double seconds = 0;     // wall clock
  double cpuSeconds = 0;  // all threads of the process
  bool ok = false;
};

double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

Timing decodeOnce(const std::string& path, const std::vector<uint8_t>& cmp1, int64_t sampleBytes,
                  unsigned threads, std::vector<uint16_t>& raw) {
  auto sensa = std::make_unique<Sensa>(0x2);
  Sensa_bigfile_datastream stream(path.c_str());
  Timing timing;
  if (!stream.valid() || sensa->crxParseImageHeader(cmp1.data(), 0, int(cmp1.size())) != 0) return timing;
  sensa->inputStream = &stream;
  sensa->crxTrackSelected = 0;
  sensa->dataOffset = 0;
  sensa->dataSize = sampleBytes;
  sensa->rawWidth = kWidth;
  sensa->rawHeight = kHeight;
  sensa->rawPitch = kWidth * 2;
  sensa->rawImage = raw.data();
  sensa->crxDecodeThreads = threads;
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = processCpuSeconds();
  try {
    sensa->crxLoadRaw();
    timing.ok = sensa->dataErrorCount == 0;
  } catch (Sensa_exceptions kind) {
    std::fprintf(stderr, "decoding failed: %s\n", sensa_strerror(sensa_exception_code(kind)));
  }
  timing.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  timing.cpuSeconds = processCpuSeconds() - cpuStart;
  sensa->rawImage = nullptr;
  sensa->inputStream = nullptr;
  return timing;
}

}  // namespace

int main() {
#ifndef TWINDLE_HAVE_FORGE
  std::fprintf(stderr, "bench_crx_decode needs the forge library\n");
  return 1;
#else
  std::printf("forging an EOS R5 lossless frame, %d x %d, %d bits...\n", kWidth, kHeight, kBits);
  std::vector<uint16_t> picture = makePicture();
  forge::CrxEncodeOptions options;
  options.tileWidth = kWidth / 2;  // two tiles across, as the body writes them
  options.tileHeight = kHeight;
  options.bitsPerSample = kBits;
  forge::CrxEncodedFrame frame = forge::encodeCrxFrame(picture.data(), kWidth, kHeight, options);
  const std::string path = "/tmp/bench_crx_decode_" + std::to_string(getpid()) + ".crx";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(frame.sample.data()), std::streamsize(frame.sample.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  const std::vector<uint8_t> cmp1 = frame.cmp1;
  const int64_t sampleBytes = int64_t(frame.sample.size());
  const double samples = double(kWidth) * kHeight;
  std::printf("coded sample: %.1f MB (%.2f bits per sample)\n", double(sampleBytes) / 1e6,
              double(sampleBytes) * 8 / samples);
  frame = forge::CrxEncodedFrame();
  const std::vector<uint16_t> expected = std::move(picture);

  std::vector<uint16_t> raw(size_t(kWidth) * (kHeight + 8));
  const bool peakReset = resetPeakResident();
  const long baseKiB = peakResidentKiB();

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  constexpr int kRuns = 3;
  double single = 1e30, parallel = 1e30, singleCpu = 1e30, parallelCpu = 1e30;
  bool ok = true;
  for (int run = 0; run < kRuns; ++run) {
    const Timing t = decodeOnce(path, cmp1, sampleBytes, 1, raw);
    ok = ok && t.ok && std::equal(expected.begin(), expected.end(), raw.begin());
    single = std::min(single, t.seconds);
    singleCpu = std::min(singleCpu, t.cpuSeconds);
  }
  for (int run = 0; run < kRuns; ++run) {
    const Timing t = decodeOnce(path, cmp1, sampleBytes, 0, raw);
    ok = ok && t.ok && std::equal(expected.begin(), expected.end(), raw.begin());
    parallel = std::min(parallel, t.seconds);
    parallelCpu = std::min(parallelCpu, t.cpuSeconds);
  }
  const long peakKiB = peakResidentKiB();
  std::remove(path.c_str());

  const double rawMiB = double(raw.size()) * 2 / 1048576.0;
  std::printf("frame decoded %s\n", ok ? "bit-exact" : "WRONG");
  // Wall-clock figures depend on what else runs; CPU time gives the work per core.
  std::printf("single thread:   %7.1f MSamples/s wall (%.3f s), %7.1f MSamples/s per CPU second\n",
              samples / single / 1e6, single, samples / singleCpu / 1e6);
  std::printf("parallel planes: %7.1f MSamples/s wall (%.3f s) on %u hardware threads, %.2fx single; %.3f CPU s\n",
              samples / parallel / 1e6, parallel, cores, single / parallel, parallelCpu);
  std::printf("load average while measuring: %s\n", loadAverage().c_str());
  if (peakReset)
    std::printf("peak resident while decoding: %.1f MiB (raw buffer %.1f MiB, decoder overhead %.1f MiB over the %.1f MiB before)\n",
                double(peakKiB) / 1024, rawMiB, double(peakKiB - baseKiB) / 1024, double(baseKiB) / 1024);
  else
    std::printf("peak resident (process, includes forging): %.1f MiB (raw buffer %.1f MiB)\n", double(peakKiB) / 1024,
                rawMiB);
  return ok ? 0 : 2;
#endif
}
