#pragma once

// A false-colour picture of a disparity map, for people: negative disparities
// blue, zero green, positive red, on a scale the map's own range sets, with
// low-confidence areas greyed.

#include "views/disparity_matcher.h"
#include "views/png_writer.h"

#include <string>

// The disparity (pixels) shown at full colour either way: the 99th percentile of
// the magnitudes of confident samples, rounded up to half a pixel, at least 1.
float disparityPictureScale(const twindle::DisparityMap& map);

// One pixel per map sample, of a 256-colour palette. Throws std::bad_alloc when
// memory runs out.
twindle::IndexedPicture disparityPicture(const twindle::DisparityMap& map, float scale);

// Writes the picture as PNG, with the scale and `sourceName` (UTF-8) stated in
// its description text, as a new file at `path` (the operating system's bytes);
// false, with the reason in `error`, when it cannot (nothing is then left under
// `path`).
bool writeDisparityPicture(const std::string& path, const twindle::DisparityMap& map, const std::string& sourceName,
                           std::string* error);
