#pragma once

// The active area and default crop a frame's DNG carries, and where that crop
// lies on the sensor.

#include "assembly/camera_profile_record.h"
#include "assembly/sensa_crop.h"

#include <cstdint>

struct TWD_DngCropArea {
  bool valid = false;  // false: the DNG carries neither
  int activeTop = 0, activeLeft = 0, activeBottom = 0, activeRight = 0;
  int cropOriginH = 0, cropOriginV = 0;  // DefaultCropOrigin, from the active area's corner
  int cropWidth = 0, cropHeight = 0;     // DefaultCropSize

  // The default crop's corner in raw-sensor coordinates.
  int sensorCropLeft() const { return activeLeft + cropOriginH; }
  int sensorCropTop() const { return activeTop + cropOriginV; }
};

// The camera record's area when the frame has the record's size; otherwise the
// library's recommended crop (or its visible area) with a 16-pixel border cut
// off each side. Not valid for a rectangle that leaves the image or has no size
// left after the cut.
TWD_DngCropArea dngCropArea(const camera_profile_t* record, const sensa_crop_t& crop, uint32_t imageWidth,
                            uint32_t imageHeight);
