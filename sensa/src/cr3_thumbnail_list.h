#pragma once

#include <cstdint>

class Sensa;

// Lists a JPEG preview found in a CR3 file, unless the list is full or an
// entry already points at the same file offset (one JPEG can be offered both
// as the THMB box and as a JPEG track sample).
void addCr3ThumbnailEntry(Sensa& lib, int64_t offset, unsigned length, uint16_t width, uint16_t height);
