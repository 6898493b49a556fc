/*
 * Holds the fixed table of CR3 bodies and looks entries up by exact model name; the table's order
 * is also the order in which the names appear in usage text.
 */
#include "cr3_cameras.h"

namespace forge {

namespace {

// Visible areas start where the bodies' active areas do; ColorData versions
// are those of the sub-versions these bodies write (11 with 65/66, 12).
const Cr3Camera kCameras[] = {
    {"EOS R5 Mark II", 0x80000495, {8480, 5650, 258, 162}, "CanonCR3_001/00.11.00/00.00.00", 12, 69},
    {"EOS R5", 0x80000421, {8352, 5586, 128, 96}, "CanonCR3_001/00.10.00/00.00.00", 11, 65},
    {"EOS R5 C", 0x80000468, {8352, 5586, 128, 96}, "CanonCR3_001/00.10.00/00.00.00", 11, 65},
    {"EOS R6 Mark III", 0x80000496, {7144, 4760, 162, 98}, "CanonCR3_001/00.11.00/00.00.00", 12, 69},
    {"EOS R6 Mark II", 0x80000481, {6188, 4120, 154, 96}, "CanonCR3_001/00.11.00/00.00.00", 11, 66},
    {"EOS R7", 0x80000464, {7128, 4732, 144, 72}, "CanonCR3_001/00.11.00/00.00.00", 11, 66},
    {"EOS R8", 0x80000487, {6188, 4120, 154, 96}, "CanonCR3_001/00.11.00/00.00.00", 11, 66},
    {"EOS R10", 0x80000465, {6192, 4060, 144, 40}, "CanonCR3_001/00.11.00/00.00.00", 11, 66},
    {"EOS R", 0x80000424, {6888, 4546, 156, 58}, "CanonCR3_001/00.09.00/00.00.00", 10, 9},
};

}  // namespace

// A linear scan with exact, case-sensitive comparison, so "EOS R" matches only its own entry and
// never "EOS R5". The returned pointer points into the static table and stays valid for the whole
// program.
const Cr3Camera* findCr3Camera(const std::string& name) {
  for (const Cr3Camera& camera : kCameras)
    if (name == camera.name) return &camera;
  return nullptr;
}

std::string cr3CameraNames() {
  // Joins the names with ", " and leaves no trailing separator.
  std::string names;
  for (const Cr3Camera& camera : kCameras) {
    if (!names.empty()) names += ", ";
    names += camera.name;
  }
  return names;
}

}  // namespace forge
