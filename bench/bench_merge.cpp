// Highlight-recovery merge speed: forges the two frames of a full-size EOS R5
// (8352 x 5586) highlight scene and times the merge (ratio map and blend) on
// one thread and on two, and checks the ratio map against the forged split.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "highlight_merge.h"

#ifdef TWINDLE_HAVE_FORGE
#include "forge/frame_synth.h"
#include "forge/highlight_scene.h"
#endif

namespace {

constexpr int kWidth = 8352;
constexpr int kHeight = 5586;
constexpr int kVisibleLeft = 128;
constexpr int kVisibleTop = 96;
constexpr int kRuns = 3;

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
    if (seconds < best.seconds) best = {seconds, processCpuSeconds() - cpuStart};
  }
  return best;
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
  synth.blacks = {2046, 2048, 2049, 2051};
  synth.whiteLevel = 15823;
  synth.scene = forge::FrameScene::Highlights;
  std::printf("forging %d x %d frames...\n", kWidth, kHeight);
  const std::vector<forge::ForgeFrame> frames = forge::synthesizeFrames(synth);

  const twindle::CfaFrame frame1{frames[0].samples.data(), kWidth, kHeight, kWidth};
  const twindle::CfaFrame frame2{frames[1].samples.data(), kWidth, kHeight, kWidth};
  twindle::FramePairLevels levels;
  for (int p = 0; p < 4; ++p) levels.black1[p] = levels.black2[p] = synth.blacks[p];
  levels.white1 = levels.white2 = synth.whiteLevel;
  const twindle::CfaRect area{kVisibleTop, kVisibleLeft, synth.visibleWidth, synth.visibleHeight};
  std::vector<uint16_t> merged(frames[0].samples.size());

  std::printf("load average before: %s\n", loadAverage().c_str());
  for (int threads : {1, 2}) {
    twindle::HighlightMergeSettings settings;
    settings.threads = threads;
    twindle::HighlightMergeResult result;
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
  std::printf("load average after: %s\n", loadAverage().c_str());

  // Accuracy on the full-size frame: the map against the forged split.
  twindle::RatioMapSettings ratioSettings;
  ratioSettings.threads = 2;
  const twindle::RatioMap map = twindle::estimateRatioMap(frame1, frame2, levels, area, ratioSettings);
  const forge::HighlightScene scene(synth);
  double worst = 0;
  for (int row = area.top; row < area.top + area.height; row += 7) {
    for (int col = area.left; col < area.left + area.width; col += 5) {
      const int colour = forge::HighlightScene::colourAt(row, col);
      worst = std::max(worst, std::abs(map.at(colour, row, col) * scene.splitAt(row, col) - 1.0));
    }
  }
  std::printf("ratio map against the forged split: worst error %.3f%%\n", worst * 100);
  return 0;
#endif
}
