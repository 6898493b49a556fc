#pragma once
// Bodies the CR2 forge knows by name: model number and full raw geometry.

#include <cstdint>
#include <string>

#include "forge_shot.h"

namespace forge {

struct Cr2Camera {
  const char* name;  // without the maker, as in "EOS 5D Mark IV"
  uint32_t canonModelId;
  ForgeBodyGeometry geometry;
};

// Null when the name is not known.
const Cr2Camera* findCr2Camera(const std::string& name);

// The body used for names the table does not know: the EOS 5D Mark IV's geometry
// without a model number.
Cr2Camera unknownCr2Camera();

}  // namespace forge
