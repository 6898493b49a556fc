// Identification: recognises the container, parses it, normalises the maker
// and model, applies the Canon geometry and checks that the result is a
// usable raw frame.

#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "canon_sensor_table.h"
#include "decoders/ljpeg.h"
#include "file_admission.h"
#include "sensa/sensa.h"
#include "twindle/byte_order.h"

namespace {

constexpr unsigned kCanonMakerIndex = 8;
constexpr unsigned kUnknownFilters = 0xFFFFFFFFu;
constexpr unsigned kDefaultBayer = 0x94949494u;

void trimTrailingBlanks(char* text) {
  size_t length = std::strlen(text);
  while (length > 0 && text[length - 1] == ' ') text[--length] = '\0';
}

// Gives the second green of each Bayer row pair its own index 3: in a row
// holding green (1) and blue (2), the green becomes 3.
unsigned separateSecondGreen(unsigned filters) {
  unsigned result = filters;
  for (int row = 0; row < 8; ++row) {
    const int shift0 = row * 4, shift1 = row * 4 + 2;
    const unsigned cell0 = (filters >> shift0) & 3, cell1 = (filters >> shift1) & 3;
    if (cell0 == 1 && cell1 == 2) result |= 3u << shift0;
    if (cell1 == 1 && cell0 == 2) result |= 3u << shift1;
  }
  return result;
}

bool containsBytes(const unsigned char* data, size_t size, const char* needle) {
  const size_t length = std::strlen(needle);
  for (size_t i = 0; i + length <= size; ++i)
    if (std::memcmp(data + i, needle, length) == 0) return true;
  return false;
}

bool containsIgnoringCase(const char* text, const char* needle) {
  const size_t length = std::strlen(needle);
  for (const char* p = text; *p; ++p)
    if (strncasecmp(p, needle, length) == 0) return true;
  return false;
}

bool plausibleMultipliers(const float* multipliers) {
  float smallest = multipliers[0], largest = multipliers[0];
  for (int c = 0; c < 4; ++c) {
    if (!(multipliers[c] > 0.001f)) return false;
    smallest = std::min(smallest, multipliers[c]);
    largest = std::max(largest, multipliers[c]);
  }
  return largest / smallest <= 100.0f;
}

// Whether the first `size` bytes of a file, all it holds, begin a CR2 (a TIFF
// header) or a CR3 (a file-type box of brand "crx "), as far as they go.
bool startsLikeCanonRaw(const unsigned char* head, size_t size) {
  if (size >= 4 && (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0)) return true;
  static const char kCr3Brand[] = "ftypcrx ";
  return size >= 8 && std::memcmp(head + 4, kCr3Brand, std::min<size_t>(size - 4, 8)) == 0;
}

int normaliseDegrees(int flip) {
  if (std::abs(flip) < 90) return flip;
  int degrees = flip % 360;
  if (degrees < 0) degrees += 360;
  switch (degrees) {
    case 90:
      return 6;
    case 180:
      return 3;
    case 270:
      return 5;
    default:
      return 0;
  }
}

}  // namespace

void Sensa::identify() {
  // Reset what a previous file or a failed parse may have left.
  flip = -1;
  filters = kUnknownFilters;
  rotatedWidth = rotatedLayout = 0;
  std::memset(make, 0, sizeof(make));
  std::memset(model, 0, sizeof(model));
  std::memset(software, 0, sizeof(software));
  std::memset(normalizedMake, 0, sizeof(normalizedMake));
  std::memset(normalizedModel, 0, sizeof(normalizedModel));
  std::memset(colorDescription, 0, sizeof(colorDescription));
  container = Sensa_container::Unknown;
  firstTiffBase = -1;
  tiffIfdCount = 0;
  std::memset(tiffIfds, 0, sizeof(tiffIfds));
  std::memset(cblack, 0, sizeof(cblack));
  black = 0;
  maximum = 0;
  pixelAspect = 1.0;
  rawCount = 1;
  colors = 3;
  const float asShotDefault[4] = {0, 1, 0, 0}, daylightDefault[4] = {1, 1, 1, 0};
  std::memcpy(asShotMultipliers, asShotDefault, sizeof(asShotMultipliers));
  std::memcpy(daylightMultipliers, daylightDefault, sizeof(daylightMultipliers));
  canonRotationSetting = 1;
  canonAsShotTemperature = 5200;
  makernoteWalks = 0;
  for (int i = 0; i < 0x10000; ++i) curve[i] = uint16_t(i);
  tiffSampleFormat = tiffTileWidth = tiffTileLength = 0;
  thumbKind = 4;  // JPEG bytes, unless a container says otherwise

  // Header.
  unsigned char head[64] = {};
  inputStream->seek(0, 0);
  const int headBytes = inputStream->read(head, 1, sizeof(head));
  if (headBytes < int(sizeof(head))) {
    // Too short for any raw file: one that begins like ours was cut short.
    openFaults.shortHeader = true;
    if (startsLikeCanonRaw(head, size_t(std::max(headBytes, 0)))) openFaults.truncated = true;
    throw SENSA_EXCEPTION_IO_CORRUPT;
  }
  const short order = short(head[0] << 8 | head[1]);
  byteOrder = order;
  const int64_t fileSize = inputStream->size();
  const bool cr3Signature = hasCr3Signature(head);
  if (!sizeAdmitted(fileSize, head, rawOptions)) throw SENSA_EXCEPTION_TOOBIG;

  // Container.
  bool recognised = false;
  const bool otherMakerMarks = containsBytes(head, 32, "MMMM") || containsBytes(head, 32, "IIII");
  if (otherMakerMarks) {
    // Another maker's format: not read here.
  } else if (order == twindle::kLittleEndianMark || order == twindle::kBigEndianMark) {
    if (std::memcmp(head + 6, "HEAPCCDR", 8) != 0) {  // the old Canon CIFF format is not read here
      recognised = true;
      container = Sensa_container::Tiff;
      if (parse_tiff(0)) apply_tiff();
    }
  } else if (cr3Signature) {
    recognised = true;
    container = Sensa_container::Cr3;
    std::strcpy(make, "Canon");
    short depth = -1, trackIndex = -1, handlerType = 0;
    char path[130] = {};
    const int result = parseCR3(0, uint64_t(fileSize), depth, path, trackIndex, handlerType, uint64_t(fileSize));
    // A seventeenth trak leaves the index one past the table.
    crxTrackCount = std::min<int16_t>(trackIndex, SENSA_MAX_CRX_TRACKS - 1);
    if ((result == SENSA_CR3_WALK_OK || result == SENSA_CR3_WALK_TOO_DEEP) && trackIndex >= 0) selectCRXTrack();
  }
  if (!recognised) rawCount = 0;

  // Maker and model.
  if (containsIgnoringCase(make, "Canon")) {
    makerIndex = kCanonMakerIndex;
    std::strcpy(make, "Canon");
  }
  trimTrailingBlanks(make);
  trimTrailingBlanks(model);
  const size_t makeLength = std::strlen(make);
  if (makeLength && strncasecmp(model, make, makeLength) == 0 && model[makeLength] == ' ')
    std::memmove(model, model + makeLength + 1, std::strlen(model + makeLength + 1) + 1);
  std::memcpy(normalizedMake, make, sizeof(make));
  std::memcpy(normalizedModel, model, sizeof(model));

  if (rawCount) {
    if (!height) height = rawHeight;
    if (!width) width = rawWidth;
    if (makerIndex == kCanonMakerIndex) identify_finetune_canon();

    // Validation.
    if (!rawDecoder || height < 22 || width < 22 || tiffBps > 16 || pixelAspect < 0.1 || pixelAspect > 10 ||
        leftMargin >= rawWidth || topMargin >= rawHeight)
      rawCount = 0;
    if (!plausibleMultipliers(asShotMultipliers)) std::memset(asShotMultipliers, 0, sizeof(asShotMultipliers));
    if (filters == kUnknownFilters) filters = kDefaultBayer;
    if (!colorDescription[0] && colors == 3) std::strcpy(colorDescription, "RGBG");
    if (colors == 3 && filters > 999) filters = separateSecondGreen(filters);
    if (thumbOffset > 0 && !thumbWidth) {
      inputStream->seek(thumbOffset, 0);
      jhead header;
      if (ljpeg_start(&header, 1)) {
        thumbWidth = uint16_t(header.jpegWide);
        thumbHeight = uint16_t(header.jpegHigh);
      }
    }
    adobe_coeff(makerIndex, normalizedModel, 0);
    if (!maximum) {
      const int bits = tiffBps > 0 ? tiffBps : 12;
      maximum = bits >= 16 ? 0xFFFF : (1u << bits) - 1;
    }
  }

  if (flip == -1) flip = tiffFlip;
  flip = normaliseDegrees(flip);
  rawBitsPerSample = unsigned(std::max(tiffBps, 0));

  if (progressCallback && progressCallback(progressCallbackData, 2, 1, 2)) throw SENSA_EXCEPTION_CANCELLED_BY_CALLBACK;
}

// Canon geometry, levels and orientation.
void Sensa::identify_finetune_canon() {
  const bool reducedSize = tiffBps == 15;
  if (!dngVersion && !reducedSize) {
    if (!rawDecoder) rawDecoder = &Sensa::lossless_jpeg_load_raw;

    const canon_sensor_row_t* row = findCanonSensorRow(rawWidth, rawHeight);
    const bool rowGeometry = row && row->geometryKnown;
    if (rowGeometry) {
      leftMargin = row->leftMargin;
      topMargin = row->topMargin;
      width = uint16_t(rawWidth - row->leftMargin - row->rightBorder);
      height = uint16_t(rawHeight - row->topMargin - row->bottomBorder);
      maskAreas[0][1] = row->mask[0];
      maskAreas[0][3] = -int(row->mask[1]);
      maskAreas[1][1] = row->mask[2];
      maskAreas[1][3] = -int(row->mask[3]);
      if (row->pattern) filters = row->pattern * 0x01010101u;
    }
    if ((canonModelId | 0x20000) == 0x2720000) {
      topMargin = 16;
      leftMargin = 8;
    }
    if (!rowGeometry && canonMeanBlack) {
      for (int c = 0; c < 4; ++c) cblack[c] = unsigned(canonChannelBlack[c]);
      cblack[4] = cblack[5] = 0;
      black = 0;
      // An empty rectangle: the maker note's blacks stand, unpack measures none.
      maskAreas[0][1] = 2;
      maskAreas[0][3] = 1;
      if (canonSensorWidth == rawWidth && canonSensorHeight == rawHeight) {
        // The sensor area's borders are inclusive; the visible area starts on even rows and columns.
        const int left = (canonSensorArea.left + 1) & ~1;
        const int top = (canonSensorArea.top + 1) & ~1;
        const int areaWidth = canonSensorArea.right - left;
        const int areaHeight = canonSensorArea.bottom - top;
        const bool fits = canonSensorArea.left >= 0 && canonSensorArea.top >= 0 && areaWidth > 0 && areaHeight > 0 &&
                          left + areaWidth <= rawWidth && top + areaHeight <= rawHeight;
        if (fits) {
          leftMargin = uint16_t(left);
          topMargin = uint16_t(top);
          width = uint16_t(areaWidth);
          height = uint16_t(areaHeight);
        }
      }
    }
  }

  const bool useMakernoteOrientation = (tiffFlip == 0 || canonModelId == 0x80000190) && canonOrientation != 0 &&
                                       !(rawOptions & SENSA_RAWOPTION_NO_MAKERNOTE_ORIENTATION) &&
                                       (!(rawOptions & SENSA_RAWOPTION_CANON_ROTATION_SETTING) || canonRotationSetting);
  if (useMakernoteOrientation) tiffFlip = canonOrientation;
  // Reduced-size (sRAW/mRAW) frames keep their own decoder, so that callers can tell them apart.
  if (reducedSize) rawDecoder = &Sensa::canon_sraw_load_raw;
}
