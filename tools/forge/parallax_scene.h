#pragma once
// A Dual Pixel scene for disparity measurement. The visible area is cut into a
// grid of three planes across and two down. Five planes carry a textured surface
// at a known disparity (-4, -1.5, 0, +2.5 and +5 pixels); the sixth is flat, with
// no texture at all.
//
// The two photodiodes of a pixel look through opposite halves of the lens, so an
// out-of-focus surface appears shifted in opposite directions in the two views.
// Each textured plane has one continuous texture (a sum of sinusoids with
// wavelengths of 8 to 64 pixels and random orientations), evaluated exactly at
// the shifted positions: view A at column x shows the texture at x + d/2, view B
// at x - d/2, so a feature of view A at column x appears in view B at column
// x + d. The plane borders stay where they are in both views.
//
// Frame 2 is view A, frame 1 is view A + view B. View A's share of the light
// drifts from 44% at the left edge to 56% at the right, with a slight tilt from
// top to bottom, as a lens's shading differs between the halves of its pupil.
// Noise is physical: photon noise of each photodiode (frame 2's is part of
// frame 1's) and read noise of each frame. A small white highlight on the +2.5
// plane clips frame 1 but not frame 2.

#include <cstdint>
#include <vector>

#include "frame_synth.h"

namespace forge {

// A plane of the scene in raw-sensor coordinates (columns left .. left + width - 1).
struct ParallaxPlane {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  double disparity = 0;  // pixels, positive when view B shows a feature to the right of view A
  bool textured = true;
  bool contains(int row, int col) const {
    return row >= top && row < top + height && col >= left && col < left + width;
  }
};

// The disk around which frame 1 clips, in raw-sensor coordinates: the highlight
// as view A sees it lies half the plane's disparity to the left of the centre,
// as view B sees it half to the right; `radius` covers both.
struct ParallaxClip {
  double centerRow = 0;
  double centerCol = 0;
  double radius = 0;
};

class ParallaxScene {
 public:
  // Throws std::invalid_argument when the visible area is too small to hold
  // planes wide enough to measure (at least 96 x 64 pixels each).
  explicit ParallaxScene(const FrameSynthOptions& options);

  const FrameSynthOptions& options() const { return options_; }
  const std::vector<ParallaxPlane>& planes() const { return planes_; }
  const ParallaxClip& clip() const { return clip_; }

  // Noiseless, unclipped signal above black of view A (view 0) or view B
  // (view 1) at a raw position; 0 in the masked borders.
  double viewSignal(int view, int row, int col) const;
  // View A's share of the light at a raw position.
  double splitAt(int row, int col) const;

 private:
  struct Wave {
    double amplitude, alpha, beta, phase;  // amplitude * cos(alpha * col + beta * row + phase)
  };
  friend std::vector<ForgeFrame> synthesizeParallaxScene(const ParallaxScene& scene);
  // The texture of a plane at a continuous position (1 on average, 0.3 .. 1.7),
  // and the highlight's share there (0 .. 1, only on the highlight's plane).
  double texture(int plane, double row, double col) const;
  double highlight(int plane, double row, double col) const;
  // The light of a plane as one view sees it (both views together: before the split).
  double surface(int view, int plane, int row, int col) const;
  double signalOf(int row, int col, double texture, double highlight) const;

  FrameSynthOptions options_;
  std::vector<ParallaxPlane> planes_;
  std::vector<std::vector<Wave>> waves_;  // per plane; empty for the flat one
  int clipPlane_ = 0;
  double clipRadius_ = 0;  // of the highlight itself, in texture coordinates
  ParallaxClip clip_;
};

// Frame 1, and frame 2 when options.frameCount is 2. Deterministic for a seed,
// whatever the number of cores. The options are checked by synthesizeFrames.
std::vector<ForgeFrame> synthesizeParallaxScene(const ParallaxScene& scene);

}  // namespace forge
