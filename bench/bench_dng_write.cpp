// DNG writing speed of a full-size EOS R5 frame (8352 x 5586) from the forge's
// synthetic mosaic: lossless-JPEG tiles with one thread and with every thread,
// and uncompressed; first into memory (the layer's own work), then into a file
// (temporary file, fsync, rename, so the disk's sync time counts). Prints
// MSamples/s by wall clock and by processor time (best of the runs) and sizes.
//
//   bench_dng_write [runs] [folder]

#include <unistd.h>

#include <sys/stat.h>
#include <time.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "dng/dng_file_stream.h"
#include "dng/dng_host.h"
#include "dng/dng_image_writer.h"
#include "dng/dng_initialize.h"
#include "dng/dng_memory_stream.h"
#include "dng/dng_negative.h"
#include "dng/dng_simple_image.h"

#ifdef TWINDLE_HAVE_FORGE
#include "forge/frame_synth.h"
#endif

namespace {

constexpr uint32_t kWidth = 8352;
constexpr uint32_t kHeight = 5586;

// Best-of-runs result for one configuration; the 1e30 starting values let the first run's times
// win the min.
struct Figure {
  double seconds = 1e30;     // wall clock
  double cpuSeconds = 1e30;  // processor time of all threads
  // Size of the output, taken from the last run into memory or from the file left after all runs.
  long long bytes = 0;
};

double processCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Writes the DNG runs times and keeps the smallest wall-clock and processor times. An empty path
// writes into a memory stream; any other path writes the same file each run, then the file's size
// is read and the file is removed.
Figure timeWrite(dng_host& host, const dng_negative& negative, const std::string& path, bool uncompressed, int runs) {
  Figure figure;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = processCpuSeconds();
    if (path.empty()) {
      // Blocks of one large page: the sink's first-touch page faults are not the layer's work.
      dng_memory_stream stream(host.Allocator(), 2 << 20);
      dng_image_writer().WriteDNG(host, stream, negative, negative.Metadata(), nullptr, dngVersion_1_4_0_0,
                                  uncompressed);
      figure.bytes = static_cast<long long>(stream.Length());
    } else {
      // true opens the file for output; 64 * 1024 bytes is the stream's buffer size.
      dng_file_stream stream(path.c_str(), true, 64 * 1024);
      dng_image_writer().WriteDNG(host, stream, negative, negative.Metadata(), nullptr, dngVersion_1_4_0_0,
                                  uncompressed);
    }
    figure.seconds =
        std::min(figure.seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    figure.cpuSeconds = std::min(figure.cpuSeconds, processCpuSeconds() - cpuStart);
  }
  struct stat st;
  // The file from the last run is measured, since every run overwrites the same path.
  if (!path.empty() && stat(path.c_str(), &st) == 0) figure.bytes = st.st_size;
  if (!path.empty()) unlink(path.c_str());
  return figure;
}

void print(const char* label, unsigned threads, const Figure& f) {
  const double samples = double(kWidth) * kHeight;
  std::printf("%-13s threads %u: %7.1f MSamples/s  %6.1f ms wall  %6.1f ms cpu (%6.1f MSamples per cpu-s)  %6.1f MB\n",
              label, threads, samples / f.seconds / 1e6, f.seconds * 1e3, f.cpuSeconds * 1e3,
              samples / f.cpuSeconds / 1e6, f.bytes / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
#ifndef TWINDLE_HAVE_FORGE
  (void)argc;
  (void)argv;
  std::fprintf(stderr, "bench_dng_write needs the forge library (tools/forge)\n");
  return 1;
#else
  // A non-numeric or non-positive count gives atoi 0 or less, which max raises to 1 run.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string folder = argc > 2 ? argv[2] : "/tmp";
  const std::string path = folder + "/bench_dng_write.dng";

  forge::FrameSynthOptions options;
  options.width = kWidth;
  options.height = kHeight;
  // Visible area is the frame less 128 columns on the left and 96 rows at the top: 8224 x 5490.
  options.visibleLeft = 128;
  options.visibleTop = 96;
  options.visibleWidth = kWidth - 128;
  options.visibleHeight = kHeight - 96;
  options.blacks = {512, 512, 512, 512};
  options.whiteLevel = 16383;
  options.frameCount = 1;
  // frameCount is 1, so front() is the only frame.
  const forge::ForgeFrame frame = forge::synthesizeFrames(options).front();

  dng_initialize();
  dng_host host;
  AutoPtr<dng_negative> negative(host.Make_dng_negative());
  negative->SetColorChannels(3);
  negative->SetColorKeys(colorKeyRed, colorKeyGreen, colorKeyBlue);
  negative->SetBayerMosaic(1);
  negative->SetWhiteLevel(16383);
  negative->SetQuadBlacks(512, 512, 512, 512);
  negative->SetModelName("Canon EOS R5");
  AutoPtr<dng_camera_profile> profile(new dng_camera_profile());
  profile->SetColorMatrix1(dng_matrix_3by3(1.16, -0.6048, 0.0405, -0.3331, 1.0643, 0.3113, -0.0007, 0.0513, 0.6109));
  profile->SetCalibrationIlluminant1(lsD65);
  negative->AddProfile(profile);
  // dng_rect takes rows then columns; one 16-bit plane, filled by copying the frame's width *
  // height samples in one block.
  auto* image = new dng_simple_image(dng_rect(kHeight, kWidth), 1, ttShort, host.Allocator());
  std::memcpy(image->Buffer().fData, frame.samples.data(), frame.samples.size() * 2);
  // Ownership of the image passes to held and then, through SetStage1Image, to the negative.
  AutoPtr<dng_image> held(image);
  negative->SetStage1Image(held);

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::printf("EOS R5 frame %u x %u, best of %d runs\n", kWidth, kHeight, runs);
  std::printf("into memory (the layer alone):\n");
  // The thread count is set before each figure, so each compressed pair differs only in threads.
  host.SetThreadCount(1);
  const Figure one = timeWrite(host, *negative, "", false, runs);
  print("compressed", 1, one);
  host.SetThreadCount(cores);
  const Figure all = timeWrite(host, *negative, "", false, runs);
  print("compressed", cores, all);
  std::printf("speed-up on %u threads: %.2fx\n", cores, one.seconds / all.seconds);
  const Figure plain = timeWrite(host, *negative, "", true, runs);
  print("uncompressed", cores, plain);
  // For example 60 MB compressed against 93 MB uncompressed prints 64.5%.
  std::printf("compressed size: %.1f%% of uncompressed\n", 100.0 * all.bytes / plain.bytes);

  std::printf("into %s (temporary file, fsync, rename):\n", path.c_str());
  host.SetThreadCount(1);
  print("compressed", 1, timeWrite(host, *negative, path, false, runs));
  host.SetThreadCount(cores);
  print("compressed", cores, timeWrite(host, *negative, path, false, runs));
  print("uncompressed", cores, timeWrite(host, *negative, path, true, runs));
  return 0;
#endif
}
