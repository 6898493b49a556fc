#pragma once
// The two sub-aperture views of a Dual Pixel frame pair. Every pixel has two
// photodiodes looking through opposite halves of the lens: frame 2 reads one of
// them ("view A"), frame 1 both, so frame 1 minus frame 2 is the other one
// ("view B"). Which physical side is which is not published, hence A and B.

#include <array>
#include <cstddef>
#include <cstdint>

#include "convert/cfa_frame.h"

namespace twindle {

// Levels of view B, per CFA position (0,0), (0,1), (1,0), (1,1) of the raw frame.
struct ViewBLevels {
  std::array<int, 4> black1{};  // frame 1's black
  std::array<int, 4> black2{};  // frame 2's black: view B keeps it as its own, as view A does
  int clip1 = 0;                // frame 1 is clipped at or above this
  // View B's WhiteLevel: written where frame 1 clips, where B is unknown.
  int whiteValue = 0;
  // The view loses its black as well (stopping at 0), as a black-subtracted frame does.
  bool subtractBlack = false;
};

// View B at one site: (f1 - black1) - (f2 - black2) + black2, or whiteValue where
// frame 1 clips; black2 left out with subtractBlack. Within 0 .. 65535.
inline uint16_t viewBSample(int f1, int f2, int position, const ViewBLevels& levels) {
  if (f1 >= levels.clip1) return static_cast<uint16_t>(levels.whiteValue);
  const int black2 = levels.black2[position];
  int b = (f1 - levels.black1[position]) - (f2 - black2) + (levels.subtractBlack ? 0 : black2);
  if (b < 0) b = 0;
  if (b > 65535) b = 65535;
  return static_cast<uint16_t>(b);
}

// Turns `frame1` (frame 1 as decoded, `pitch1` samples per row, margins
// included) into view B in place, with `frame2` of the same size. Returns the
// number of sites where frame 1 clips. `threads` may share the rows. Throws
// std::invalid_argument for frames of different sizes or a white value outside
// 16 bits.
uint64_t makeViewBInPlace(uint16_t* frame1, std::ptrdiff_t pitch1, const CfaFrame& frame2, const ViewBLevels& levels,
                          int threads);

}  // namespace twindle
