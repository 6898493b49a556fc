#pragma once

// Highlight recovery inside a conversion job: frame 1, held in the raw library's
// buffer it was decoded into, is merged in place with frame 2 as the raw
// library holds it.

#include <dng/dng_simple_image.h>

#include <cstdint>

class Sensa;

// What the merged frame's DNG carries.
struct TWD_MergedFrame {
  int blackLevel = 0;  // of every CFA position
  int whiteLevel = 0;
  double baselineExposure = 0;
  uint64_t frame1Clipped = 0;  // picture samples where frame 1 clips
};

// `blacks1`, `blacks2`: each frame's black per colour index (R, G, B, G2), of
// which the low 16 bits count, as black subtraction takes them. `white`: where
// the frames clip. `frame1White` and `frame1BaselineExposure`: the white level
// (before any black subtraction) and BaselineExposure frame 1's own DNG would
// carry, which the merged DNG matches in brightness. With `subtractBlack` the
// output's BlackLevel is 0. `threads` may run the merge in parallel. Throws
// std::invalid_argument when the image and the frame differ in size or the
// levels leave no range.
TWD_MergedFrame mergeFramesInto(dng_simple_image& image, const Sensa& frame2, const int* blacks1, const int* blacks2,
                                int white, int frame1White, double frame1BaselineExposure, bool subtractBlack,
                                int threads);
