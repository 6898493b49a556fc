/*
 * Fills the next free thumbnail slot with a JPEG preview's offset, length and size, marked as JPEG
 * bytes with 8 bits and three colours, with no known flip.
 */
#include "cr3_thumbnail_list.h"

#include "sensa/sensa.h"

namespace {
constexpr int kJpegBytesKind = 4;
constexpr unsigned kEightBitThreeColours = 8 | (3 << 5);
}  // namespace

void addCr3ThumbnailEntry(Sensa& lib, int64_t offset, unsigned length, uint16_t width, uint16_t height) {
  // A negative count also leaves the list untouched.
  if (lib.thumbCount < 0 || lib.thumbCount >= SENSA_MAX_THUMBNAILS) return;
  for (int i = 0; i < lib.thumbCount; ++i)
    if (lib.thumbList[i].offset == offset) return;
  sensa_thumbnail_item_t& item = lib.thumbList[lib.thumbCount++];
  item.kind = kJpegBytesKind;
  item.width = width;
  item.height = height;
  item.flip = -1;
  item.length = length;
  item.misc = kEightBitThreeColours;
  item.offset = offset;
}
