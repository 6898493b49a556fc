#pragma once

#include "exif/sensa_exif.h"

#include <dng/dng_auto_ptr.h>
#include <dng/dng_host.h>
#include <dng/dng_memory.h>

// The source maker note as DNGPrivateData in the "Adobe"/"MakN" form: the
// maker-note bytes with their byte order and the offset its internal offsets
// are to be moved by. Empty when there are fewer than 2 maker-note bytes.
AutoPtr<dng_memory_block> makerNotePrivateData(const EXIF_Table_MN& makerNote, dng_host& host);
