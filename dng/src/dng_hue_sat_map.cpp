/*
 * Stores a hue/saturation/value delta table as one flat vector sized from its three division
 * counts. Every read and write goes through Index, which throws on an out-of-range division.
 */
#include "dng/dng_hue_sat_map.h"

#include "dng/dng_exception.h"

void dng_hue_sat_map::SetDivisions(uint32 hueDivisions, uint32 satDivisions, uint32 valDivisions) {
  // Zero value divisions mean a two-dimensional table, stored as a single value slice.
  if (valDivisions == 0) valDivisions = 1;
  if (hueDivisions == 0 || satDivisions == 0) {
    fHue = fSat = fVal = 0;
    fDeltas.clear();
    return;
  }
  const uint64 count = static_cast<uint64>(hueDivisions) * satDivisions * valDivisions;
  // Entries are capped at 2^24, so 256×256×256 is allowed and one more hue division throws; the
  // 64-bit product cannot wrap before the check.
  if (count > (1u << 24)) ThrowOverflow("Overflow computing hue/saturation map size");
  fHue = hueDivisions;
  fSat = satDivisions;
  fVal = valDivisions;
  fDeltas.assign(static_cast<size_t>(count), HSBModify());
}

size_t dng_hue_sat_map::Index(uint32 hueDiv, uint32 satDiv, uint32 valDiv) const {
  if (hueDiv >= fHue || satDiv >= fSat || valDiv >= fVal) ThrowBadFormat("Hue/saturation map index out of range");
  // Value slices are outermost, then hue, with saturation varying fastest: with 6 saturation
  // divisions, hue 2 and saturation 3 in slice 0 give index 15.
  return (static_cast<size_t>(valDiv) * fHue + hueDiv) * fSat + satDiv;
}

void dng_hue_sat_map::SetDeltaKnownWriteable(uint32 hueDiv, uint32 satDiv, uint32 valDiv, const HSBModify& modify) {
  fDeltas[Index(hueDiv, satDiv, valDiv)] = modify;
}

dng_hue_sat_map::HSBModify dng_hue_sat_map::GetDelta(uint32 hueDiv, uint32 satDiv, uint32 valDiv) const {
  return fDeltas[Index(hueDiv, satDiv, valDiv)];
}

bool dng_hue_sat_map::operator==(const dng_hue_sat_map& o) const {
  // Equal division counts imply equal vector lengths, so the loop covers both maps fully,
  // comparing each delta exactly with no tolerance.
  if (fHue != o.fHue || fSat != o.fSat || fVal != o.fVal) return false;
  for (size_t i = 0; i < fDeltas.size(); ++i) {
    const HSBModify &a = fDeltas[i], &b = o.fDeltas[i];
    if (a.fHueShift != b.fHueShift || a.fSatScale != b.fSatScale || a.fValScale != b.fValScale) return false;
  }
  return true;
}
