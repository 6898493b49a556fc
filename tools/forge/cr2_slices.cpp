/*
 * Converts a raster frame into the sample order CR2's lossless JPEG codes. defaultSlices gives the
 * slice triple real bodies use, and sliceProblem checks a triple against the frame width.
 * sliceOrderedSamples then walks the slices from left to right, copying each slice's rows from top
 * to bottom into one vector.
 */
#include "cr2_slices.h"

#include <algorithm>
#include <stdexcept>

namespace forge {

Cr2Slices defaultSlices(int rawWidth) {
  // An odd width gives the extra column to the last slice: 6881 becomes {1, 3440, 3441}.
  const int half = rawWidth / 2;
  return {1, half, rawWidth - half};
}

std::string sliceProblem(const Cr2Slices& s, int rawWidth) {
  if (s.count < 1 || s.width < 1 || s.lastWidth < 1) return "slice count and widths must be positive";
  if (s.count > 65535 || s.width > 65535 || s.lastWidth > 65535) return "slice values must fit 16 bits";
  // The product is computed in long long so 65535 * 65535 cannot overflow int.
  const long long total = static_cast<long long>(s.count) * s.width + s.lastWidth;
  if (total != rawWidth)
    return "slices cover " + std::to_string(total) + " columns, the frame has " + std::to_string(rawWidth);
  return {};
}

std::vector<uint16_t> sliceOrderedSamples(const ForgeFrame& frame, const Cr2Slices& slices) {
  const std::string problem = sliceProblem(slices, frame.width);
  if (!problem.empty()) throw std::invalid_argument(problem);

  const ForgeFrame* source = &frame;
  ForgeFrame shifted;
  // Shifting the samples two places later undoes the decoder's two-column move left. The shifted
  // frame's first two samples keep the originals, and the frame's last two samples are dropped.
  if (frame.width == kShiftedColumnsWidth) {
    // Stored sample k lands at raster place k - 2 when decoded.
    shifted = frame;
    std::copy(frame.samples.begin(), frame.samples.end() - 2, shifted.samples.begin() + 2);
    source = &shifted;
  }

  std::vector<uint16_t> ordered(source->samples.size());
  uint16_t* out = ordered.data();
  int left = 0;
  // Runs count + 1 times: count slices of `width`, then the last of `lastWidth`. For {1, 3440,
  // 3440}, slice 0 copies columns 0..3439 of every row, then slice 1 copies columns 3440..6879.
  for (int i = 0; i <= slices.count; ++i) {
    const int width = i < slices.count ? slices.width : slices.lastWidth;
    for (int row = 0; row < source->height; ++row) {
      const uint16_t* line = &source->samples[static_cast<size_t>(row) * source->width + left];
      out = std::copy(line, line + width, out);
    }
    left += width;
  }
  return ordered;
}

}  // namespace forge
