/*
 * Points the library's EXIF callback at this object's EXIF_Table_MN base, which recycle clears
 * before the library state.
 */
#include "exif/sensa_exif.h"
#include "exif/exif_entry_parser.h"

Sensa_EXIF::Sensa_EXIF(unsigned flags) : Sensa(flags, SENSA_ABI_VERSION) {
  exifCallback = exif_entry_parser;
  exifCallbackData = static_cast<EXIF_Table_MN*>(this);
}

void Sensa_EXIF::recycle() {
  static_cast<EXIF_Table_MN&>(*this) = EXIF_Table_MN();
  Sensa::recycle();
}
