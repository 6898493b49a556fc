#pragma once

#include <sensa/sensa.h>

#include <cstdint>
#include <vector>

// The TIFF blocks a CR3 file keeps in its CMT boxes, as the container walk
// recorded them. This file also defines Sensa_EXIF::cr3exifdata (the CMT2 block).

// The CR3 IFD0 block (CMT1) as bytes; empty for files without one.
std::vector<uint8_t> cr3TiffBlock(Sensa* lib);
