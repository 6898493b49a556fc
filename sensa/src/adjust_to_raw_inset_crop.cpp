#include <algorithm>

#include "sensa/sensa.h"

// For clients that crop to the camera's recommended area: each selected crop
// is cut to the visible area; one that misses it, or would cut away more than
// `maxCrop` (a share, 0..1) of the visible width or height, is unset.
int Sensa::adjust_to_raw_inset_crop(unsigned mask, float maxCrop) {
  const int visibleLeft = leftMargin, visibleTop = topMargin;
  const int visibleRight = visibleLeft + width, visibleBottom = visibleTop + height;
  int kept = 0;
  for (int i = 0; i < 2; ++i) {
    if (!(mask & (1u << i))) continue;
    sensa_inset_crop_t& crop = insetCrops[i];
    if (crop.left == 0xFFFF && crop.top == 0xFFFF) continue;
    const int left = std::max<int>(crop.left, visibleLeft);
    const int top = std::max<int>(crop.top, visibleTop);
    const int right = std::min<int>(crop.left + crop.width, visibleRight);
    const int bottom = std::min<int>(crop.top + crop.height, visibleBottom);
    const bool keepsEnough = right > left && bottom > top && right - left >= (1.0f - maxCrop) * width &&
                             bottom - top >= (1.0f - maxCrop) * height;
    if (!keepsEnough) {
      crop = {0xFFFF, 0xFFFF, 0, 0};
      continue;
    }
    crop = {uint16_t(left), uint16_t(top), uint16_t(right - left), uint16_t(bottom - top)};
    kept |= 1 << i;
  }
  return kept;
}
