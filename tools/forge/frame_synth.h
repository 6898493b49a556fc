#pragma once
// Deterministic synthetic Bayer frames (RGGB from the raw origin) for the forge.
//
// Masked borders hold the black level with a little noise and are never 0. The
// visible area holds smooth gradients with noise, scaled per colour, and a round
// highlight whose signal is 1.6 times the range above black: it clips (equals the
// white level) in frame 1. Frame 2, read from one photodiode, carries half of the
// signal above black, so its highlight keeps detail.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace forge {

struct ForgeFrame {
  int width = 0, height = 0;
  std::vector<uint16_t> samples;  // row-major, width * height

  uint16_t at(int row, int col) const { return samples[static_cast<size_t>(row) * width + col]; }
};

// What the visible area shows: the standard gradients and highlight disk, one
// of the highlight-recovery scenes of highlight_scene.h (bright objects inside
// the picture, a sky clipping along the whole top edge, that sky with a
// mis-read patch, or a glow clipping the top-left corner), or the disparity
// scene of parallax_scene.h.
enum class FrameScene { Standard, Highlights, HighlightsTopEdge, HighlightsTopEdgeMisread, HighlightsCorner, Parallax };

inline bool isHighlightScene(FrameScene scene) {
  return scene == FrameScene::Highlights || scene == FrameScene::HighlightsTopEdge ||
         scene == FrameScene::HighlightsTopEdgeMisread || scene == FrameScene::HighlightsCorner;
}

struct FrameSynthOptions {
  int width = 0;
  int height = 0;
  int visibleLeft = 0;
  int visibleTop = 0;
  int visibleWidth = 0;
  int visibleHeight = 0;
  int bitDepth = 14;
  std::array<uint16_t, 4> blacks{};  // R, G, G2, B
  uint16_t whiteLevel = 0;           // frame 1 clips here
  int frameCount = 2;                // 1 or 2
  uint64_t seed = 1;
  FrameScene scene = FrameScene::Standard;
};

// The round highlight of the visible area, in raw coordinates.
struct HighlightDisk {
  double centerRow = 0;
  double centerCol = 0;
  double radius = 0;
  bool contains(int row, int col) const;
};

HighlightDisk highlightDiskFor(const FrameSynthOptions& options);

// Throws std::invalid_argument when the options are inconsistent: the visible
// area outside the frame, odd offsets, a frame count other than 1 or 2, black
// levels that leave no room below the white level, or a white level above the
// bit depth.
std::vector<ForgeFrame> synthesizeFrames(const FrameSynthOptions& options);

// The CFA colour of a raw position as an index into R, G, G2, B.
inline int rggbChannel(int row, int col) {
  return ((row & 1) << 1) | (col & 1);
}

}  // namespace forge
