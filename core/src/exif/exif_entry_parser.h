#pragma once

#include <sensa/sensa.h>

#include <cstdint>

// The library's EXIF callback: `data` is the EXIF_Table_MN to fill.
void exif_entry_parser(void* data, int tag, int type, int count, unsigned int byteOrder,
                       Sensa_abstract_datastream* stream, int64_t base);
