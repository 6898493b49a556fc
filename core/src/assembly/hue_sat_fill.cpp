/*
 * Copies a flat array of hue-shift, saturation-scale and value-scale triples into a DNG
 * hue/saturation map, after checking the array's length against the divisions.
 */
#include "assembly/hue_sat_fill.h"

bool fillMap(dng_hue_sat_map& map, int hue, int sat, int val, const double* data, size_t n) {
  if (hue <= 0 || sat <= 0 || val <= 0 || !data) return false;
  // The division test rejects counts whose product would wrap in size_t; for example, 2 x 3 x 4
  // divisions need n = 72.
  if (n / 3 / size_t(hue) / size_t(sat) != size_t(val) || n != size_t(hue) * size_t(sat) * size_t(val) * 3)
    return false;
  map.SetDivisions(uint32(hue), uint32(sat), uint32(val));
  for (int v = 0; v < val; ++v)
    for (int h = 0; h < hue; ++h)
      for (int s = 0; s < sat; ++s) {
        dng_hue_sat_map::HSBModify modify;
        modify.fHueShift = float(data[0]);
        modify.fSatScale = float(data[1]);
        modify.fValScale = float(data[2]);
        map.SetDeltaKnownWriteable(uint32(h), uint32(s), uint32(v), modify);
        data += 3;
      }
  return true;
}
