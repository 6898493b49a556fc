/*
 * Connects the raw library's frames and DNG image buffers to the view code. makeViewBInto works
 * out the per-position black and white levels and turns the DNG image holding frame 1 into view B
 * in place. viewsMapArea chooses the area to measure. measureViewsDisparity matches frame 2, as
 * view A, against that view B. makeViewBInto has to run first, because measureViewsDisparity reads
 * both its image and the white level it returns.
 */
#include "views/views_export.h"

#include "views/dual_pixel_views.h"

#include <sensa/sensa.h>

#include <algorithm>
#include <stdexcept>

namespace {

// The colour index (R, G, B, G2) of each CFA position (0,0), (0,1), (1,0), (1,1).
std::array<int, 4> positionColours(const Sensa& frame) {
  const sensa_crop_t crop(frame);
  return {crop.cfaColors[0], crop.cfaColors[1], crop.cfaColors[2], crop.cfaColors[3]};
}

twindle::CfaFrame frameOf(const Sensa& lib) {
  // rawPitch / 2 gives the row pitch in 16-bit samples, the unit CfaFrame takes.
  return {lib.rawImage, lib.rawWidth, lib.rawHeight, static_cast<std::ptrdiff_t>(lib.rawPitch / 2)};
}

}  // namespace

TWD_ViewB makeViewBInto(dng_simple_image& image, const Sensa& frame2, const int* blacks1, const int* blacks2, int white,
                        int frame1White, bool subtractBlack, int threads) {
  dng_pixel_buffer& buffer = image.Buffer();
  if (!frame2.rawImage || buffer.fArea.W() != uint32(frame2.rawWidth) || buffer.fArea.H() != uint32(frame2.rawHeight))
    throw std::invalid_argument("frame 1 and frame 2 differ in size");
  const std::array<int, 4> colours = positionColours(frame2);
  twindle::ViewBLevels levels;
  for (int p = 0; p < 4; ++p) {
    // Blacks are looked up by the colour at each position and cut to 16 bits. Where position (0,1)
    // is the G photosite, both frames use the black at colour index 1.
    levels.black1[p] = blacks1[colours[p]] & 0xFFFF;
    levels.black2[p] = blacks2[colours[p]] & 0xFFFF;
  }
  // A white level below the specular one (the "Data max" rule) is where frame 1
  // really stops; one above it (the format's maximum) is not.
  levels.clip1 = std::min(white, frame1White);
  // Frame 1's range uses only the black at colour index 0. With frame1White 16383 and black 1024
  // the range is 15359. View B's white is that range plus frame 2's black, or the range alone with
  // subtractBlack, clamped to 1 .. 65535.
  const int range = frame1White - (blacks1[0] & 0xFFFF);
  levels.whiteValue = std::clamp(subtractBlack ? range : range + (blacks2[0] & 0xFFFF), 1, 65535);
  levels.subtractBlack = subtractBlack;
  // View B is written from the buffer area's top-left pixel, with fRowStep samples per row.
  uint16_t* samples = buffer.DirtyPixel_uint16(buffer.fArea.t, buffer.fArea.l);
  TWD_ViewB viewB;
  // The white value is returned so that measureViewsDisparity can clip view B at the same level.
  viewB.whiteLevel = levels.whiteValue;
  viewB.frame1Clipped = twindle::makeViewBInPlace(samples, buffer.fRowStep, frameOf(frame2), levels, threads);
  return viewB;
}

twindle::CfaRect viewsMapArea(const std::optional<twindle::CfaRect>& dngCrop, int rawWidth, int rawHeight) {
  const twindle::CfaRect whole{0, 0, rawWidth, rawHeight};
  // The whole frame is measured when there is no crop, or when the crop is empty or not wholly
  // inside the raw frame, for example one ending past rawWidth.
  if (!dngCrop) return whole;
  const twindle::CfaRect& area = *dngCrop;
  const bool inside = area.top >= 0 && area.left >= 0 && area.width > 0 && area.height > 0 &&
                      area.left + area.width <= rawWidth && area.top + area.height <= rawHeight;
  return inside ? area : whole;
}

void measureViewsDisparity(const dng_simple_image& viewB, const TWD_ViewB& levels, const Sensa& frame2,
                           const int* blacks2, int white, bool subtractBlack, const twindle::CfaRect& area, int threads,
                           twindle::DisparityMap& map) {
  const dng_pixel_buffer& buffer = viewB.Buffer();
  const std::array<int, 4> colours = positionColours(frame2);
  twindle::DisparityView a, b;
  a.frame = frameOf(frame2);
  b.frame = {buffer.ConstPixel_uint16(buffer.fArea.t, buffer.fArea.l), int(buffer.fArea.W()), int(buffer.fArea.H()),
             buffer.fRowStep};
  std::array<int, 4> matcherColours{};
  for (int p = 0; p < 4; ++p) {
    a.black[p] = blacks2[colours[p]] & 0xFFFF;
    // View B keeps frame 2's black unless subtractBlack removed it when the view was made.
    b.black[p] = subtractBlack ? 0 : a.black[p];
    // Colour 3, the second green, is matched as colour 1, so both greens use one set of matcher
    // levels.
    matcherColours[p] = colours[p] == 3 ? 1 : colours[p];  // both greens are green
  }
  // View A clips where frame 2 does. View B clips at the white value that makeViewBInto wrote over
  // frame 1's clipped sites.
  a.clipLevel = white;
  b.clipLevel = levels.whiteLevel;
  twindle::DisparitySettings settings;
  // At least one thread is used, whatever count the caller passes.
  settings.threads = std::max(1, threads);
  twindle::measureDisparity(a, b, matcherColours, area, settings, map);
}
