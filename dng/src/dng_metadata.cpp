/*
 * Holds the EXIF record. Clone copies it through dng_exif::Clone along with the base orientation,
 * and ResetExif installs a fresh record when it is given null.
 */
#include "dng/dng_metadata.h"

dng_metadata::dng_metadata() : fExif(new dng_exif()) {}

dng_metadata* dng_metadata::Clone(dng_memory_allocator&) const {
  auto* copy = new dng_metadata();
  copy->fExif.Reset(fExif->Clone());
  copy->fBaseOrientation = fBaseOrientation;
  return copy;
}

void dng_metadata::ResetExif(dng_exif* exif) {
  fExif.Reset(exif ? exif : new dng_exif());
}
