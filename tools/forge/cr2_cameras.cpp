#include "cr2_cameras.h"

namespace forge {

namespace {

// The Dual Pixel CR2 body: 6880 x 4544 raw, picture from column 136 and row 42.
constexpr ForgeBodyGeometry k5DMarkIVGeometry{6880, 4544, 136, 42};

const Cr2Camera kCameras[] = {
    {"EOS 5D Mark IV", 0x80000349, k5DMarkIVGeometry},
};

}  // namespace

const Cr2Camera* findCr2Camera(const std::string& name) {
  for (const Cr2Camera& camera : kCameras) {
    if (name == camera.name) return &camera;
  }
  return nullptr;
}

Cr2Camera unknownCr2Camera() {
  return {"", 0, k5DMarkIVGeometry};
}

}  // namespace forge
