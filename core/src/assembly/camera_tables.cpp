/*
 * Matches camera names against the tables' model suffixes and turns the library's decoded frame
 * data into DNG values: baseline exposure, camera neutral, calibration and orientation.
 * lookup_camera ignores ASCII case, while base_ble and cameraCalibration compare case-sensitively.
 * Every search returns the first matching entry in table order.
 */
#include "assembly/camera_tables.h"

#include "assembly/camera_table_data.h"

#include <sensa/sensa.h>

#include <algorithm>
#include <cmath>

namespace {

// Marks "no offset"; cameraBLE treats any offset not above -500 as missing.
constexpr float kNoOffset = -999.0f;

bool endsWith(const std::string& text, const std::string& suffix) {
  // The size test comes first, so the reverse walk never runs past the start of text; an empty
  // suffix matches any text.
  return text.size() >= suffix.size() && std::equal(suffix.rbegin(), suffix.rend(), text.rbegin());
}

// Only ASCII letters change: the models are ASCII, and a UTF-8 suffix made of
// ASCII bytes is a suffix of whole characters.
std::string asciiLowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

}  // namespace

const camera_profile_t* lookup_camera(const std::string& name) {
  const std::string lowered = asciiLowered(name);
  for (const camera_profile_t& record : cameraProfiles())
    if (endsWith(lowered, asciiLowered(record.model))) return &record;
  return nullptr;
}

int round_iso(int iso) {
  const float f = float(iso);
  // The limits are 28.8 and 450560, ten percent beyond the end columns.
  if (f > 409600 * 1.1f || f < 32 * 0.9f) return -1;
  int best = 0;
  float bestDistance = INFINITY;
  for (int i = 0; i < kIsoColumnCount; ++i) {
    // Distance is how far the ratio lies from 1, and the strict < keeps the lowest index on a tie.
    // ISO 110 is 0.10 from 100 and 0.12 from 125, so it gets column 7.
    const float distance = std::fabs(f / float(isoColumns()[size_t(i)]) - 1.0f);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

float base_ble(float iso, const std::string& name) {
  // Outside any column anyway; keeps the integer conversion defined.
  if (!(iso > -1e9f && iso < 1e9f)) return kNoOffset;
  for (const camera_ble_entry_t& entry : baselineExposureTable()) {
    if (!endsWith(name, entry.model)) continue;
    const int column = round_iso(int(iso));
    return column < 0 ? kNoOffset : entry.offsets[size_t(column)];
  }
  return kNoOffset;
}

double cameraBLE(const Sensa* lib, const std::string& name) {
  const float offset = base_ble(lib->isoSpeed, name);
  const int black = lib->canonMeanBlack;
  const int white = lib->canonSpecularWhite;
  if (!(offset > -500.0f && black > 0 && black < 4096 && white > 4096 && white < 65536)) return 0.0;
  // Natural log divided by ln 2 gives log2 of the white-minus-black range. With white 16383 and
  // black 2048, log2 14335 ≈ 13.81, so the result is about 0.15 + offset.
  const float log2Range = std::log(float(white - black)) / 0.6931472f;
  return double(log2Range) - 13.66 + double(offset);
}

dng_vector cameraNeutral(const Sensa* lib, const std::string& /*name*/) {
  dng_vector neutral(4);
  const float* m = lib->asShotMultipliers;
  for (int i = 0; i < 4; ++i)
    if (!(m[i] > 0.01f)) return neutral;
  // Each entry is green's multiplier over that colour's, so green comes out as 1. Multipliers 2.0,
  // 1.0, 1.5 give 0.5, 1, 0.667.
  for (uint32 i = 0; i < 3; ++i) neutral[i] = 1.0 / (double(m[i]) / double(m[1]));
  neutral[3] = neutral[1];
  return neutral;
}

dng_matrix cameraCalibration(const Sensa* lib, const std::string& name) {
  dng_matrix calibration(3, 3);
  for (const camera_calibration_ref_t& ref : calibrationReferences()) {
    if (!endsWith(name, ref.model)) continue;
    const int32_t* wb = lib->wbCoeffs[ref.lightSource];
    // Red and green must both be present, because green is the divisor; blue is not tested here,
    // but the clamp below keeps its ratio from reaching zero.
    if (!(float(wb[0]) > 0.05f && float(wb[1]) > 0.05f)) return calibration;
    const float reference[3] = {ref.redRatio, 1.0f, ref.blueRatio};
    for (uint32 c = 0; c < 3; ++c) {
      const float measured = std::max(float(wb[c]) / float(wb[1]), 0.01f);
      // Reference ratio over measured ratio. With reference red 1.8927 and measured 2000/1000 =
      // 2.0, the red diagonal is about 0.946; green always comes out as 1.
      calibration[c][c] = double(reference[c] / measured);
    }
    return calibration;
  }
  return calibration;
}

dng_orientation cameraOrientation(const Sensa* lib) {
  // Only flip codes 3, 5 and 6 change the orientation; any other value gives Normal.
  switch (lib->flip) {
    case 3:
      return dng_orientation::Rotate180();
    case 5:
      return dng_orientation::Rotate90CCW();
    case 6:
      return dng_orientation::Rotate90CW();
    default:
      return dng_orientation::Normal();
  }
}
