#pragma once

// A false-colour picture of a disparity map, for people: negative disparities
// blue, zero green, positive red, on a scale the map's own range sets, with
// low-confidence areas greyed.

#include "views/disparity_matcher.h"

#include <QImage>
#include <QString>

// The disparity (pixels) shown at full colour either way: the 99th percentile of
// the magnitudes of confident samples, rounded up to half a pixel, at least 1.
float disparityPictureScale(const twindle::DisparityMap& map);

// One pixel per map sample, of a 256-colour palette.
QImage disparityPicture(const twindle::DisparityMap& map, float scale);

// Writes the picture as PNG, with the scale stated in its description text,
// under a temporary name renamed over `path` when complete; false, with the
// reason in `error`, when it cannot.
bool writeDisparityPicture(const QString& path, const twindle::DisparityMap& map, const QString& sourceName,
                           QString* error);
