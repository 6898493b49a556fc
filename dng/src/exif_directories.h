#pragma once
// Places the fields of a dng_exif in a DNG: the TIFF tags of IFD0 (Make, Model,
// DateTime, Artist, Copyright, ImageDescription), the EXIF IFD and the GPS IFD,
// each field in the type EXIF 2.32 gives it. Fields not recorded are left out.

#include "dng/dng_exif.h"
#include "dng/tiff_writer.h"

namespace twindle {

void addExifMainTags(const dng_exif& exif, TiffIfd& ifd0);
TiffIfd makeExifIfd(const dng_exif& exif);
// Empty (no entries) when the EXIF holds no GPS data.
TiffIfd makeGpsIfd(const dng_exif& exif);

}  // namespace twindle
