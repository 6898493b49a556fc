#pragma once

#include <cstdint>

class Sensa;

// Canon white-balance index (ShotInfo word 7) → light-source index of
// wbCoeffs (EXIF LightSource numbering extended by the library).
extern const int Canon_wbi2std[24];

// Where the parts of a ColorData record (maker-note tag 0x4001) sit, as byte
// offsets from its start; -1 where the layout has no such part.
struct canon_color_data_layout_t {
  int asShot;
  int presets;
  int flashGap;       // bytes skipped between white Fluorescent and Flash
  int otherAfterPresets;  // bytes from the end of Flash to wbCoeffs[255], -1 for none
  int temperatureTable;
  int black;
  int white;
  int secondBlack;
};

// Version code of a ColorData record of the given length in 16-bit words;
// 0 for a length no known layout has.
int canonColorDataVersion(unsigned words);

// Layout of the modern versions 7 to 12 for a sub-version; false for other
// versions, whose values are left untouched.
bool canonColorDataLayout(int version, int subVersion, canon_color_data_layout_t* layout);

// Reads a ColorData record that starts at the stream position and is `words`
// 16-bit words long into the maker-note, white-balance and level fields.
void readCanonColorData(Sensa& lib, unsigned words);
