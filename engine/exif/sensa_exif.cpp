/*
 * Hooks the raw library's EXIF reports into this object's capture, and clears that capture on
 * recycle.
 */
#include "exif/sensa_exif.h"
#include "exif/exif_entry_parser.h"

Sensa_EXIF::Sensa_EXIF(unsigned flags) : Sensa(flags, SENSA_ABI_VERSION) {
  exifCallback = exif_entry_parser;
  // The parser casts this pointer back to EXIF_Table_MN, so it must point at the capture base.
  exifCallbackData = static_cast<EXIF_Table_MN*>(this);
}

void Sensa_EXIF::recycle() {
  exifTable.clear();
  makerNoteBytes.clear();
  makerNoteOffset = 0;
  makerNoteBigEndian = false;
  Sensa::recycle();
}
