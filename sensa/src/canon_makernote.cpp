// Canon maker notes: a plain IFD (inside the EXIF IFD of CR2 files, in the
// CMT3 box and the timed-metadata records of CR3 files).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "canon_color_data.h"
#include "ifd_walker.h"
#include "sensa/sensa.h"
#include "tiff_entry.h"
#include "twindle/tiff_tags.h"

namespace {

// Entry limit handed to walkIfd for each maker-note IFD.
constexpr unsigned kMaxMakernoteEntries = 1000;
// makernoteWalks counts every call to parse_makernote, including those for other makes. Once it
// passes this count, further calls return at once, which bounds nested or repeated maker notes.
constexpr int kMaxMakernoteWalks = 1025;
// CameraInfo entries with this count or more are skipped, which bounds the allocation.
constexpr unsigned kMaxCameraInfoCount = 256000;
// ColorData shorter than this many words is ignored.
constexpr unsigned kMinColorDataWords = 501;

// Reads up to `wanted` 16-bit words of an entry into `out`; words the entry
// does not have are zero.
void readWords(Sensa& lib, unsigned type, unsigned count, uint16_t* out, unsigned wanted) {
  // Words past the entry's size come back as zero, so callers can index fixed arrays whatever the
  // count. For example, a 20-word entry read for 28 words gives words 20 to 27 as 0.
  const uint64_t available = tiffEntryBytes(type, count) / 2;
  for (unsigned i = 0; i < wanted; ++i) out[i] = i < available ? lib.get2() : 0;
}

void readLongs(Sensa& lib, unsigned type, unsigned count, uint32_t* out, unsigned wanted) {
  const uint64_t available = tiffEntryBytes(type, count) / 4;
  for (unsigned i = 0; i < wanted; ++i) out[i] = i < available ? lib.get4() : 0;
}

// Four words stored R, G, G2, B into the object's R, G, B, G2 order.
template <typename T>
void storeRggb(const uint16_t* words, T* out) {
  out[0] = T(words[0]);
  out[1] = T(words[1]);
  out[2] = T(words[3]);
  out[3] = T(words[2]);
}

// Turns the AspectInfo code into a width-to-height ratio times 1000, for example 1333 for code 2
// or 0x102. An unknown code gives 1.
uint16_t aspectCode(unsigned value) {
  switch (value) {
    case 0:
      return 1500;
    case 1:
      return 1000;
    case 2:
    case 0x102:
      return 1333;
    case 7:
      return 1777;
    case 8:
      return 1250;
    default:
      return 1;
  }
}

struct LensPrefix {
  const char* prefix;
  int mount;   // 1 EF, 2 EF-M, 3 RF
  int format;  // 1 full frame, 2 APS-C
};

const LensPrefix kLensPrefixes[] = {
    {"EF-S", 1, 2}, {"EF-M", 2, 2}, {"CN-E", 1, 1}, {"TS-E", 1, 1}, {"MP-E", 1, 1}, {"RF-S", 3, 2},
};

// Canon writes some lens names without the blank after the mount prefix
// ("EF-S18-55mm"); insert it and note the mount and format.
void normaliseLensModel(char* text, size_t size, Sensa::sensa_canon_extras_t& extras) {
  // Only the first matching prefix counts; mount and format are set even when no blank is added.
  for (const LensPrefix& lens : kLensPrefixes) {
    const size_t prefixLength = std::strlen(lens.prefix);
    if (std::strncmp(text, lens.prefix, prefixLength) != 0) continue;
    extras.lensMount = lens.mount;
    extras.lensFormat = lens.format;
    const size_t length = std::strlen(text);
    // The blank is added only when the text lacks one and the buffer has room for one more
    // character. For example, "EF-S18-55mm" becomes "EF-S 18-55mm". The memmove also shifts the
    // terminator.
    if (text[prefixLength] != ' ' && text[prefixLength] != '\0' && length + 1 < size) {
      std::memmove(text + prefixLength + 1, text + prefixLength, length - prefixLength + 1);
      text[prefixLength] = ' ';
    }
    return;
  }
}

// Restores byteOrder when parse_makernote returns, because a maker note's own TIFF header switches
// it while the enclosing structure is still read in its own order.
class ByteOrderGuard {
 public:
  explicit ByteOrderGuard(Sensa& lib) : lib_(lib), order_(lib.byteOrder) {}
  ~ByteOrderGuard() { lib_.byteOrder = order_; }
  ByteOrderGuard(const ByteOrderGuard&) = delete;
  ByteOrderGuard& operator=(const ByteOrderGuard&) = delete;

 private:
  Sensa& lib_;
  short order_;
};

bool isByteOrderMark(const unsigned char* bytes) {
  return (bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M');
}

}  // namespace

void Sensa::parse_makernote(int64_t base, int uptag) {
  // The counter goes up before the make check, so calls for non-Canon files count too.
  if (++makernoteWalks > kMaxMakernoteWalks) return;
  if (std::strncmp(make, "Canon", 5) != 0) return;
  ByteOrderGuard restoreOrder(*this);

  // The maker note is a plain IFD; CR3 files hand it over with its TIFF
  // header in front, optionally preceded by the "CMT3" box type.
  const int64_t start = inputStream->tell();
  unsigned char head[12] = {};
  inputStream->read(head, 1, sizeof(head));
  int64_t tiffHeader = -1;
  // There are three cases. "CMT3" followed by a byte-order mark puts the TIFF header four bytes
  // in. A mark with magic 42 in either order puts it at the position. Anything else is taken as a
  // bare IFD at the position.
  if (std::memcmp(head, "CMT3", 4) == 0 && isByteOrderMark(head + 4))
    tiffHeader = start + 4;
  else if (isByteOrderMark(head) && ((head[2] == 42 && head[3] == 0) || (head[2] == 0 && head[3] == 42)))
    tiffHeader = start;
  if (tiffHeader >= 0) {
    inputStream->seek(tiffHeader, 0);
    unsigned char mark[2] = {};
    inputStream->read(mark, 1, 2);
    // byteOrder takes the header's own order before get2 and get4 read the magic and the IFD
    // offset.
    byteOrder = short(mark[0] << 8 | mark[1]);
    get2();  // 42
    // The IFD offset counts from the TIFF header.
    inputStream->seek(tiffHeader + get4(), 0);
  } else {
    inputStream->seek(start, 0);
  }

  // CameraInfo is only understood once the model number is known.
  unsigned char* cameraInfo = nullptr;
  // CameraInfo is kept until ModelId arrives and is then processed once and freed. If it comes
  // after ModelId, or ModelId never comes, it is only freed at the end.
  unsigned cameraInfoLength = 0, cameraInfoType = 0;

  // The callback hears of every entry, also of one whose values run past the
  // end of the file; such values are not read here.
  const ifd_report_t report{makernoteCallback, makernoteCallbackData, unsigned(uptag) << 16, true};
  walkIfd(*this, base, kMaxMakernoteEntries, report, [&](unsigned tag, unsigned type, unsigned count) {
    if (tag == twindle::canon_tag::CameraInfo) {
      if (count < kMaxCameraInfoCount) {
        // Type 4 counts four bytes per value; every other type is counted as one byte per value.
        const unsigned bytes = type == 4 ? count * 4 : count;
        free(cameraInfo);
        // A later CameraInfo replaces the earlier copy. The buffer is zeroed, at least 16 bytes
        // plus one, so a short read leaves zeros in the rest.
        cameraInfo = static_cast<unsigned char*>(calloc(std::max(bytes, 16u) + 1, 1));
        inputStream->read(cameraInfo, 1, bytes);
        cameraInfoLength = bytes;
        cameraInfoType = type;
      }
    } else if (tag == twindle::canon_tag::ModelId) {
      const unsigned modelId = get4();
      setCanonBodyFeatures(modelId);
      if (cameraInfo) {
        processCanonCameraInfo(modelId, cameraInfo, cameraInfoLength, cameraInfoType);
        free(cameraInfo);
        cameraInfo = nullptr;
      }
    } else {
      parseCanonMakernotes(tag, type, count);
    }
  });
  free(cameraInfo);
}

void Sensa::setCanonBodyFeatures(unsigned modelId) {
  canonModelId = modelId;
}

void Sensa::processCanonCameraInfo(unsigned, unsigned char* info, unsigned length, unsigned type) {
  if (length < 16) return;
  // Older bodies keep the orientation at per-model offsets the library does
  // not record; recent ones are searched: after the word 0xBBBB, a 32-bit
  // 0x101 followed by the orientation byte.
  if (type != 7 || sget2(info) != 0xAAAA) return;
  unsigned position = 2;
  while (position + 2 <= length && sget2(info + position) != 0xBBBB) position += 2;
  // Steps by four from just after the 0xBBBB word, and needs five bytes for the long and the
  // setting byte. If no 0xBBBB is found, the scan starts past the end and finds nothing.
  for (position += 2; position + 5 <= length; position += 4) {
    const unsigned char setting = info[position + 4];
    if (sget4(info + position) == 0x101 && setting < 3) {
      canonRotationSetting = setting;
      // Settings 0, 1 and 2 give orientations 0, 6 and 5 by indexing the digit string.
      canonOrientation = int16_t("065"[setting] - '0');
      return;
    }
  }
}

void Sensa::parseCanonMakernotes(unsigned tag, unsigned type, unsigned count) {
  // valuePos lets cases seek to fixed byte offsets inside the value.
  const int64_t valuePos = inputStream->tell();
  const uint64_t bytes = tiffEntryBytes(type, count);
  switch (tag) {
    case twindle::canon_tag::CameraSettings: {  // camera settings
      uint16_t words[28];
      readWords(*this, type, count, words, 28);
      const int units = words[25];
      canonExtras.focalUnits = units;
      // Focal values are divided by the units word only when it exceeds 1; 0 or 1 leaves them as
      // stored.
      const float divisor = units > 1 ? float(units) : 1.0f;
      canonExtras.maxFocal = words[23] / divisor;
      canonExtras.minFocal = words[24] / divisor;
      // Each value is 2^(v/64) of the signed word; for example, 256 gives 2^4 = 16. A zero word
      // leaves the field unchanged.
      if (words[26]) canonExtras.maxAperture = float(std::pow(2.0, int16_t(words[26]) / 64.0));
      if (words[27]) canonExtras.minAperture = float(std::pow(2.0, int16_t(words[27]) / 64.0));
      break;
    }
    case twindle::canon_tag::FocalLength: {  // focal length
      uint16_t words[2];
      readWords(*this, type, count, words, 2);
      canonExtras.focalType = words[0];
      // Fills focalLength only when nothing set it before. It divides by the focalUnits that
      // CameraSettings stored earlier in the walk.
      if (focalLength == 0 && words[1]) {
        const int units = canonExtras.focalUnits;
        focalLength = units > 1 ? float(words[1]) / float(units) : float(words[1]);
      }
      break;
    }
    case twindle::canon_tag::ShotInfo: {  // shot info
      uint16_t words[23];
      readWords(*this, type, count, words, 23);
      const uint64_t available = bytes / 2;
      if ((isoSpeed == 0 || isoSpeed == 65535) && words[2])
        isoSpeed = std::round(100.0f * std::pow(2.0f, (int16_t(words[1]) + int16_t(words[2])) / 32.0f - 5.0f));
      // available keeps out words the entry lacks, since readWords fills them with zero.
      if (available > 7) canonWbIndex = int16_t(words[7]);
      if (available > 9) shotOrder = words[9];
      // The word is stored offset by 128; for example, 150 gives 22.
      if (words[12]) canonExtras.cameraTemperature = float(int(words[12]) - 128);
      canonExtras.exposureCompensation = int16_t(words[6]) / 32.0f;
      if (aperture == 0 && available > 21) aperture = float(std::pow(2.0, int16_t(words[21]) / 64.0));
      // 2^(−v/32), filled only when unset; for example, word 160 gives 2^−5 = 1/32.
      if (shutter == 0 && available > 22) shutter = float(std::pow(2.0, -int16_t(words[22]) / 32.0));
      break;
    }
    case twindle::canon_tag::Firmware:
      readTiffText(inputStream, canonFirmware, sizeof(canonFirmware), count);
      break;
    case twindle::canon_tag::FileNumber:
      shotOrder = getint(int(type));
      break;
    case twindle::canon_tag::OwnerName:
      readTiffText(inputStream, canonOwner, sizeof(canonOwner), count);
      break;
    case twindle::canon_tag::SerialNumber:
      std::snprintf(bodySerial, sizeof(bodySerial), "%u", get4());
      break;
    case twindle::canon_tag::FileInfo:  // file info: one value, the first time only
      // -1 marks the value as not yet read. The word sits at byte 122, so the entry needs 124
      // bytes.
      if (canonFileInfo == -1 && bytes >= 124) {
        inputStream->seek(valuePos + 122, 0);
        canonFileInfo = get2();
      }
      break;
    case twindle::canon_tag::LensModel: {  // lens model
      // The first lens model found wins; later entries are ignored.
      if (lensModel[0]) break;
      readTiffText(inputStream, lensModel, 64, count);
      normaliseLensModel(lensModel, sizeof(lensModel), canonExtras);
      break;
    }
    case twindle::canon_tag::AspectInfo: {  // aspect info
      uint32_t values[5];
      readLongs(*this, type, count, values, 5);
      // An entry shorter than five longs, 20 bytes, leaves the crop and aspect unchanged.
      if (bytes < 20) break;
      rawAspect = aspectCode(values[0]);
      insetCrops[0].width = uint16_t(values[1]);
      insetCrops[0].height = uint16_t(values[2]);
      insetCrops[0].left = uint16_t(values[3]);
      insetCrops[0].top = uint16_t(values[4]);
      break;
    }
    case twindle::canon_tag::WhiteBalanceTable: {  // white-balance table of older bodies: 48-byte records per
                                                   // white-balance index
      constexpr unsigned kRecordBytes = 48;
      // At most 24 records, the length of Canon_wbi2std. Each record's first three words are R, G
      // and B, and G is copied into the fourth slot.
      const unsigned records = unsigned(std::min<uint64_t>(bytes / kRecordBytes, 24));
      for (unsigned index = 0; index < records; ++index) {
        inputStream->seek(valuePos + int64_t(index) * kRecordBytes, 0);
        const unsigned r = get2(), g = get2(), b = get2();
        const int lightSource = Canon_wbi2std[index];
        // A zero table entry has no light source and is skipped. The as-shot values still match
        // canonWbIndex, which only ShotInfo read earlier can have set.
        if (lightSource) {
          int32_t* coeffs = wbCoeffs[lightSource];
          coeffs[0] = int32_t(r), coeffs[1] = int32_t(g), coeffs[2] = int32_t(b), coeffs[3] = int32_t(g);
        }
        if (int(index) == canonWbIndex) {
          asShotMultipliers[0] = float(r), asShotMultipliers[1] = float(g);
          asShotMultipliers[2] = float(b), asShotMultipliers[3] = float(g);
        }
      }
      break;
    }
    case twindle::canon_tag::ColorBalance: {  // colour balance: Auto, then the presets
      if (bytes < 7 * 8) break;
      // The seven records are Auto, Daylight, Shade, Cloudy, Tungsten, White Fluorescent and
      // Flash, each four words. The Auto record also becomes the as-shot multipliers.
      const int lightSources[] = {82, 1, 11, 10, 3, 14, 4};
      for (int lightSource : lightSources) {
        uint16_t words[4];
        for (uint16_t& word : words) word = get2();
        storeRggb(words, wbCoeffs[lightSource]);
      }
      for (int c = 0; c < 4; ++c) asShotMultipliers[c] = float(wbCoeffs[82][c]);
      break;
    }
    case twindle::canon_tag::ColorSpace: {
      const unsigned space = getint(int(type));
      // Only 1 and 2 are kept; any other value becomes 0xFF.
      canonColorSpace = space == 1 || space == 2 ? uint8_t(space) : 0xFF;
      break;
    }
    case twindle::canon_tag::SensorInfo: {  // sensor info
      uint16_t words[13];
      readWords(*this, type, count, words, 13);
      if (bytes < 26) break;
      // When CR2 frames are checked, a frame of this size sets the size all frames must share.
      canonSensorWidth = int16_t(words[1]);
      canonSensorHeight = int16_t(words[2]);
      canonSensorArea = {int16_t(words[6]), int16_t(words[5]), int16_t(words[8]), int16_t(words[7])};
      canonLeftMaskArea = {int16_t(words[10]), int16_t(words[9]), int16_t(words[12]), int16_t(words[11])};
      break;
    }
    case twindle::canon_tag::ColorData:
      // The record's length in words picks its layout version; for example, 1312 words gives
      // version 7.
      if (bytes / 2 >= kMinColorDataWords) readCanonColorData(*this, unsigned(bytes / 2));
      break;
    case twindle::canon_tag::AfMicroAdjustment: {  // AF micro-adjustment
      uint32_t values[4];
      readLongs(*this, type, count, values, 4);
      if (bytes < 16) break;
      canonExtras.afMicroAdjMode = int(values[1]);
      // The value is the signed word divided by the next word, skipped when that word is zero.
      if (values[3]) canonExtras.afMicroAdjValue = float(int32_t(values[2])) / float(values[3]);
      break;
    }
    case twindle::canon_tag::LightingOptimizer: {  // lighting optimiser
      uint32_t values[4];
      readLongs(*this, type, count, values, 4);
      if (bytes < 16) break;
      // autoLightingOptimizer is capped at 3 and highlightTonePriority is kept between 0 and 5. A
      // nonzero priority lowers exposureCalibration by that amount.
      canonExtras.autoLightingOptimizer = int(std::min<uint32_t>(values[2], 3));
      canonExtras.highlightTonePriority = std::clamp(int(values[3]), 0, 5);
      if (canonExtras.highlightTonePriority)
        canonExtras.exposureCalibration -= float(canonExtras.highlightTonePriority);
      break;
    }
    case twindle::canon_tag::MultiExposure: {  // multi-exposure
      uint32_t values[4];
      readLongs(*this, type, count, values, 4);
      canonMultiExposure[0] = int32_t(values[0]);
      if (values[0]) canonMultiExposure[1] = int32_t(values[1]);
      // A longer record also names the shots; both words must be set for a real multiple exposure.
      const bool shotsSet = count <= 3 || (values[2] && values[3]);
      if (canonMultiExposure[0] && canonMultiExposure[1] && shotsSet)
        for (float& multiplier : asShotMultipliers) multiplier = 1024.0f;
      break;
    }
    case twindle::canon_tag::Record4026:
      if (bytes >= 48) {
        // Reads the long at byte 44, so the entry needs 48 bytes.
        inputStream->seek(valuePos + 44, 0);
        canonExtras.record4026Value = get4();
      }
      break;
    default:
      break;
  }
}
