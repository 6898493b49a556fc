// DNG writing speed of a full-size EOS R5 frame (8352 x 5586) from the forge's
// synthetic mosaic: lossless-JPEG tiles with one thread and with every thread,
// and uncompressed, written to a file in the system's temporary folder. Prints
// MSamples/s (best of the runs, file creation to rename) and the file sizes.
//
//   bench_dng_write [runs] [folder]

#include <unistd.h>

#include <sys/stat.h>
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
#include "dng/dng_negative.h"
#include "dng/dng_simple_image.h"

#ifdef TWINDLE_HAVE_FORGE
#include "forge/frame_synth.h"
#endif

namespace {

constexpr uint32_t kWidth = 8352;
constexpr uint32_t kHeight = 5586;

struct Figure {
  double seconds = 1e30;
  long long bytes = 0;
};

Figure timeWrite(dng_host& host, const dng_negative& negative, const std::string& path, bool uncompressed, int runs) {
  Figure figure;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    {
      dng_file_stream stream(path.c_str(), true, 64 * 1024);
      dng_image_writer().WriteDNG(host, stream, negative, negative.Metadata(), nullptr, dngVersion_1_4_0_0,
                                  uncompressed);
    }
    figure.seconds =
        std::min(figure.seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  struct stat st;
  if (stat(path.c_str(), &st) == 0) figure.bytes = st.st_size;
  unlink(path.c_str());
  return figure;
}

void print(const char* label, unsigned threads, const Figure& f) {
  const double samples = double(kWidth) * kHeight;
  std::printf("%-13s threads %u: %7.1f MSamples/s  %6.1f ms  %6.1f MB\n", label, threads, samples / f.seconds / 1e6,
              f.seconds * 1e3, f.bytes / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
#ifndef TWINDLE_HAVE_FORGE
  (void)argc;
  (void)argv;
  std::fprintf(stderr, "bench_dng_write needs the forge library (tools/forge)\n");
  return 1;
#else
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string folder = argc > 2 ? argv[2] : "/tmp";
  const std::string path = folder + "/bench_dng_write.dng";

  forge::FrameSynthOptions options;
  options.width = kWidth;
  options.height = kHeight;
  options.visibleLeft = 128;
  options.visibleTop = 96;
  options.visibleWidth = kWidth - 128;
  options.visibleHeight = kHeight - 96;
  options.blacks = {512, 512, 512, 512};
  options.whiteLevel = 16383;
  options.frameCount = 1;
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
  auto* image = new dng_simple_image(dng_rect(kHeight, kWidth), 1, ttShort, host.Allocator());
  std::memcpy(image->Buffer().fData, frame.samples.data(), frame.samples.size() * 2);
  AutoPtr<dng_image> held(image);
  negative->SetStage1Image(held);

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::printf("EOS R5 frame %u x %u, best of %d runs, into %s\n", kWidth, kHeight, runs, folder.c_str());
  host.SetThreadCount(1);
  const Figure one = timeWrite(host, *negative, path, false, runs);
  print("compressed", 1, one);
  host.SetThreadCount(cores);
  const Figure all = timeWrite(host, *negative, path, false, runs);
  print("compressed", cores, all);
  std::printf("speed-up on %u threads: %.2fx\n", cores, one.seconds / all.seconds);
  const Figure plain = timeWrite(host, *negative, path, true, runs);
  print("uncompressed", cores, plain);
  std::printf("compressed size: %.1f%% of uncompressed\n", 100.0 * all.bytes / plain.bytes);
  return 0;
#endif
}
