/*
 * Looks a tag up in the captured table and renders its first value as text according to its TIFF
 * field type: integer types, rational and floating types, or ASCII.
 */
#include "exif/exif_entry.h"

#include <cstdio>

std::string exifEntryText(const EXIF_Table& table, int tag) {
  const auto it = table.find(tag);
  if (it == table.end()) return std::string();
  const EXIF_Entry& entry = it->second;
  switch (entry.type) {
    case 1:
    case 3:
    case 4:
    case 6:
    case 8:
    case 9:
      return entry.ints.empty() ? std::string() : std::to_string(entry.ints.front());
    case 5:
    case 10:
    case 11:
    case 12: {
      if (entry.reals.empty()) return std::string();
      char text[32];
      std::snprintf(text, sizeof text, "%g", entry.reals.front());
      return text;
    }
    case 2:
      return entry.text;
    default:
      // Type 7 and unknown types give "--", so stored bytes are never printed.
      return "--";
  }
}
