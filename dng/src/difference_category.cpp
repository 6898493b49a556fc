/*
 * Builds the table of lossless-JPEG difference categories for every 16-bit difference once, on
 * first request, even when several threads ask at the same time.
 */
#include "difference_category.h"

#include <mutex>

#include "dng/lossless_jpeg_encoder.h"

namespace twindle {

namespace {

uint8_t gTable[65536];
std::once_flag gBuilt;

void build() {
  // Indices above 32768 stand for negative differences, so 65535 is -1 (category 1), while 32768
  // stays positive with category 16.
  for (int d = 0; d < 65536; ++d) gTable[d] = static_cast<uint8_t>(differenceCategory(d > 32768 ? d - 65536 : d));
}

}  // namespace

const uint8_t* differenceCategoryTable() {
  std::call_once(gBuilt, build);
  return gTable;
}

}  // namespace twindle
