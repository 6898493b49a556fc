/*
 * Copies the frame geometry and the first inset crop from the library object into plain fields.
 */
#include "assembly/sensa_crop.h"

#include <sensa/sensa.h>

sensa_crop_t::sensa_crop_t(const Sensa& lib)
    : rawWidth(lib.rawWidth),
      rawHeight(lib.rawHeight),
      topMargin(lib.topMargin),
      leftMargin(lib.leftMargin),
      width(lib.width),
      height(lib.height),
      cropTop(lib.insetCrops[0].top),
      cropLeft(lib.insetCrops[0].left),
      cropWidth(lib.insetCrops[0].width),
      cropHeight(lib.insetCrops[0].height) {
  // i >> 1 is the row and i & 1 the column, so i runs (0,0), (0,1), (1,0), (1,1), the order
  // cfaPosition uses.
  for (int i = 0; i < 4; ++i) cfaColors[i] = lib.colorAt(i >> 1, i & 1);
}
