/*
 * Adapts a conversion job to the highlight merge. It builds per-position levels from per-colour
 * blacks and wraps the DNG image's buffer (frame 1) and the library's raw buffer (frame 2) as CFA
 * frames. It then runs mergeHighlights, which writes back into frame 1's buffer, and returns the
 * output levels and BaselineExposure.
 */
#include "convert/merge_frames.h"

#include "assembly/sensa_crop.h"
#include "convert/highlight_merge.h"

#include <sensa/sensa.h>

#include <algorithm>
#include <stdexcept>

TWD_MergedFrame mergeFramesInto(dng_simple_image& image, const Sensa& frame2, const int* blacks1, const int* blacks2,
                                int white, int frame1White, double frame1BaselineExposure, bool subtractBlack,
                                int threads) {
  dng_pixel_buffer& buffer = image.Buffer();
  if (!frame2.rawImage || buffer.fArea.W() != uint32(frame2.rawWidth) || buffer.fArea.H() != uint32(frame2.rawHeight))
    throw std::invalid_argument("frame 1 and frame 2 differ in size");

  const sensa_crop_t crop(frame2);
  twindle::FramePairLevels levels;
  for (int p = 0; p < 4; ++p) {
    const int colour = crop.cfaColors[p];
    // The blacks are indexed by colour (R, G, B, G2); cfaColors gives that index for each CFA
    // position.
    levels.black1[p] = blacks1[colour] & 0xFFFF;
    levels.black2[p] = blacks2[colour] & 0xFFFF;
    levels.colour[p] = colour == 3 ? 1 : colour;  // both greens share one ratio map
  }
  // A white level below the specular one (the "Data max" rule) is where frame 1
  // really stops; one above it (the format's maximum) is not.
  levels.white1 = std::min(white, frame1White);
  levels.white2 = white;

  // Frame 1 is read and overwritten through this one pointer and row step; mergeHighlights copies
  // each row before writing it.
  uint16_t* samples = buffer.DirtyPixel_uint16(buffer.fArea.t, buffer.fArea.l);
  const twindle::CfaFrame first{samples, frame2.rawWidth, frame2.rawHeight, buffer.fRowStep};
  // rawPitch counts bytes, so halving it gives the pitch in 16-bit samples.
  const twindle::CfaFrame second{frame2.rawImage, frame2.rawWidth, frame2.rawHeight,
                                 static_cast<std::ptrdiff_t>(frame2.rawPitch / 2)};
  // The picture area; a frame whose visible area is not inside it merges whole.
  twindle::CfaRect area{frame2.topMargin, frame2.leftMargin, frame2.width, frame2.height};
  // checkFramePair would throw on such an area, so the whole frame is used instead.
  if (area.width < 4 || area.height < 2 || area.top + area.height > frame2.rawHeight ||
      area.left + area.width > frame2.rawWidth)
    area = {0, 0, frame2.rawWidth, frame2.rawHeight};

  twindle::HighlightMergeSettings settings;
  settings.keepBlackPedestal = !subtractBlack;
  settings.threads = std::max(1, threads);
  const twindle::HighlightMergeResult result =
      twindle::mergeHighlights(first, second, levels, area, samples, buffer.fRowStep, settings);

  TWD_MergedFrame merged;
  merged.blackLevel = result.levels.blackLevel;
  merged.whiteLevel = result.levels.whiteLevel;
  // Frame 1's range is measured above the black of colour index 0 only.
  merged.baselineExposure =
      twindle::mergedBaselineExposure(frame1BaselineExposure, frame1White - (blacks1[0] & 0xFFFF), result.levels);
  merged.frame1Clipped = result.frame1Clipped;
  return merged;
}
