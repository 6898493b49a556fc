#include "sensa/sensa.h"
#include "twindle/byte_order.h"

// The CMP1 box of a CR3 raw track: the CRX image header that tells the frame
// decoder the frame and tile sizes, bit depth, plane layout and coding.

namespace {

constexpr int kMinHeaderBytes = 32;
// The median bit depth sits in the extended header at byte 84.
constexpr int kExtendedHeaderBytes = 85;
// rawWidth and rawHeight are 16-bit.
constexpr int32_t kMaxFrameSide = 65535;

bool even(int32_t v) {
  return (v & 1) == 0;
}

bool acceptable(const crx_data_header_t& h) {
  if (h.headerVersion != 0x100 && h.headerVersion != 0x200) return false;
  if (h.frameHeaderSize <= 0) return false;
  const bool depthFitsCoding = ((h.codingType == 0 || h.codingType == 3) && h.bitsPerSample <= 14) ||
                               (h.codingType == 1 && h.bitsPerSample <= 15);
  if (!depthFitsCoding) return false;
  if (h.medianBitDepth < 1 || h.medianBitDepth > 16) return false;
  // Sizes must be positive (a negative pair would pass the tile <= frame
  // test) and fit the 16-bit geometry fields.
  if (h.frameWidth <= 0 || h.frameHeight <= 0 || h.frameWidth > kMaxFrameSide || h.frameHeight > kMaxFrameSide)
    return false;
  if (h.tileWidthPixels <= 0 || h.tileHeightPixels <= 0) return false;
  const bool tileFits = h.tileWidthPixels <= h.frameWidth && h.tileHeightPixels <= h.frameHeight;
  if (h.planeCount == 4)
    return tileFits && h.bitsPerSample != 8 && even(h.frameWidth) && even(h.frameHeight) && even(h.tileWidthPixels) &&
           even(h.tileHeightPixels) && h.cfaCode <= 3 && h.waveletLevels <= 3;
  if (h.planeCount == 1)
    return h.waveletLevels <= 3 && tileFits && h.bitsPerSample == 8 && h.codingType == 0 && h.cfaCode == 0;
  return false;
}

}  // namespace

int Sensa::crxParseImageHeader(const unsigned char* bytes, int trackIndex, int length) {
  if (!bytes || length < kMinHeaderBytes || trackIndex < 0 || trackIndex >= SENSA_MAX_CRX_TRACKS) return -1;
  crx_data_header_t& h = crxTracks[trackIndex];
  h.headerVersion = bytes[4] << 8 | bytes[5];
  h.frameWidth = int32_t(twindle::loadBe32(bytes + 8));
  h.frameHeight = int32_t(twindle::loadBe32(bytes + 12));
  h.tileWidthPixels = int32_t(twindle::loadBe32(bytes + 16));
  h.tileHeightPixels = int32_t(twindle::loadBe32(bytes + 20));
  h.bitsPerSample = bytes[24];
  h.medianBitDepth = h.bitsPerSample;
  h.planeCount = bytes[25] >> 4;
  h.cfaCode = bytes[25] & 15;
  h.codingType = bytes[26] >> 4;
  h.waveletLevels = bytes[26] & 15;
  h.tiledHorizontally = (bytes[27] >> 7) & 1;
  h.tiledVertically = (bytes[27] >> 6) & 1;
  h.frameHeaderSize = int32_t(twindle::loadBe32(bytes + 28));
  if (h.planeCount == 4 && length >= kExtendedHeaderBytes && (bytes[32] & 0x80) && (bytes[56] & 0x40))
    h.medianBitDepth = bytes[84];
  return acceptable(h) ? 0 : -1;
}
