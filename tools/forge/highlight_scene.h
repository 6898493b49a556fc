#pragma once
// A Dual Pixel scene for highlight recovery. Frame 1 (both photodiodes) clips over
// known regions; frame 2 (one photodiode) sees the unclipped scene through a
// known share of the light that drifts across the frame and differs per colour,
// as a real lens and sensor make it do. Noise is physical: photon noise of each
// photodiode (frame 2's is part of frame 1's) plus read noise of each frame.
//
// The picture: the standard scene's smooth gradients (at most 55% of the range
// above black) with
//   - a white "sun": a raised-cosine disk peaking at 1.65 times the range, so it
//     clips in frame 1 and fades smoothly out of clipping;
//   - a warm "lamp": a smaller raised-cosine disk that clips red and green but
//     not blue;
//   - a "window": a hard-edged rectangle at 1.3 times the range;
//   - a "glint": a small flat disk at 2.5 times the range, bright enough to
//     clip frame 2 as well.
// All lie well inside the visible area. Two variants put the clipping against
// the edge of the visible area, where the ratio of the frames can be measured on
// one side of it only; under a night-dark version of the gradients, a thin lit
// band borders the clipped area:
//   - a "sky" (FrameScene::HighlightsTopEdge) over a wavy horizon with a lit
//     ridge under it: frame 1 clips along the whole top edge including both
//     corners, green and blue down to the horizon, red less;
//   - the same sky with a mis-read patch (FrameScene::HighlightsTopEdgeMisread):
//     80 x 40 sites inside the clipped sky where frame 1 holds what frame 2
//     reads, as a defective or mis-read area would; the frames agree there, a
//     ratio no pair of photodiodes can give, and nothing clips;
//   - a "corner patch" (FrameScene::HighlightsCorner): a hard-edged quarter disk
//     on the top-left corner with a lit rim, clipping frame 1 there only, green
//     over nearly all of it, blue over most, red near the corner only.
// Frame 2's share in the variants spans 0.40 to 0.58 across the width, with a
// slight tilt from top to bottom.

#include <array>
#include <vector>

#include "frame_synth.h"

namespace forge {

// Frame 2's share of frame 1's light per colour (red, green, blue): linear from
// the left edge of the visible area to its right edge, plus a tilt from top to
// bottom.
struct DualPixelSplit {
  std::array<double, 3> left{0.42, 0.44, 0.46};
  std::array<double, 3> right{0.58, 0.56, 0.53};
  std::array<double, 3> tilt{0.02, -0.015, 0.01};
};

class HighlightScene {
 public:
  // The picture follows options.scene (Highlights when it names no highlight scene).
  explicit HighlightScene(const FrameSynthOptions& options);

  const FrameSynthOptions& options() const { return options_; }
  const DualPixelSplit& split() const { return split_; }

  // Noiseless, unclipped signal of frame 1 above black at a raw position; 0 in
  // the masked borders.
  double signal(int row, int col) const;
  // Frame 2's share of the light at a raw position (the visible area's edge
  // values continue into the borders).
  double splitAt(int row, int col) const;
  // Whether the noiseless signal reaches frame 1's white level there.
  bool clipsFrame1(int row, int col) const;
  // Whether frame 1 holds frame 2's reading there (the mis-read patch; a file of
  // one frame has no frame 2 to be mis-read from).
  bool misread(int row, int col) const;

  // Colour (0 red, 1 green, 2 blue) of a raw position of the RGGB pattern.
  static int colourAt(int row, int col) { return (row & 1) + (col & 1); }

 private:
  FrameSynthOptions options_;
  DualPixelSplit split_;
};

// Frame 1, and frame 2 when options.frameCount is 2. Deterministic for a seed,
// whatever the number of cores. The options are checked by synthesizeFrames.
std::vector<ForgeFrame> synthesizeHighlightScene(const HighlightScene& scene);

}  // namespace forge
