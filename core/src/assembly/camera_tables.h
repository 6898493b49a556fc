#pragma once

// Per-camera data of the Dual Pixel bodies: profile records, baseline
// exposure, white-balance neutral and calibration, orientation. The camera
// name given to these is "<make> <model>", for example "Canon EOS R6 Mark II".

#include "assembly/camera_profile_record.h"

#include <dng/dng_matrix.h>
#include <dng/dng_orientation.h>

#include <string>

class Sensa;

// The first record, in list order, whose model is a suffix of the name (UTF-8),
// with ASCII letters compared regardless of case; null when none is.
const camera_profile_t* lookup_camera(const std::string& name);

// Baseline-exposure offset in EV for the ISO (truncated to an integer), or
// -999 when the camera has no entry or the ISO no column.
float base_ble(float iso, const std::string& name);

// Index of the ISO column nearest in ratio (lowest index on a tie), or -1
// when the ISO lies outside 28.8 .. 450560.
int round_iso(int iso);

// Baseline exposure of the camera's first frame from its white and mean black
// levels and the ISO offset; 0 when any of them is missing or implausible.
double cameraBLE(const Sensa* lib, const std::string& name);

// As-shot white balance as a camera neutral of four entries (R, G, B and a
// copy of G, green = 1); all zero when a multiplier is missing.
dng_vector cameraNeutral(const Sensa* lib, const std::string& name);

// Diagonal calibration that brings this body's white balance of the reference
// light source to the reference body's; all zero when not known.
dng_matrix cameraCalibration(const Sensa* lib, const std::string& name);

// Orientation from the library's flip code.
dng_orientation cameraOrientation(const Sensa* lib);
