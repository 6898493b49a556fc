#pragma once

#include "batch/batch_options.h"
#include "convert/raw_levels.h"

class TWD_prefs;

// Everything a conversion job is to do, resolved once per batch from the
// preferences and the batch's options, and read by name by the worker, DNG
// assembly, the merge and the views.
struct ConversionOptions {
  // What to write: frame 2, both frames, the merged frames or the views.
  TWD_ProcessingType processingType = ExtractSecondFrame;
  // With ExportViews: the disparity map's files beside the two view DNGs.
  bool writeDisparity = true;
  TWD_WhiteLevelMode whiteLevel = SpecularWhite;
  bool subtractBlack = false;
  bool compressed = true;
  // The standard profile (forward matrices, hue/saturation and look tables) in the DNG.
  bool embedProfile = true;
  // Frame 2's exposure time halved in its EXIF (-1 EV), for HDR merging.
  bool halveFrame2Exposure = false;
  // Nothing is written for a file whose frame 1 is not overexposed.
  bool skipNotOverexposed = false;
  TWD_ExistingFilePolicy existingFile = SkipExisting;

  // The options of every job of a batch: processing type, the skip and -1 EV
  // check boxes and the existing-file policy from the batch, the rest from the
  // preferences. A value that is none of the choices reads as its catch-all:
  // specular white, numbered outputs, both frames.
  static ConversionOptions forBatch(const TWD_BatchOptions& batch, const TWD_prefs& prefs);

  bool operator==(const ConversionOptions& other) const;
  bool operator!=(const ConversionOptions& other) const { return !(*this == other); }
};
