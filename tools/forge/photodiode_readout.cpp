/*
 * Helpers shared by the Dual Pixel scenes: zeroed frame buffers, and worker threads that take
 * bands of rows in an interleaved order.
 */
#include "photodiode_readout.h"

#include <thread>

namespace forge {

std::vector<ForgeFrame> blankFrames(const FrameSynthOptions& o) {
  std::vector<ForgeFrame> frames(o.frameCount);
  for (ForgeFrame& frame : frames) {
    frame.width = o.width;
    frame.height = o.height;
    frame.samples.resize(static_cast<size_t>(o.width) * o.height);
  }
  return frames;
}

void forEachBand(int height, const std::function<void(int band)>& makeBand) {
  const int bands = (height + kBandRows - 1) / kBandRows;
  // At most one thread per band, with a floor of 1 because hardware_concurrency may report 0.
  // Worker t takes bands t, t + threads, and so on, so each band runs exactly once.
  const int threads = std::max(1, std::min<int>(std::thread::hardware_concurrency(), bands));
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int band = t; band < bands; band += threads) makeBand(band);
    });
  }
  for (std::thread& worker : workers) worker.join();
}

}  // namespace forge
