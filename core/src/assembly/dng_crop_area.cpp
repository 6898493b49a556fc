/*
 * Chooses the active area and default crop of a frame's DNG. A known camera's record wins when the
 * image has exactly the record's raw size. Otherwise the library's crop data is used with a fixed
 * border trimmed, and inconsistent input leaves the result not valid.
 */
#include "assembly/dng_crop_area.h"

namespace {

constexpr int kFallbackCropInset = 16;

// A rectangle in 64-bit arithmetic, so that no file value can overflow it.
struct Area {
  // The fields are 64-bit so that an offset plus a size from the file cannot overflow.
  int64_t top = 0, left = 0, bottom = 0, right = 0;
  int64_t width() const { return right - left; }
  int64_t height() const { return bottom - top; }
};

}  // namespace

TWD_DngCropArea dngCropArea(const camera_profile_t* record, const sensa_crop_t& crop, uint32_t imageWidth,
                            uint32_t imageHeight) {
  TWD_DngCropArea result;
  if (record && uint32_t(record->rawWidth) == imageWidth && uint32_t(record->rawHeight) == imageHeight) {
    const int* a = record->activeArea;
    result.valid = true;
    result.activeTop = a[0];
    result.activeLeft = a[1];
    result.activeBottom = a[2];
    result.activeRight = a[3];
    result.cropOriginH = record->cropOrigin[0];
    result.cropOriginV = record->cropOrigin[1];
    result.cropWidth = record->cropSize[0];
    result.cropHeight = record->cropSize[1];
    return result;
  }
  // Negative sizes are rejected before the unsigned casts, which would otherwise wrap them into
  // large values.
  if (crop.rawWidth < 0 || uint32_t(crop.rawWidth) != imageWidth || crop.rawHeight < 0 ||
      uint32_t(crop.rawHeight) != imageHeight)
    return result;
  Area area;
  // The recommended crop is used only when it is narrower than the raw frame; otherwise the
  // visible area's margins and size are used.
  if (crop.cropWidth > 0 && crop.cropWidth < crop.rawWidth)
    area = {crop.cropTop, crop.cropLeft, int64_t(crop.cropTop) + crop.cropHeight,
            int64_t(crop.cropLeft) + crop.cropWidth};
  else
    area = {crop.topMargin, crop.leftMargin, int64_t(crop.topMargin) + crop.height,
            int64_t(crop.leftMargin) + crop.width};
  const bool inside = area.top >= 0 && area.left >= 0 && area.bottom <= imageHeight && area.right <= imageWidth;
  // The area must be more than 32 pixels in each direction so the trimmed crop keeps a size. For
  // example, margins 40 and 100 with a 5800 x 3900 visible area give active area 40, 100, 3940,
  // 5900 and a 5768 x 3868 crop at 16, 16.
  if (!inside || area.width() <= 2 * kFallbackCropInset || area.height() <= 2 * kFallbackCropInset) return result;
  result.valid = true;
  result.activeTop = int(area.top);
  result.activeLeft = int(area.left);
  result.activeBottom = int(area.bottom);
  result.activeRight = int(area.right);
  result.cropOriginH = kFallbackCropInset;
  result.cropOriginV = kFallbackCropInset;
  result.cropWidth = int(area.width() - 2 * kFallbackCropInset);
  result.cropHeight = int(area.height() - 2 * kFallbackCropInset);
  return result;
}
