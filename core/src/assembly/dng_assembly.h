#pragma once

// Turns one decoded raw frame into a DNG file.

#include "assembly/camera_profile_record.h"
#include "assembly/maker_note_private_data.h"
#include "assembly/sensa_crop.h"

#include <dng/dng_auto_ptr.h>
#include <dng/dng_exif.h>
#include <dng/dng_host.h>
#include <dng/dng_matrix.h>
#include <dng/dng_orientation.h>
#include <dng/dng_preview.h>
#include <dng/dng_simple_image.h>
#include <dng/dng_stream.h>

#include <string>

// One decoded frame to write as a DNG, with what the DNG takes from its source.
struct TWD_DngFrame {
  std::string sourceName;  // recorded as the original raw file's name, in UTF-8
  // The frame: 1 plane of 16-bit samples, raw size. Lent to the DNG while it is
  // written; it stays the caller's on every exit, normal or exception.
  dng_simple_image* image = nullptr;
  // Black level per colour index (R, G, B, G2); zeros when the black was subtracted.
  int blacks[4] = {0, 0, 0, 0};
  int white = 0;
  dng_orientation orientation;
  double baselineExposure = 0.0;
  sensa_crop_t crop;
  std::string cameraName;  // "make model" in UTF-8, as the camera tables know it
  // The camera's record (lookup_camera of cameraName), found once per source;
  // null for a camera the tables do not know.
  const camera_profile_t* camera = nullptr;
  dng_vector neutral;
  dng_matrix calibration;
  // The source's previews as appendPreviews makes them, which the DNGs of one
  // source share; null for none.
  const dng_preview_list* previews = nullptr;
  TWD_MakerNote makerNote;
  AutoPtr<dng_exif> exif;  // taken by createDNG (emptied on entry)
};

// How a DNG is written: tile compression, and the camera tables' standard
// profile embedded rather than a plain matrix profile.
struct TWD_DngWriteOptions {
  bool compressed = true;
  bool embedProfile = true;
};

// Writes `frame` as a DNG into `target` (a file or a memory stream) with levels,
// crop, colour data and profile, the EXIF, the maker note as "Adobe"/"MakN"
// private data and the previews; compressed and with the
// standard profile as `options` say. Failures throw dng_exception; a file
// stream then gives its name no partial file.
void createDNG(TWD_DngFrame& frame, const TWD_DngWriteOptions& options, dng_stream& target, dng_host& host);
