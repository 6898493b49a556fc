// Bodies the CR3 forge knows by name: model number, full raw geometry with the
// visible area's offsets, the CNCV version string of their lossless files and
// the ColorData version their maker notes carry.
#pragma once

#include <cstdint>
#include <string>

#include "forge_shot.h"

namespace forge {

struct Cr3Camera {
  const char* name;  // without the maker, as in "EOS R5"
  uint32_t canonModelId;
  ForgeBodyGeometry geometry;
  const char* compressorVersion;  // CNCV of a lossless (header version 0x100) file
  int colorDataVersion;
  uint16_t colorDataSubVersion;
};

// Null when the name is not known.
const Cr3Camera* findCr3Camera(const std::string& name);

// The names the table knows, for usage texts.
std::string cr3CameraNames();

}  // namespace forge
