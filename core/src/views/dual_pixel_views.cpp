/*
 * Rewrites frame 1 into view B in place by splitting its rows into bands. Worker threads convert
 * the bands side by side, each counting the clipped sites in its own slot. The counts are summed
 * only after every helper has joined.
 */
#include "views/dual_pixel_views.h"

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <vector>

namespace twindle {

uint64_t makeViewBInPlace(uint16_t* frame1, std::ptrdiff_t pitch1, const CfaFrame& frame2, const ViewBLevels& levels,
                          int threads) {
  if (!frame1 || !frame2.samples || frame2.width <= 0 || frame2.height <= 0 || pitch1 < frame2.width)
    throw std::invalid_argument("the frames differ in size");
  if (levels.whiteValue < 0 || levels.whiteValue > 65535)
    throw std::invalid_argument("view B's white level does not fit 16 bits");
  const int width = frame2.width, height = frame2.height;
  // There is at least one worker and at most one per 64 rows: 200 rows with 8 threads asked for
  // gives min(8, 200 / 64 = 3) = 3 workers.
  const int workers = std::clamp(threads, 1, std::max(1, height / 64));
  std::vector<uint64_t> clipped(workers, 0);
  // The product is taken in 64 bits so that height * t cannot overflow int. With 200 rows and 3
  // workers the bands start at rows 0, 66 and 133 and the last ends at 200.
  const auto band = [&](int t) { return static_cast<int>(static_cast<int64_t>(height) * t / workers); };
  const auto work = [&](int t) {
    uint64_t count = 0;
    for (int row = band(t); row < band(t + 1); ++row) {
      uint16_t* out = frame1 + row * pitch1;
      const uint16_t* second = frame2.row(row);
      for (int col = 0; col < width; ++col) {
        // The clip test must read frame 1's value before viewBSample overwrites it in the same
        // slot.
        count += out[col] >= levels.clip1;
        out[col] = viewBSample(out[col], second[col], cfaPosition(row, col), levels);
      }
    }
    clipped[t] = count;
  };
  std::vector<std::thread> helpers;
  for (int t = 1; t < workers; ++t) helpers.emplace_back(work, t);
  work(0);
  for (std::thread& helper : helpers) helper.join();
  uint64_t total = 0;
  for (uint64_t c : clipped) total += c;
  return total;
}

}  // namespace twindle
