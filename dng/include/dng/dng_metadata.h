#pragma once
// The metadata a DNG carries besides the image: the EXIF and the base
// orientation. The negative holds one; a write may get a copy with its own EXIF.
// There is no XMP or IPTC block here, so nothing needs keeping in step with EXIF
// before a write.

#include "dng/dng_auto_ptr.h"
#include "dng/dng_exif.h"
#include "dng/dng_memory.h"
#include "dng/dng_orientation.h"

class dng_metadata {
 public:
  dng_metadata();
  ~dng_metadata() = default;

  // A deep copy (EXIF included); the caller owns it. The allocator is where a
  // copy's blocks would come from (nothing here needs one today).
  dng_metadata* Clone(dng_memory_allocator& allocator) const;

  dng_exif* GetExif() { return fExif.Get(); }
  const dng_exif* GetExif() const { return fExif.Get(); }
  // Takes ownership of `exif` (null gives an empty EXIF).
  void ResetExif(dng_exif* exif);

  const dng_orientation& BaseOrientation() const { return fBaseOrientation; }
  void SetBaseOrientation(const dng_orientation& orientation) { fBaseOrientation = orientation; }

 private:
  AutoPtr<dng_exif> fExif;
  dng_orientation fBaseOrientation;
};
