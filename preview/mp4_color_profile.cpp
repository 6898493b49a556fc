/*
 * Reads a colr box payload into mp4_color_profile after a reset: "nclx" fills the three code
 * points through size2 and the range flag, "rICC" or "prof" copies the bytes after the type, and
 * any other type keeps the defaults.
 */
#include "mp4_color_profile.h"

#include <cstring>

#include "heif_atoms.h"

namespace {

constexpr uint32_t kMinPayload = 7;
constexpr uint32_t kNclxBytes = 11;  // kind, three codes, range byte
constexpr uint32_t kIccStart = 4;

}  // namespace

void mp4_color_profile::parsefrom(const uint8_t* payload, uint32_t length) {
  *this = mp4_color_profile();
  if (!payload || length < kMinPayload) return;
  if (std::memcmp(payload, "nclx", 4) == 0) {
    if (length < kNclxBytes) return;
    profileKind = 1;
    colourPrimaries = size2(payload + 4);
    transferCharacteristics = size2(payload + 6);
    matrixCoefficients = size2(payload + 8);
    // Only the top bit of byte 10 is the full-range flag; its other bits are ignored.
    fullRange = (payload[10] & 0x80) != 0;
  } else if (std::memcmp(payload, "rICC", 4) == 0 || std::memcmp(payload, "prof", 4) == 0) {
    profileKind = 2;
    iccBytes.assign(payload + kIccStart, payload + length);
  }
}
