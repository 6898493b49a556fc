#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// One EXIF entry as the raw library reported it while parsing a file.
struct EXIF_Entry {
  int tag = 0;    // low 20 bits of the reported tag
  int type = 0;   // TIFF field type 1..12 (a text UserComment becomes 2)
  int count = 0;  // value count as in the file
  std::vector<int> ints;
  std::vector<double> reals;
  std::vector<uint8_t> bytes;
  std::string text;  // UTF-8; ASCII values are read as Latin-1
};

// The captured entries by tag; a later entry of a tag replaces an earlier one.
using EXIF_Table = std::unordered_map<int, EXIF_Entry>;

// Text form of a captured entry: the first integer or real, the ASCII text,
// "--" for a type without values, empty when the tag was not captured.
std::string exifEntryText(const EXIF_Table& table, int tag);
