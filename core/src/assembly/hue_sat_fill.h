#pragma once

#include <dng/dng_hue_sat_map.h>

#include <cstddef>

// Fills `map` with `hue` x `sat` x `val` divisions from `n` doubles (hue shift,
// saturation scale, value scale per entry; value outermost, saturation
// innermost). False, map untouched, unless n matches the divisions.
bool fillMap(dng_hue_sat_map& map, int hue, int sat, int val, const double* data, size_t n);
