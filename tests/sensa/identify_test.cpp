/*
 * Checks what an open identifies in Canon TIFF files built by the fixture: geometry from the
 * sensor table or from the maker note's sensor area, channel blacks and whites, aspect crops,
 * orientation, frame choice, and the inputs that are refused. Each test describes a file as a
 * CanonTiffLayout, adding maker-note entries written through a Writer where needed. openLayout
 * builds the bytes, sets the frame index and raw options, opens the buffer and checks the code
 * before the test reads the identified fields.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canon_sensor_table.h"
#include "sensa/sensa.h"
#include "tiff_canon_fixture.h"
#include "tiff_fixture.h"

using namespace tiff_fixture;

namespace {

// The open's code is checked only with EXPECT, so the object comes back for inspection whether or
// not it opened.
std::unique_ptr<Sensa> openLayout(const CanonTiffLayout& layout, int expected = 0, unsigned frameIndex = 0,
                                  unsigned rawOptions = 2) {
  const CanonTiffFile file = buildCanonTiff(layout);
  auto lib = newLibrary();
  lib->frameIndex = frameIndex;
  lib->rawOptions = rawOptions;
  EXPECT_EQ(lib->open_buffer(file.bytes.data(), file.bytes.size()), expected);
  return lib;
}

// Builds a 17-word sensor-info array that is zero except for the frame width and height at 1 and 2
// and the area's left, top, right and bottom at 5 to 8. Right and bottom are inclusive, as the +1
// in the crop test shows.
std::vector<uint16_t> sensorInfo(int width, int height, int left, int top, int right, int bottom) {
  std::vector<uint16_t> words(17, 0);
  words[1] = uint16_t(width), words[2] = uint16_t(height);
  words[5] = uint16_t(left), words[6] = uint16_t(top), words[7] = uint16_t(right), words[8] = uint16_t(bottom);
  return words;
}

// Places the four channel blacks at 0x630 and, at 0x638, a white 1000 below the specular white
// followed by the specular white itself.
Entry blacksAndWhite(const Writer& w, std::initializer_list<uint16_t> rggb, uint16_t specular) {
  ColorData colorData(1816, 10);
  colorData.at(0x630, rggb).at(0x638, {uint16_t(specular - 1000), specular});
  return colorData.entry(w);
}

TEST(Identify, Eos5DMarkIvGeometryComesFromTheSensorTable) {
  auto lib = openLayout(CanonTiffLayout{});
  EXPECT_EQ(lib->makerIndex, 8u);
  EXPECT_STREQ(lib->model, "EOS 5D Mark IV");
  EXPECT_STREQ(lib->normalizedModel, "EOS 5D Mark IV");
  EXPECT_EQ(lib->leftMargin, 136);
  EXPECT_EQ(lib->topMargin, 42);
  // The default frame is 6880 columns wide, so 6880 - 136 = 6744 leaves no columns cut on the
  // right.
  EXPECT_EQ(lib->width, 6744);
  EXPECT_EQ(lib->height, 4502);
  EXPECT_EQ(lib->filters, 0xB4B4B4B4u);
  EXPECT_STREQ(lib->colorDescription, "RGBG");
  EXPECT_EQ(lib->maximum, 16383u);
  EXPECT_EQ(lib->rawBitsPerSample, 14u);
  EXPECT_EQ(lib->progressFlags, 0x7u);
  sensa_decoder_info_t info{};
  ASSERT_EQ(lib->get_decoder_info(&info), 0);
  EXPECT_STREQ(info.decoderName, "lossless_jpeg_load_raw()");
}

TEST(Identify, TableRowsWithBordersSetMarginsMasksAndPattern) {
  const struct {
    uint16_t width, height;
    int left, top, visibleWidth, visibleHeight;
    int mask0Left, mask0Right, mask1Left, mask1Right;
    unsigned filters;
  } cases[] = {
      {6188, 4120, 154, 96, 6022, 4024, 16, -48, 32, 0, 0xB4B4B4B4u},
      {8480, 5650, 258, 162, 8222, 5488, 128, -2, 128, 0, 0xB4B4B4B4u},
      {5632, 3710, 96, 17, 5536, 3693, 0, -16, 0, 0, 0x4B4B4B4Bu},
      {4176, 3062, 96, 17, 4072, 3045, 0, -16, 0, -7, 0x4B4B4B4Bu},
  };
  // Visible size is the raw size less both margins: 6188 - 154 - 6022 leaves 12 columns of right
  // border, while 3710 - 17 = 3693 rows leaves no bottom border.
  for (const auto& c : cases) {
    CanonTiffLayout layout;
    layout.rawWidth = c.width, layout.rawHeight = c.height;
    auto lib = openLayout(layout);
    EXPECT_EQ(lib->leftMargin, c.left) << c.width;
    EXPECT_EQ(lib->topMargin, c.top) << c.width;
    EXPECT_EQ(lib->width, c.visibleWidth) << c.width;
    EXPECT_EQ(lib->height, c.visibleHeight) << c.width;
    EXPECT_EQ(lib->maskAreas[0][1], c.mask0Left) << c.width;
    EXPECT_EQ(lib->maskAreas[0][3], c.mask0Right) << c.width;
    EXPECT_EQ(lib->maskAreas[1][1], c.mask1Left) << c.width;
    EXPECT_EQ(lib->maskAreas[1][3], c.mask1Right) << c.width;
    EXPECT_EQ(lib->filters, c.filters) << c.width;
  }
}

TEST(Identify, EverySensorTableRowKeepsAValidFrame) {
  int count = 0;
  const canon_sensor_row_t* rows = canonSensorRows(&count);
  for (int i = 0; i < count; ++i) {
    const canon_sensor_row_t& row = rows[i];
    EXPECT_GE(row.rawWidth - row.leftMargin - row.rightBorder, 22) << i;
    EXPECT_GE(row.rawHeight - row.topMargin - row.bottomBorder, 22) << i;
    // Looking a row up by its own size must return that same row, so a second row with an equal
    // size fails for whichever of the two the lookup does not return.
    EXPECT_EQ(findCanonSensorRow(row.rawWidth, row.rawHeight), &row) << "duplicate size at row " << i;
  }
}

TEST(Identify, SizesWithoutTableGeometryTakeTheMakerNoteBlacksAndSensorArea) {
  // 6000 x 4000 is not in the table; 6888 x 4546 is listed without borders.
  for (const uint16_t rawWidth : {6000, 6888}) {
    const uint16_t rawHeight = rawWidth == 6000 ? 4000 : 4546;
    Writer w;
    CanonTiffLayout layout;
    layout.rawWidth = rawWidth, layout.rawHeight = rawHeight;
    layout.makerNote = {w.shortArray(0xE0, sensorInfo(rawWidth, rawHeight, 131, 41, rawWidth - 1, rawHeight - 1)),
                        blacksAndWhite(w, {2047, 2048, 2049, 2048}, 15800)};
    auto lib = openLayout(layout);
    // The maker note holds its last two blacks in the opposite order to cblack: the 2049 at its
    // index 2 lands in cblack[3]. No common part is taken out at open, so black stays 0.
    EXPECT_EQ(std::vector<unsigned>(lib->cblack, lib->cblack + 4), (std::vector<unsigned>{2047, 2048, 2048, 2049}));
    EXPECT_EQ(lib->black, 0u);
    EXPECT_EQ(lib->maskAreas[0][1], 2);
    EXPECT_EQ(lib->maskAreas[0][3], 1);
    // The area's left of 131 and top of 41 round up to the even margins 132 and 42. The width runs
    // to the area's right edge, one column short of the frame.
    EXPECT_EQ(lib->leftMargin, 132);
    EXPECT_EQ(lib->topMargin, 42);
    EXPECT_EQ(lib->width, rawWidth - 1 - 132);
    EXPECT_EQ(lib->height, rawHeight - 1 - 42);
  }
}

TEST(Identify, SensorAreasThatDoNotFitTheFrameAreNotUsed) {
  const struct {
    int left, top, right, bottom;
  } cases[] = {
      {200, 40, 100, 3999},     // right of left: no width
      {100, 40, 7000, 3999},    // wider than the frame
      {100, 4100, 5999, 3999},  // below the frame
      {-4, 40, 5999, 3999},     // negative start
  };
  // Each of these areas is ignored as a whole: the margins stay 0 and the full frame is visible,
  // yet the maker-note blacks are still used.
  for (const auto& c : cases) {
    Writer w;
    CanonTiffLayout layout;
    layout.rawWidth = 6000, layout.rawHeight = 4000;
    layout.makerNote = {w.shortArray(0xE0, sensorInfo(6000, 4000, c.left, c.top, c.right, c.bottom)),
                        blacksAndWhite(w, {512, 512, 512, 512}, 15000)};
    auto lib = openLayout(layout);
    EXPECT_EQ(lib->leftMargin, 0) << c.left << "," << c.right;
    EXPECT_EQ(lib->topMargin, 0);
    EXPECT_EQ(lib->width, 6000);
    EXPECT_EQ(lib->height, 4000);
    EXPECT_EQ(lib->cblack[0], 512u);
  }
}

TEST(Identify, TwelveBitFramesScaleTheMakerNoteLevels) {
  Writer w;
  CanonTiffLayout layout;
  layout.bps = 12;
  layout.makerNote = {blacksAndWhite(w, {2048, 2048, 2048, 2048}, 16383)};
  auto lib = openLayout(layout);
  // The 14-bit maker-note levels lose two bits in a 12-bit frame: 16383 >> 2 = 4095 and 2048 >> 2
  // = 512.
  EXPECT_EQ(lib->canonSpecularWhite, 4095);
  EXPECT_EQ(lib->canonMeanBlack, 512);
  EXPECT_EQ(lib->canonChannelBlack[2], 512);
  EXPECT_EQ(lib->linearMax[0], 4095u);
  EXPECT_EQ(lib->maximum, 4095u);
}

TEST(Identify, AspectCropIsCutToTheRawAspect) {
  const struct {
    uint32_t cropHeight;
    bool cut;
  } cases[] = {{4480, false}, {4000, true}};
  for (const auto& c : cases) {
    Writer w;
    CanonTiffLayout layout;
    layout.makerNote = {w.shortArray(0xE0, sensorInfo(6880, 4544, 136, 42, 6879, 4543)),
                        w.longs(0x9A, {0, 6720, c.cropHeight, 12, 10})};
    auto lib = openLayout(layout);
    // The crop starts 12 and 10 past the area's corner at 136, 42. A 6720 x 4480 crop is already
    // 3:2 and gets no second crop, while 6720 x 4000 is cut to 4000 x 1.5 = 6000 columns, centred
    // by (6720 - 6000) / 2 = 360.
    EXPECT_EQ(lib->rawAspect, 1500);
    EXPECT_EQ(lib->insetCrops[0].left, 148);  // relative to the sensor area
    EXPECT_EQ(lib->insetCrops[0].top, 52);
    if (c.cut) {
      EXPECT_EQ(lib->insetCrops[1].width, 6000);
      EXPECT_EQ(lib->insetCrops[1].height, 4000);
      EXPECT_EQ(lib->insetCrops[1].left, 148 + 360);
      EXPECT_EQ(lib->insetCrops[1].top, 52);
    } else {
      // A left of 0xFFFF and a zero width mark a crop that was not set.
      EXPECT_EQ(lib->insetCrops[1].left, 0xFFFF);
      EXPECT_EQ(lib->insetCrops[1].width, 0);
    }
  }
}

TEST(Identify, SensorAreaBecomesTheCropOnlyWhenItLiesInTheFrame) {
  const struct {
    int left, top, right, bottom;
    bool used;
  } cases[] = {
      {136, 42, 6879, 4543, true},
      {136, 42, 100, 4543, false},   // right of left
      {136, 42, 6880, 4543, false},  // one column past the frame
      {136, 4600, 6879, 4543, false},
  };
  for (const auto& c : cases) {
    Writer w;
    CanonTiffLayout layout;
    layout.makerNote = {w.shortArray(0xE0, sensorInfo(6880, 4544, c.left, c.top, c.right, c.bottom))};
    auto lib = openLayout(layout);
    if (c.used) {
      EXPECT_EQ(lib->insetCrops[0].left, c.left);
      EXPECT_EQ(lib->insetCrops[0].top, c.top);
      // Right and bottom are inclusive: 6879 - 136 + 1 = 6744 columns; a right of 6880 is one past
      // the last column.
      EXPECT_EQ(lib->insetCrops[0].width, c.right - c.left + 1);
      EXPECT_EQ(lib->insetCrops[0].height, c.bottom - c.top + 1);
    } else {
      EXPECT_EQ(lib->insetCrops[0].left, 0xFFFF) << c.right << "," << c.top;
      EXPECT_EQ(lib->insetCrops[0].width, 0);
    }
  }
}

TEST(Identify, ConvertedFilesAreRejected) {
  // A Software tag that names a converter is refused, and a camera firmware version string is
  // accepted.
  for (const char* software : {"Digital Photo Professional", "Adobe Photoshop Lightroom", "dcraw v9"}) {
    CanonTiffLayout layout;
    layout.software = software;
    openLayout(layout, SENSA_FILE_UNSUPPORTED);
  }
  CanonTiffLayout camera;
  camera.software = "1.1.2";
  openLayout(camera, 0);
}

TEST(Identify, FrameIndexPicksAmongEqualRawFrames) {
  const CanonTiffFile file = buildCanonTiff(CanonTiffLayout{});
  const struct {
    unsigned frameIndex;
    uint32_t dataOffset;
  } cases[] = {{0, file.rawDataOffsets[0]}, {1, file.rawDataOffsets[1]}, {2, file.rawDataOffsets[0]}};
  // A frame index beyond the two frames falls back to the first frame's data.
  for (const auto& c : cases) {
    auto lib = newLibrary();
    lib->frameIndex = c.frameIndex;
    ASSERT_EQ(lib->open_buffer(file.bytes.data(), file.bytes.size()), 0);
    EXPECT_EQ(lib->rawCount, 2u);
    EXPECT_EQ(lib->dataOffset, c.dataOffset) << c.frameIndex;
    EXPECT_EQ(lib->rawWidth, 6880);
    EXPECT_EQ(lib->width, 6744);
    EXPECT_EQ(lib->leftMargin, 136);
  }
}

TEST(Identify, MakerNoteOrientationReplacesANeutralTiffOrientation) {
  std::vector<uint8_t> cameraInfo(64, 0);
  cameraInfo[0] = cameraInfo[1] = 0xAA;
  cameraInfo[2] = cameraInfo[3] = 0xBB;
  cameraInfo[4] = cameraInfo[5] = 0x01;
  cameraInfo[8] = 2;  // rotated: flip 5
  const struct {
    uint16_t orientation;
    unsigned rawOptions;
    int flip;
  } cases[] = {{1, 2, 5}, {1, 2 | SENSA_RAWOPTION_NO_MAKERNOTE_ORIENTATION, 0}, {3, 2, 3}};
  // With a neutral TIFF orientation of 1, the maker note's rotation gives flip 5 unless the option
  // forbids it, which leaves 0. A TIFF orientation of 3 is kept as flip 3.
  for (const auto& c : cases) {
    Writer w;
    CanonTiffLayout layout;
    layout.orientation = c.orientation;
    layout.makerNote = {Entry{0x0D, UNDEFINED, 64, cameraInfo}, w.longs(0x10, {0x80000349})};
    auto lib = openLayout(layout, 0, 0, c.rawOptions);
    EXPECT_EQ(lib->flip, c.flip) << c.orientation << " " << c.rawOptions;
  }
}

TEST(Identify, InputsThatAreNotRawFiles) {
  std::vector<uint8_t> shortFile(40, 0);
  shortFile[0] = shortFile[1] = 'I';
  auto lib = newLibrary();
  // 40 bytes is below the 64-byte minimum, so this is an input error even though the file starts
  // like TIFF; 4096 bytes of text get FILE_UNSUPPORTED instead.
  EXPECT_EQ(lib->open_buffer(shortFile.data(), shortFile.size()), SENSA_IO_ERROR);

  std::vector<uint8_t> text(4096, 'a');
  EXPECT_EQ(lib->open_buffer(text.data(), text.size()), SENSA_FILE_UNSUPPORTED);

  CanonTiffLayout eightBit;
  eightBit.bps = 8;
  openLayout(eightBit, SENSA_FILE_UNSUPPORTED);

  CanonTiffLayout tiny;
  tiny.rawWidth = 20, tiny.rawHeight = 20;
  openLayout(tiny, SENSA_FILE_UNSUPPORTED);
}

TEST(Identify, ReducedSizeFramesAreRecognisedButNotDecoded) {
  CanonTiffLayout crafted;
  crafted.bps = 15;
  const CanonTiffFile file = buildCanonTiff(crafted);
  auto lib = newLibrary();
  ASSERT_EQ(lib->open_buffer(file.bytes.data(), file.bytes.size()), 0);
  sensa_decoder_info_t info{};
  ASSERT_EQ(lib->get_decoder_info(&info), 0);
  EXPECT_STREQ(info.decoderName, "canon_sraw_load_raw()");
  EXPECT_EQ(lib->rawBitsPerSample, 15u);
  // Refused before anything is allocated; the object stays open.
  EXPECT_EQ(lib->unpack(), SENSA_NOT_IMPLEMENTED);
  // progressFlags keeps the same 0x7 that the plain open shows in the first test.
  EXPECT_EQ(lib->rawAlloc, nullptr);
  EXPECT_EQ(lib->progressFlags, 0x7u);
}

TEST(Identify, ProgressCallbackCancels) {
  const CanonTiffFile file = buildCanonTiff(CanonTiffLayout{});
  auto lib = newLibrary();
  // Returning non-zero at stage 2 cancels the open, which then reports no raw frame.
  lib->progressCallback = [](void*, int stage, int, int) { return stage == 2 ? 1 : 0; };
  EXPECT_EQ(lib->open_buffer(file.bytes.data(), file.bytes.size()), SENSA_CANCELLED_BY_CALLBACK);
  EXPECT_EQ(lib->rawCount, 0u);
}

}  // namespace
