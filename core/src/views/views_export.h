#pragma once

// "Export both views and a disparity map" inside a conversion job: frame 1,
// held in the raw library's buffer it was decoded into, becomes view B in place
// once frame 2 is decoded; view A is frame 2 as the raw library holds it.

#include "assembly/sensa_crop.h"
#include "views/disparity_matcher.h"

#include <dng/dng_simple_image.h>

#include <cstdint>
#include <optional>

class Sensa;

struct TWD_ViewB {
  int whiteLevel = 0;  // the DNG's, also written where frame 1 clips
  uint64_t frame1Clipped = 0;
};

// `blacks1`, `blacks2`: each frame's black per colour index (R, G, B, G2), of
// which the low 16 bits count, as black subtraction takes them. `white`: where
// the frames clip. `frame1White`: the white level (before black subtraction)
// frame 1's own DNG would carry; view B's is the same range on frame 2's black.
// With `subtractBlack` view B loses frame 2's black as well. Throws
// std::invalid_argument when the image and frame 2 differ in size.
TWD_ViewB makeViewBInto(dng_simple_image& image, const Sensa& frame2, const int* blacks1, const int* blacks2, int white,
                        int frame1White, bool subtractBlack, int threads);

// The map's area: `dngCrop`, the views' DNG default crop in raw-sensor
// coordinates; the whole frame when the DNG has none or it leaves the frame.
twindle::CfaRect viewsMapArea(const std::optional<twindle::CfaRect>& dngCrop, int rawWidth, int rawHeight);

// The disparity from view A (frame 2 in the library, clipping at `white`) to
// view B (in `viewB`, made by makeViewBInto) over `area`, into `map`.
void measureViewsDisparity(const dng_simple_image& viewB, const TWD_ViewB& levels, const Sensa& frame2,
                           const int* blacks2, int white, bool subtractBlack, const twindle::CfaRect& area, int threads,
                           twindle::DisparityMap& map);
