// Highlight-recovery merge speed: forges the two frames of a full-size EOS R5
// (8352 x 5586) highlight scene, times the merge (ratio map and blend) on one
// thread and on two, and sets it against what "Extract both frames" spends
// writing: each frame copied into the DNG buffer and written as a DNG,
// uncompressed and compressed. Also checks the ratio map against the forged split.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <dng/dng_auto_ptr.h>
#include <dng/dng_exif.h>
#include <dng/dng_file_stream.h>
#include <dng/dng_host.h>
#include <dng/dng_matrix.h>
#include <dng/dng_orientation.h>
#include <dng/dng_simple_image.h>

#include "assembly/camera_tables.h"
#include "assembly/dng_assembly.h"
#include "assembly/sensa_crop.h"
#include "convert/highlight_merge.h"

#ifdef TWINDLE_HAVE_FORGE
#include "forge/frame_synth.h"
#include "forge/highlight_scene.h"
#endif

namespace {

// Raw frame size and the top-left margins of the visible area, shared by the forge, the crop and
// the merge area.
constexpr int kWidth = 8352;
constexpr int kHeight = 5586;
constexpr int kVisibleLeft = 128;
constexpr int kVisibleTop = 96;
// Every bestOf call runs its work this many times.
constexpr int kRuns = 3;

// First line of /proc/loadavg, printed before and after the timings so the machine's load can be
// judged.
std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string text;
  std::getline(in, text);
  return text;
}

double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Wall-clock and CPU seconds (all threads) of the fastest of a few runs: other
// work on the machine only ever adds time.
struct Timing {
  // Starts at 1e30 so that the first run always replaces it.
  double seconds = 1e30;
  double cpuSeconds = 0;
};

template <typename Work>
Timing bestOf(Work work) {
  Timing best;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = processCpuSeconds();
    work();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The CPU time kept is the one from the fastest wall-clock run, not the smallest CPU time
    // seen.
    if (seconds < best.seconds) best = {seconds, processCpuSeconds() - cpuStart};
  }
  return best;
}

// The frame geometry of the forged body, as the library reports it.
sensa_crop_t cropOf(int visibleLeft, int visibleTop) {
  // Visible width and height are what remains after the left and top margins, for example 8352 -
  // 128 = 8224 columns.
  sensa_crop_t crop;
  crop.rawWidth = kWidth;
  crop.rawHeight = kHeight;
  crop.leftMargin = visibleLeft;
  crop.topMargin = visibleTop;
  crop.width = kWidth - visibleLeft;
  crop.height = kHeight - visibleTop;
  return crop;
}

// Copies `samples` into the worker's image buffer (the frame's copy step) and
// writes it as a DNG at `path` with the given levels.
void writeDng(const QString& path, const uint16_t* samples, const TWD_DngWriteOptions& options, const int* blacks,
              int white, double baselineExposure, AutoPtr<dng_simple_image>& image, dng_host& host) {
  // Passing null skips the copy, for a frame that is already in the image buffer.
  if (samples) {
    dng_pixel_buffer& buffer = image->Buffer();
    for (int row = 0; row < kHeight; ++row)
      std::copy(samples + size_t(row) * kWidth, samples + size_t(row + 1) * kWidth, buffer.DirtyPixel_uint16(row, 0));
  }
  TWD_DngFrame frame;
  frame.sourceName = "IMG_0001.CR3";
  frame.image = image.Get();
  std::copy(blacks, blacks + 4, frame.blacks);
  frame.white = white;
  frame.orientation = dng_orientation::Normal();
  frame.baselineExposure = baselineExposure;
  frame.crop = cropOf(kVisibleLeft, kVisibleTop);
  frame.cameraName = "Canon EOS R5";
  frame.camera = lookup_camera(frame.cameraName);
  // A fresh exif block on every write, so each frame starts from an empty one.
  frame.exif.Reset(new dng_exif);
  // true opens the file for output; 8192 bytes is the stream's buffer size.
  dng_file_stream stream(QFile::encodeName(path).constData(), true, 8192);
  createDNG(frame, options, stream, host);
}

}  // namespace

int main() {
#ifndef TWINDLE_HAVE_FORGE
  std::fprintf(stderr, "bench_merge needs the forge for its frames\n");
  return 1;
#else
  forge::FrameSynthOptions synth;
  synth.width = kWidth;
  synth.height = kHeight;
  synth.visibleLeft = kVisibleLeft;
  synth.visibleTop = kVisibleTop;
  synth.visibleWidth = kWidth - kVisibleLeft;
  synth.visibleHeight = kHeight - kVisibleTop;
  // One black level per position of the 2 x 2 colour pattern.
  synth.blacks = {2046, 2048, 2049, 2051};
  synth.whiteLevel = 15823;
  synth.scene = forge::FrameScene::Highlights;
  std::printf("forging %d x %d frames...\n", kWidth, kHeight);
  const std::vector<forge::ForgeFrame> frames = forge::synthesizeFrames(synth);

  // The last field is the row stride, kWidth samples, since the forged frames are packed.
  const twindle::CfaFrame frame1{frames[0].samples.data(), kWidth, kHeight, kWidth};
  const twindle::CfaFrame frame2{frames[1].samples.data(), kWidth, kHeight, kWidth};
  twindle::FramePairLevels levels;
  // Both frames get the same blacks and white level.
  for (int p = 0; p < 4; ++p) levels.black1[p] = levels.black2[p] = synth.blacks[p];
  levels.white1 = levels.white2 = synth.whiteLevel;
  // Fields are top, left, width, height, matching their later use as area.top, area.left,
  // area.width and area.height.
  const twindle::CfaRect area{kVisibleTop, kVisibleLeft, synth.visibleWidth, synth.visibleHeight};
  // Sized as the whole raw frame with a stride of kWidth samples, as passed to mergeHighlights.
  std::vector<uint16_t> merged(frames[0].samples.size());

  std::printf("load average before: %s\n", loadAverage().c_str());
  for (int threads : {1, 2}) {
    twindle::HighlightMergeSettings settings;
    settings.threads = threads;
    twindle::HighlightMergeResult result;
    // The ratio map is timed on its own as well, and printed as the share of the merge.
    const Timing map = bestOf([&] {
      twindle::RatioMapSettings ratio = settings.ratio;
      ratio.threads = threads;
      twindle::estimateRatioMap(frame1, frame2, levels, area, ratio);
    });
    const Timing merge = bestOf(
        [&] { result = twindle::mergeHighlights(frame1, frame2, levels, area, merged.data(), kWidth, settings); });
    std::printf(
        "%d thread(s): merge %.3f s wall, %.3f s CPU (of which ratio map %.3f s wall, %.3f s CPU; %d x %d blocks); "
        "%.1f MSamples/s; %llu samples clipped\n",
        threads, merge.seconds, merge.cpuSeconds, map.seconds, map.cpuSeconds, result.ratios.cellsAcross(),
        result.ratios.cellsDown(), double(kWidth) * kHeight / merge.seconds / 1e6,
        static_cast<unsigned long long>(result.frame1Clipped));
  }

  // What writing both frames costs, and writing the merged frame instead.
  QTemporaryDir folder;
  if (!folder.isValid()) {
    std::fprintf(stderr, "no temporary folder\n");
    return 1;
  }
  dng_host host;
  AutoPtr<dng_simple_image> image(new dng_simple_image(dng_rect(kHeight, kWidth), 1, ttShort, host.Allocator()));
  // Reordered from the forge's order, taking its entries 0, 1, 3, 2, to the order the comment
  // names.
  const int blacks[4] = {synth.blacks[0], synth.blacks[1], synth.blacks[3], synth.blacks[2]};  // R, G, B, G2
  twindle::HighlightMergeSettings settings;
  settings.threads = 2;
  for (const bool compressed : {false, true}) {
    const char* kind = compressed ? "compressed" : "uncompressed";
    TWD_DngWriteOptions options;
    options.compressed = compressed;
    options.embedProfile = false;
    // Both frames pass through the same image buffer, each copied in before writing; frame 1
    // carries a baseline exposure of 0.25 and frame 2 carries 0.
    const Timing both = bestOf([&] {
      writeDng(folder.filePath("IMG_0001-1.dng"), frames[0].samples.data(), options, blacks, synth.whiteLevel, 0.25,
               image, host);
      writeDng(folder.filePath("IMG_0001-2.dng"), frames[1].samples.data(), options, blacks, synth.whiteLevel, 0, image,
               host);
    });
    twindle::HighlightMergeResult result;
    const Timing merge = bestOf([&] {
      dng_pixel_buffer& buffer = image->Buffer();
      // The merge writes straight into the DNG buffer with its own row step, so the merged write
      // below passes null and skips the copy.
      result = twindle::mergeHighlights(frame1, frame2, levels, area, buffer.DirtyPixel_uint16(0, 0), buffer.fRowStep,
                                        settings);
    });
    // The merged frame has one black level, repeated for all four pattern positions.
    const int mergedBlacks[4] = {result.levels.blackLevel, result.levels.blackLevel, result.levels.blackLevel,
                                 result.levels.blackLevel};
    // Frame 1's exposure of 0.25 and its range above black, 15823 - 2046 = 13777, are combined
    // with the merged levels.
    const double exposure = twindle::mergedBaselineExposure(0.25, synth.whiteLevel - synth.blacks[0], result.levels);
    const Timing mergedWrite = bestOf([&] {
      writeDng(folder.filePath("IMG_0001-HR.dng"), nullptr, options, mergedBlacks, result.levels.whiteLevel, exposure,
               image, host);
    });
    std::printf(
        "%s: both frames written in %.3f s wall (%.3f s CPU); merge (2 threads) %.3f s wall (%.3f s CPU) = "
        "%.1f%% of that (CPU %.1f%%); merged DNG written in %.3f s\n",
        kind, both.seconds, both.cpuSeconds, merge.seconds, merge.cpuSeconds, 100 * merge.seconds / both.seconds,
        100 * merge.cpuSeconds / both.cpuSeconds, mergedWrite.seconds);
  }
  std::printf("load average after: %s\n", loadAverage().c_str());

  // Accuracy on the full-size frame: the map against the forged split.
  twindle::RatioMapSettings ratioSettings;
  ratioSettings.threads = 2;
  // The ratio map is rebuilt once with two threads for the accuracy check.
  const twindle::RatioMap map = twindle::estimateRatioMap(frame1, frame2, levels, area, ratioSettings);
  const forge::HighlightScene scene(synth);
  double worst = 0;
  // Sampled on a grid of every 7th row and every 5th column of the visible area.
  for (int row = area.top; row < area.top + area.height; row += 7) {
    for (int col = area.left; col < area.left + area.width; col += 5) {
      const int colour = forge::HighlightScene::colourAt(row, col);
      // Error is zero where the map times the forged split is 1; for example a map value of 0.5
      // against a split of 2.02 gives 0.01, printed as 1.000%.
      worst = std::max(worst, std::abs(map.at(colour, row, col) * scene.splitAt(row, col) - 1.0));
    }
  }
  std::printf("ratio map against the forged split: worst error %.3f%%\n", worst * 100);
  return 0;
#endif
}
