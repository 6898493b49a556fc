#pragma once
// CR2 frames are coded as vertical slices (tag 0xC640 {N, W, Wl}): N slices of W
// columns and a last one of Wl columns. The lossless JPEG's samples fill slice
// after slice, each slice row by row from the top.

#include <cstdint>
#include <string>
#include <vector>

#include "frame_synth.h"

namespace forge {

struct Cr2Slices {
  int count = 0;      // N, slices of full width
  int width = 0;      // W
  int lastWidth = 0;  // Wl
};

// N = 1 and two halves, as real bodies write it ({1, 3440, 3440} at 6880).
Cr2Slices defaultSlices(int rawWidth);

// Empty when the slices cover exactly `rawWidth` columns with positive widths
// that fit the tag's 16-bit values; otherwise the reason.
std::string sliceProblem(const Cr2Slices& slices, int rawWidth);

// Bodies 3984 columns wide have their samples stored two places late: the
// decoder moves every sample two columns left (the first row's first two fall
// off, wrapping the rest to the previous row's end), so the last two samples of
// the frame are never written and stay 0.
constexpr int kShiftedColumnsWidth = 3984;

// The frame's samples in lossless-JPEG order. For the 3984-wide layout the
// samples are taken two raster places further on.
std::vector<uint16_t> sliceOrderedSamples(const ForgeFrame& frame, const Cr2Slices& slices);

}  // namespace forge
