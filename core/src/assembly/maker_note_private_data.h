#pragma once

#include <dng/dng_auto_ptr.h>
#include <dng/dng_host.h>
#include <dng/dng_memory.h>

#include <cstdint>
#include <vector>

// The source's maker note as the EXIF capture found it.
struct TWD_MakerNote {
  std::vector<uint8_t> bytes;
  // Where the maker note starts, counted from the TIFF header its internal
  // offsets refer to; a reader moves its offsets by this.
  int offset = 0;
  bool bigEndian = false;
};

// The source maker note as DNGPrivateData in the "Adobe"/"MakN" form: the
// maker-note bytes with their byte order and the offset its internal offsets
// are to be moved by. Empty when there are fewer than 2 maker-note bytes.
AutoPtr<dng_memory_block> makerNotePrivateData(const TWD_MakerNote& makerNote, dng_host& host);
