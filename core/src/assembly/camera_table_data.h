#pragma once

#include "assembly/camera_profile_record.h"

#include <array>
#include <string>
#include <vector>

constexpr int kIsoColumnCount = 56;

// The profile records of the three lists, first list first, in search order.
const std::vector<camera_profile_t>& cameraProfiles();

// ISO speeds of the baseline-exposure columns, ascending.
const std::array<int, kIsoColumnCount>& isoColumns();

// Baseline-exposure offsets in EV, one per ISO column.
struct camera_ble_entry_t {
  std::string model;
  std::array<float, kIsoColumnCount> offsets;
};
const std::vector<camera_ble_entry_t>& baselineExposureTable();

// Reference white balance of one body: the light-source row of the library's
// white-balance table to compare with, and the red/green and blue/green ratios
// that row has on the reference body.
struct camera_calibration_ref_t {
  std::string model;
  int lightSource;
  float redRatio;
  float blueRatio;
};
const std::vector<camera_calibration_ref_t>& calibrationReferences();
