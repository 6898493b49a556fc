#pragma once

// The files that carry a disparity map: the map and its confidence as 32-bit
// float TIFFs whose ImageDescription states their meaning as one line of JSON,
// and a false-colour picture of the map for people.

#include "views/disparity_matcher.h"

#include <string>

// What the files say about the map besides its samples.
struct TWD_DisparityFileInfo {
  std::string sourceName;  // the raw file's name, UTF-8
  int cropLeft = 0;        // the map's first quad, in raw-sensor coordinates
  int cropTop = 0;
  double maxDisparity = 0;  // pixels searched either way
  double fNumber = 0;       // of the shot; 0 when unknown
  double focalLength = 0;   // millimetres; 0 when unknown
};

// The ImageDescription texts: compact JSON with the keys in order, 7-bit ASCII
// (other characters escaped).
std::string disparityDescription(const TWD_DisparityFileInfo& info, int width, int height);
std::string confidenceDescription(const TWD_DisparityFileInfo& info, int width, int height);

// Each writes its file as a new file at `path` (the operating system's bytes);
// false, with the reason in `error`, when it cannot (nothing is then left under
// `path`).
bool writeDisparityTiff(const std::string& path, const twindle::DisparityMap& map, const TWD_DisparityFileInfo& info,
                        std::string* error);
bool writeConfidenceTiff(const std::string& path, const twindle::DisparityMap& map, const TWD_DisparityFileInfo& info,
                         std::string* error);
