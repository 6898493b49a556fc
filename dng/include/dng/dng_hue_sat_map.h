#pragma once
// A hue/saturation/value correction table (HueSatMap or LookTable): for each
// division point a hue shift in degrees, a saturation scale and a value scale.
// Stored value division outermost, then hue, then saturation, as DNG files
// store it.

#include <vector>

#include "dng/dng_types.h"

class dng_hue_sat_map {
 public:
  struct HSBModify {
    real32 fHueShift = 0.0f;
    real32 fSatScale = 1.0f;
    real32 fValScale = 1.0f;
  };

  dng_hue_sat_map() = default;

  // Resets to neutral entries (0, 1, 1). A zero `val` counts as 1. All zero
  // empties the map.
  void SetDivisions(uint32 hueDivisions, uint32 satDivisions, uint32 valDivisions = 1);
  uint32 HueDivisions() const { return fHue; }
  uint32 SatDivisions() const { return fSat; }
  uint32 ValDivisions() const { return fVal; }
  uint32 DeltasCount() const { return fHue * fSat * fVal; }
  bool IsValid() const { return DeltasCount() != 0; }
  bool IsNull() const { return !IsValid(); }

  // Throws dng_error_bad_format for indices outside the divisions.
  void SetDeltaKnownWriteable(uint32 hueDiv, uint32 satDiv, uint32 valDiv, const HSBModify& modify);
  HSBModify GetDelta(uint32 hueDiv, uint32 satDiv, uint32 valDiv) const;
  // All entries in file order.
  const std::vector<HSBModify>& Deltas() const { return fDeltas; }

  bool operator==(const dng_hue_sat_map& o) const;

 private:
  size_t Index(uint32 hueDiv, uint32 satDiv, uint32 valDiv) const;
  uint32 fHue = 0;
  uint32 fSat = 0;
  uint32 fVal = 0;
  std::vector<HSBModify> fDeltas;
};
