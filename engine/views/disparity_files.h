#pragma once

// The files that carry a disparity map: the map and its confidence as 32-bit
// float TIFFs whose ImageDescription states their meaning as one line of JSON,
// and a false-colour picture of the map for people.

#include "views/disparity_matcher.h"

#include <QByteArray>
#include <QString>

// What the files say about the map besides its samples.
struct TWD_DisparityFileInfo {
  QString sourceName;  // the raw file's name
  int cropLeft = 0;    // the map's first quad, in raw-sensor coordinates
  int cropTop = 0;
  double maxDisparity = 0;  // pixels searched either way
  double fNumber = 0;       // of the shot; 0 when unknown
  double focalLength = 0;   // millimetres; 0 when unknown
};

// The ImageDescription texts: compact JSON, 7-bit ASCII (other characters escaped).
QByteArray disparityDescription(const TWD_DisparityFileInfo& info, int width, int height);
QByteArray confidenceDescription(const TWD_DisparityFileInfo& info, int width, int height);

// Each writes its file under a temporary name renamed over `path` when complete;
// false, with the reason in `error`, when it cannot.
bool writeDisparityTiff(const QString& path, const twindle::DisparityMap& map, const TWD_DisparityFileInfo& info,
                        QString* error);
bool writeConfidenceTiff(const QString& path, const twindle::DisparityMap& map, const TWD_DisparityFileInfo& info,
                         QString* error);
