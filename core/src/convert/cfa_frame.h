#pragma once
// Views of 16-bit CFA frames and the levels of a Dual Pixel frame pair, shared by
// the ratio map and the highlight merge. Plain C++ so that benchmarks and tests use
// them without Qt.

#include <array>
#include <cstddef>
#include <cstdint>

namespace twindle {

// Position of a sample within the 2 x 2 CFA repeat, in the order DNG lists
// BlackLevel and CFAPattern: (0,0), (0,1), (1,0), (1,1).
inline int cfaPosition(int row, int col) {
  return ((row & 1) << 1) | (col & 1);
}

// A read-only frame: `pitch` samples from one row start to the next.
struct CfaFrame {
  const uint16_t* samples = nullptr;
  int width = 0;
  int height = 0;
  std::ptrdiff_t pitch = 0;

  const uint16_t* row(int r) const { return samples + static_cast<std::ptrdiff_t>(r) * pitch; }
};

// A rectangle of the frame, in samples.
struct CfaRect {
  int top = 0;
  int left = 0;
  int width = 0;
  int height = 0;
};

// The levels of both frames as decoded (blacks included in the samples). Blacks
// are per CFA position; `colour` names the colour of each position (0 red,
// 1 green, 2 blue for an RGGB sensor: {0, 1, 1, 2}); positions of one colour share
// one ratio map. A frame clips where its sample reaches its white level.
struct FramePairLevels {
  std::array<int, 4> black1{};
  std::array<int, 4> black2{};
  int white1 = 0;
  int white2 = 0;
  std::array<int, 4> colour{0, 1, 1, 2};
};

}  // namespace twindle
