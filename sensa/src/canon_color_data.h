#pragma once

#include <cstdint>

class Sensa;

// Canon white-balance index (ShotInfo word 7) → light-source index of
// wbCoeffs (EXIF LightSource numbering extended by the library).
extern const int Canon_wbi2std[24];

// Reads a ColorData record that starts at the stream position and is `words`
// 16-bit words long into the maker-note, white-balance and level fields.
void readCanonColorData(Sensa& lib, unsigned words);
