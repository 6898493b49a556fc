#pragma once

#include <dng/dng_host.h>
#include <dng/dng_preview.h>

#include <cstdint>
#include <vector>

// Appends the JPEG preview (at least 128 x 128) and, for a preview above 256
// pixels, a 256-pixel-wide RGB thumbnail.
void appendPreviews(dng_preview_list& list, const std::vector<uint8_t>& jpeg, dng_host* host);
