/*
 * Tests of maker note parsing on crafted Canon TIFF files. Each test builds maker note entries
 * with the fixture's Writer and ColorData helpers, has openWithMakerNote wrap them in a Canon
 * layout and open the bytes through open_buffer, then checks the fields the library filled. The
 * cases cover colour data layouts and their black and white levels, aspect codes, CameraInfo
 * orientation and its dependence on entry order, sensor and lens records, multiple exposure, the
 * maker note callback and an oversized note.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sensa/sensa.h"
#include "tiff_canon_fixture.h"
#include "tiff_fixture.h"

using namespace tiff_fixture;

namespace {

// Opens a crafted Canon file whose maker note holds `entries`.
std::unique_ptr<Sensa> openWithMakerNote(const std::vector<Entry>& entries, int expected = 0) {
  CanonTiffLayout layout;
  layout.makerNote = entries;
  const CanonTiffFile file = buildCanonTiff(layout);
  auto lib = newLibrary();
  // The open result is only an EXPECT, so the library is returned, and the test goes on, even when
  // the code differs from `expected`.
  EXPECT_EQ(lib->open_buffer(file.bytes.data(), file.bytes.size()), expected);
  return lib;
}

TEST(CanonMakerNote, ColorDataVersion9LevelsAndAsShot) {
  Writer w;
  ColorData colorData(1816, 10);
  colorData
      .at(0x8E, {2000, 1024, 1024, 1500, 5600, 2001, 1025, 1026, 1501})  // as-shot, temperature, Auto
      .at(0x630, {2048, 2048, 2048, 2048})                               // black R, G, G2, B
      .at(0x638, {13000, 15800});                                        // normal, specular white
  auto lib = openWithMakerNote({colorData.entry(w)});
  EXPECT_EQ(lib->canonColorDataVersion, 9);
  EXPECT_EQ(lib->canonColorDataSubVersion, 10);
  EXPECT_EQ(std::vector<int>(lib->canonChannelBlack, lib->canonChannelBlack + 4),
            (std::vector<int>{2048, 2048, 2048, 2048}));
  EXPECT_EQ(lib->canonMeanBlack, 2048);
  EXPECT_EQ(lib->canonSpecularWhite, 15800);  // the word at byte 0x63A
  EXPECT_EQ(lib->canonNormalWhite, 13000);
  EXPECT_EQ(lib->linearMax[2], 15800u);
  // The written as-shot words {2000, 1024, 1024, 1500} come back as {2000, 1024, 1500, 1024}: the
  // third and fourth words trade places. The fifth word is the temperature, and the next four fill
  // wbCoeffs[82] with the same swap.
  EXPECT_EQ(std::vector<float>(lib->asShotMultipliers, lib->asShotMultipliers + 4),
            (std::vector<float>{2000, 1024, 1500, 1024}));
  EXPECT_EQ(lib->canonAsShotTemperature, 5600);
  EXPECT_EQ(std::vector<int>(lib->wbCoeffs[82], lib->wbCoeffs[82] + 4), (std::vector<int>{2001, 1025, 1501, 1026}));
}

TEST(CanonMakerNote, ChannelBlacksAreReorderedAndFallBackToTheSecondBlock) {
  Writer w;
  ColorData withBlacks(1816, 10);
  withBlacks.at(0x630, {2047, 2048, 2049, 2050});
  auto lib = openWithMakerNote({withBlacks.entry(w)});
  // Blacks follow the same swap as the multipliers: {2047, 2048, 2049, 2050} becomes {2047, 2048,
  // 2050, 2049}. The mean is 8194 >> 2 = 2048.
  EXPECT_EQ(std::vector<int>(lib->canonChannelBlack, lib->canonChannelBlack + 4),
            (std::vector<int>{2047, 2048, 2050, 2049}));
  EXPECT_EQ(lib->canonMeanBlack, (2047 + 2048 + 2049 + 2050) >> 2);

  ColorData secondOnly(1816, 10);
  secondOnly.at(0x292, {512, 513, 514, 515});
  // With nothing at 0x630, the block at 0x292 supplies the blacks, giving a mean of 2054 >> 2 =
  // 513.
  lib = openWithMakerNote({secondOnly.entry(w)});
  EXPECT_EQ(lib->canonChannelBlack[0], 512);
  EXPECT_EQ(lib->canonMeanBlack, (512 + 513 + 514 + 515) >> 2);
}

TEST(CanonMakerNote, ModernColorDataLayoutsPlaceLevelsAtTheirOffsets) {
  // Each row pairs a word count and a sub-version with the version expected, then the byte offsets
  // of the as-shot, black and white blocks.
  const struct {
    unsigned words;
    uint16_t subVersion;
    int version;
    unsigned asShot, black, white;
  } cases[] = {
      {1816, 10, 9, 0x8E, 0x630, 0x638},  {2024, 10, 10, 0xAA, 0x64C, 0x654}, {3778, 64, 11, 0xD2, 0x4F8, 0x500},
      {3973, 65, 11, 0xD2, 0x520, 0x528}, {4528, 67, 12, 0xD2, 0x520, 0x528}, {1312, 10, 7, 0x7E, 0x458, 0x460},
      {1560, 11, 8, 0x7E, 0x5B0, 0x5B8},
  };
  Writer w;
  for (const auto& c : cases) {
    ColorData colorData(c.words, c.subVersion);
    colorData.at(c.asShot, {1900, 1000, 1001, 1400}).at(c.black, {600, 601, 602, 603}).at(c.white, {14000, 16000});
    auto lib = openWithMakerNote({colorData.entry(w)});
    EXPECT_EQ(lib->canonColorDataVersion, c.version) << c.words;
    // 1400 is the fourth written as-shot word, and 602 the third written black, both moved by the
    // channel swap.
    EXPECT_EQ(lib->asShotMultipliers[2], 1400) << c.words;
    EXPECT_EQ(lib->canonChannelBlack[3], 602) << c.words;
    EXPECT_EQ(lib->canonSpecularWhite, 16000) << c.words;
  }
}

TEST(CanonMakerNote, UnusableColorDataLeavesLevelsUntouched) {
  const struct {
    unsigned words;
    int version;
    int subVersion;
  } cases[] = {
      {500, 0, 0},   // too short: ignored entirely
      {700, 0, 9},   // unknown length: only the sub-version is read
      {582, 1, 9},   // old layouts are recognised, their values not read
      {1273, 6, 9},  // version 6: no offsets recorded
  };
  Writer w;
  for (const auto& c : cases) {
    // Every case writes sub-version 9, so an expected sub-version of 0 shows the word was not read
    // at all.
    ColorData colorData(c.words, 9);
    colorData.at(0x8E, {2000, 1024, 1024, 1500}).at(0x1E0, {2048, 2048, 2048, 2048});
    auto lib = openWithMakerNote({colorData.entry(w)});
    EXPECT_EQ(lib->canonColorDataVersion, c.version) << c.words;
    EXPECT_EQ(lib->canonColorDataSubVersion, c.subVersion) << c.words;
    EXPECT_EQ(lib->canonMeanBlack, 0) << c.words;
    EXPECT_EQ(lib->canonSpecularWhite, 0) << c.words;
  }
}

TEST(CanonMakerNote, AspectCodes) {
  const struct {
    uint32_t code;
    uint16_t aspect;
  } cases[] = {{0, 1500}, {1, 1000}, {2, 1333}, {0x102, 1333}, {7, 1777}, {8, 1250}, {4, 1}, {3, 1}, {99, 1}};
  Writer w;
  for (const auto& c : cases) {
    auto lib = openWithMakerNote({w.longs(0x9A, {c.code, 6720, 4480, 12, 10})});
    EXPECT_EQ(lib->rawAspect, c.aspect) << c.code;
    // The words after the code fill the first inset crop: width 6720, height 4480, left 12, top
    // 10.
    EXPECT_EQ(lib->insetCrops[0].width, 6720) << c.code;
    EXPECT_EQ(lib->insetCrops[0].left, 12) << c.code;
  }
}

// CameraInfo of a recent body: 0xAAAA, filler, 0xBBBB, then 32-bit records.
std::vector<uint8_t> cameraInfoBlock(uint8_t orientation, size_t recordAt = 8) {
  // With the default recordAt of 8, the record's two 0x01 bytes sit at 14 and 15, and the
  // orientation byte sits at 18.
  std::vector<uint8_t> block(64, 0);
  block[0] = block[1] = 0xAA;
  block[4] = block[5] = 0xBB;
  block[6 + recordAt] = 0x01;
  block[6 + recordAt + 1] = 0x01;
  block[6 + recordAt + 4] = orientation;
  return block;
}

TEST(CanonMakerNote, CameraInfoOrientationNeedsTheModelNumberAfterIt) {
  Writer w;
  const Entry cameraInfo{0x0D, UNDEFINED, 64, cameraInfoBlock(1)};
  const Entry modelId = w.longs(0x10, {0x80000349});
  // With the model id entry after CameraInfo, orientation byte 1 gives 6. With the model id first,
  // below, the orientation stays 0.
  auto lib = openWithMakerNote({cameraInfo, modelId});
  EXPECT_EQ(lib->canonOrientation, 6);
  EXPECT_EQ(lib->canonModelId, 0x80000349u);

  lib = openWithMakerNote({modelId, cameraInfo});
  EXPECT_EQ(lib->canonOrientation, 0);
}

TEST(CanonMakerNote, CameraInfoSearchStaysInsideTheBlock) {
  Writer w;
  // The record lies past the 24 bytes the entry declares, though still in the file.
  std::vector<uint8_t> block = cameraInfoBlock(2, 16);
  const Entry cameraInfo{0x0D, UNDEFINED, 24, block};
  auto lib = openWithMakerNote({cameraInfo, w.longs(0x10, {0x80000349})});
  EXPECT_EQ(lib->canonOrientation, 0);

  // recordAt 12 puts the orientation at byte 22, inside a count of 23, and byte 2 gives
  // orientation 5.
  block = cameraInfoBlock(2, 12);  // the record's last byte is the block's last byte
  lib = openWithMakerNote({Entry{0x0D, UNDEFINED, 23, block}, w.longs(0x10, {0x80000349})});
  EXPECT_EQ(lib->canonOrientation, 5);
}

TEST(CanonMakerNote, SensorInfoSerialLensAndMultiExposure) {
  Writer w;
  std::vector<uint16_t> sensor(17, 0);
  sensor[1] = 6880, sensor[2] = 4544, sensor[5] = 136, sensor[6] = 42, sensor[7] = 6879, sensor[8] = 4543;
  sensor[9] = 4, sensor[10] = 50, sensor[11] = 120, sensor[12] = 4500;
  Entry lens{0x95, UNDEFINED, 64, std::vector<uint8_t>(64, 0)};
  const std::string lensName = "EF-S18-55mm f/3.5-5.6 IS STM";
  std::copy(lensName.begin(), lensName.end(), lens.value.begin());
  // The serial comes back as decimal text. The lens name gains a space after "EF-S", and its lens
  // format is 2.
  auto lib =
      openWithMakerNote({w.longs(0x0C, {3120450012u}), lens, w.shortArray(0xE0, sensor), w.longs(0x4021, {16, 1})});
  EXPECT_EQ(lib->canonSensorWidth, 6880);
  EXPECT_EQ(lib->canonSensorHeight, 4544);
  EXPECT_EQ(lib->canonSensorArea.left, 136);
  EXPECT_EQ(lib->canonSensorArea.top, 42);
  EXPECT_EQ(lib->canonSensorArea.right, 6879);
  EXPECT_EQ(lib->canonSensorArea.bottom, 4543);
  EXPECT_EQ(lib->canonLeftMaskArea.left, 4);
  EXPECT_EQ(lib->canonLeftMaskArea.bottom, 4500);
  EXPECT_STREQ(lib->bodySerial, "3120450012");
  EXPECT_STREQ(lib->lensModel, "EF-S 18-55mm f/3.5-5.6 IS STM");
  EXPECT_EQ(lib->canonExtras.lensFormat, 2);
  EXPECT_EQ(lib->canonMultiExposure[1], 1);
  EXPECT_EQ(lib->asShotMultipliers[0], 1024.0f);
}

TEST(CanonMakerNote, MultipleExposureNeedsEveryWordItHas) {
  Writer w;
  const struct {
    std::vector<uint32_t> words;
    float expected;
  } cases[] = {
      {{16, 1}, 1024.0f},    {{16, 1, 3, 2}, 1024.0f}, {{16, 1, 0, 2}, 0.0f},
      {{16, 1, 3, 0}, 0.0f}, {{16, 0}, 0.0f},          {{0, 1}, 0.0f},
  };
  for (const auto& c : cases) {
    Entry multi{0x4021, LONG, uint32_t(c.words.size()), {}};
    for (uint32_t word : c.words) {
      const std::vector<uint8_t> packed = w.pack32({word});
      multi.value.insert(multi.value.end(), packed.begin(), packed.end());
    }
    auto lib = openWithMakerNote({multi});
    // All four multipliers are checked, not only the first.
    for (float m : lib->asShotMultipliers) EXPECT_EQ(m, c.expected) << c.words.size() << " " << c.words[0];
  }
}

TEST(CanonMakerNote, RotationSettingIsTheCameraInfoOrientationByte) {
  Writer w;
  const Entry modelId = w.longs(0x10, {0x80000349});
  for (uint8_t setting : {0, 1, 2}) {
    auto lib = openWithMakerNote({Entry{0x0D, UNDEFINED, 64, cameraInfoBlock(setting)}, modelId});
    EXPECT_EQ(lib->canonRotationSetting, setting);
  }
  // Without a CameraInfo record identification's 1 stands.
  auto lib = openWithMakerNote({modelId});
  EXPECT_EQ(lib->canonRotationSetting, 1);
}

struct TagLog {
  std::vector<int> tags;
};

// Records only the tag number; the type, count, offset and stream arguments are ignored.
void logTag(void* context, int tag, int, int, unsigned, Sensa_abstract_datastream*, int64_t) {
  static_cast<TagLog*>(context)->tags.push_back(tag);
}

TEST(CanonMakerNote, CallbackHearsOfEntriesWhoseValuesLieOutsideTheFile) {
  Writer w;
  CanonTiffLayout crafted;
  // The serial number's two values lie far past the end of the file.
  crafted.makerNote = {Writer::pointerTo(0x0C, LONG, 2, 0x7FFFFF00u), w.longs(0x10, {0x80000349})};
  const CanonTiffFile file = buildCanonTiff(crafted);
  auto lib = newLibrary();
  TagLog log;
  lib->makernoteCallback = logTag;
  lib->makernoteCallbackData = &log;
  ASSERT_EQ(lib->open_buffer(file.bytes.data(), file.bytes.size()), 0);
  EXPECT_EQ(log.tags, (std::vector<int>{0x0C, 0x10}));
  EXPECT_STREQ(lib->bodySerial, "");
  EXPECT_EQ(lib->canonModelId, 0x80000349u);
}

TEST(CanonMakerNote, OversizedMakerNoteIsSkipped) {
  Writer w;
  // The note has 1001 entries. Its first entry is a serial, and an empty bodySerial shows that
  // none of the entries were read.
  std::vector<Entry> entries(1001, w.shorts(0x9999, {0}));
  entries[0] = w.longs(0x0C, {42});
  auto lib = openWithMakerNote(entries);
  EXPECT_STREQ(lib->bodySerial, "");
}

}  // namespace
