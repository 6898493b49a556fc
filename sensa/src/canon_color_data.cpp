#include "canon_color_data.h"

#include <algorithm>

#include "sensa/sensa.h"

const int Canon_wbi2std[24] = {82, 1, 10, 3,  2,  4,  83, 120, 11, 254, 96, 97,
                               98, 0, 66, 90, 91, 65, 92, 93,  99, 100, 0,  85};

namespace {

// Where the parts of a ColorData record (maker-note tag 0x4001) sit, as byte
// offsets from its start; -1 where the layout has no such part.
struct canon_color_data_layout_t {
  int asShot;
  int presets;
  int flashGap;           // bytes skipped between white Fluorescent and Flash
  int otherAfterPresets;  // bytes from the end of Flash to wbCoeffs[255], -1 for none
  int temperatureTable;
  int black;
  int white;
  int secondBlack;
};

constexpr int kDaylight = 1, kTungsten = 3, kFlash = 4, kCloudy = 10, kShade = 11, kWhiteFluorescent = 14;
constexpr int kAuto = 82, kMeasured = 110, kOther = 255;

struct VersionLengths {
  int version;
  unsigned words[9];
};

const VersionLengths kVersions[] = {
    {1, {582}},
    {2, {653}},
    {3, {796}},
    {4, {674, 692, 702, 1227, 1250, 1251, 1337, 1338, 1346}},
    {5, {5120}},
    {6, {1273, 1275}},
    {7, {1312, 1313, 1316, 1506}},
    {8, {1560, 1592, 1353, 1602}},
    {9, {1816, 1820, 1824}},
    {10, {1770, 2024, 3656}},
    {11, {3778, 3973}},
    {12, {1890, 4528}},
};

// Four words stored R, G, G2, B become the object's R, G, B, G2 order.
template <typename T>
void readRggb(Sensa& lib, T* out) {
  const unsigned r = lib.get2(), g = lib.get2(), g2 = lib.get2(), b = lib.get2();
  out[0] = T(r);
  out[1] = T(g);
  out[2] = T(b);
  out[3] = T(g2);
}

void skip(Sensa& lib, int bytes) {
  lib.inputStream->seek(bytes, 1);
}

// Version code of a ColorData record of the given length in 16-bit words; 0
// for a length no known layout has.
int canonColorDataVersion(unsigned words) {
  for (const VersionLengths& entry : kVersions)
    for (unsigned length : entry.words)
      if (length != 0 && length == words) return entry.version;
  return 0;
}

// Layout of the modern versions 7 to 12 for a sub-version; false for other
// versions, whose values are left untouched.
bool canonColorDataLayout(int version, int subVersion, canon_color_data_layout_t* layout) {
  canon_color_data_layout_t l{};
  l.flashGap = 12;
  l.otherAfterPresets = -1;
  l.secondBlack = -1;
  switch (version) {
    case 7:
      l.asShot = 0x7E;
      l.presets = 0x10A;
      l.temperatureTable = 0x20E;
      l.black = subVersion == 10 ? 0x458 : 0x614;
      l.white = l.black + 8;
      break;
    case 8:
      l.asShot = 0x7E;
      l.presets = 0x100;
      l.temperatureTable = 0x1AA;
      l.black = subVersion == 14 ? 0x3F0 : 0x5B0;
      l.white = l.black + 8;
      break;
    case 9:
      l = {0x8E, 0x110, 12, -1, 0x214, 0x630, 0x638, 0x292};
      break;
    case 10:
      l = {0xAA, 0x12C, 12, -1, 0x230, 0x64C, 0x654, 0x2AE};
      break;
    case 11:
      if (subVersion == 65 || subVersion == 66)
        l = {0xD2, 0xDC, 2, -1, 0x280, 0x520, 0x528, 0x2FE};
      else
        l = {0xD2, 0x19A, 12, 22, 0x258, 0x4F8, 0x500, 0x2D6};
      break;
    case 12:
      l = {0xD2, 0xDC, 12, -1, 0x280, 0x520, 0x528, 0x2FE};
      break;
    default:
      return false;
  }
  *layout = l;
  return true;
}

}  // namespace

void readCanonColorData(Sensa& lib, unsigned words) {
  Sensa_abstract_datastream* stream = lib.inputStream;
  const int64_t start = stream->tell();
  lib.canonColorDataVersion = canonColorDataVersion(words);
  lib.canonColorDataSubVersion = int16_t(lib.get2());

  canon_color_data_layout_t layout;
  if (!canonColorDataLayout(lib.canonColorDataVersion, lib.canonColorDataSubVersion, &layout)) return;

  stream->seek(start + layout.asShot, 0);
  readRggb(lib, lib.asShotMultipliers);
  lib.canonAsShotTemperature = lib.get2();
  readRggb(lib, lib.wbCoeffs[kAuto]);
  skip(lib, 2);
  readRggb(lib, lib.wbCoeffs[kMeasured]);

  stream->seek(start + layout.presets, 0);
  const int presetsWithTemperature[] = {kDaylight, kShade, kCloudy, kTungsten};
  for (int lightSource : presetsWithTemperature) {
    readRggb(lib, lib.wbCoeffs[lightSource]);
    skip(lib, 2);
  }
  readRggb(lib, lib.wbCoeffs[kWhiteFluorescent]);
  skip(lib, layout.flashGap);
  readRggb(lib, lib.wbCoeffs[kFlash]);
  if (layout.otherAfterPresets >= 0) {
    skip(lib, layout.otherAfterPresets);
    readRggb(lib, lib.wbCoeffs[kOther]);
  }

  stream->seek(start + layout.temperatureTable, 0);
  for (int i = 0; i < 15; ++i) {
    skip(lib, 2);
    const unsigned redLevel = lib.get2(), blueLevel = lib.get2(), temperature = lib.get2();
    float* entry = lib.wbCtCoeffs[i];
    entry[0] = float(temperature);
    entry[1] = 1024.0f / float(std::max(redLevel, 1u));
    entry[2] = 1.0f;
    entry[3] = 1024.0f / float(std::max(blueLevel, 1u));
    entry[4] = 1.0f;
  }

  auto readBlacks = [&](int offset) {
    stream->seek(start + offset, 0);
    readRggb(lib, lib.canonChannelBlack);
    int sum = 0;
    for (int32_t channelBlack : lib.canonChannelBlack) sum += channelBlack;
    lib.canonMeanBlack = sum >> 2;
  };
  readBlacks(layout.black);
  stream->seek(start + layout.white, 0);
  lib.canonNormalWhite = lib.get2();
  lib.canonSpecularWhite = lib.get2();
  for (unsigned& limit : lib.linearMax) limit = unsigned(lib.canonSpecularWhite);
  if (lib.canonMeanBlack == 0 && layout.secondBlack >= 0) readBlacks(layout.secondBlack);
}
