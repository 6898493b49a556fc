/*
 * Checks the forge's Canon TIFF block writers. Each block must be a complete little TIFF structure
 * with one IFD right after the 8-byte header: CMT1 with the IFD0 strings, CMT2 with the Exif
 * fields, CMT4 with the GPS directory, and CMT3 with the maker note, whose color data the tests
 * read at the offsets each supported version uses, while unsupported layouts must throw.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "canon_color_data.h"
#include "canon_tiff_blocks.h"
#include "tiff_test_reader.h"

namespace {

using forge_test::TiffDirectory;
using forge_test::TiffReader;

forge::ForgeShot testShot() {
  forge::ForgeShot shot;
  // Four distinct blacks, so a read at the wrong channel offset shows up.
  shot.blacks = {511, 512, 513, 514};
  shot.normalWhite = 12000;
  shot.specularWhite = 16000;
  shot.asShot = {{1900, 1024, 1024, 1700}, 4800};
  return shot;
}

TiffDirectory onlyIfd(const TiffReader& tiff) {
  // Bytes 4 to 7 of a TIFF header hold the first IFD's offset.
  EXPECT_EQ(tiff.u32(4), 8u) << "IFD0 follows the 8-byte header";
  const std::vector<TiffDirectory> chain = tiff.chain();
  EXPECT_EQ(chain.size(), 1u);
  return chain.at(0);
}

TEST(CanonTiffBlocks, CmtBlocksAreCompleteTiffStructures) {
  const forge::ForgeShot shot = testShot();

  const std::vector<uint8_t> cmt1 = forge::makeCmt1Block(shot);
  const TiffReader ifd0Reader(cmt1);
  const TiffDirectory ifd0 = onlyIfd(ifd0Reader);
  // The standard TIFF Make, Model, DateTime and Software tags.
  EXPECT_EQ(ifd0Reader.ascii(ifd0.at(0x10F)), "Canon");
  EXPECT_EQ(ifd0Reader.ascii(ifd0.at(0x110)), shot.model);
  EXPECT_EQ(ifd0Reader.ascii(ifd0.at(0x132)), shot.dateTime);
  EXPECT_EQ(ifd0Reader.ascii(ifd0.at(0x131)), shot.software);

  const std::vector<uint8_t> cmt2 = forge::makeCmt2Block(shot);
  const TiffReader exifReader(cmt2);
  const TiffDirectory exif = onlyIfd(exifReader);
  // The Exif ISO and BodySerialNumber tags; the serial is written as text.
  EXPECT_EQ(exifReader.number(exif.at(0x8827)), shot.iso);
  EXPECT_EQ(exifReader.ascii(exif.at(0xA431)), std::to_string(shot.bodySerial));
  EXPECT_FALSE(exif.has(0x927C)) << "CR3 keeps the maker note in its own block";

  const std::vector<uint8_t> cmt4 = forge::makeCmt4Block(shot);
  const TiffReader gpsReader(cmt4);
  // GPS tag 0, GPSVersionID, has four bytes.
  EXPECT_EQ(onlyIfd(gpsReader).at(0x0000).count, 4u);
}

TEST(CanonTiffBlocks, MakerNoteBlockHoldsColorDataOfEachVersion) {
  struct Case {
    int version;
    uint16_t subVersion;
    uint32_t words, asShot, black, white;
  };
  const Case cases[] = {
      {9, 10, 1816, 0x8E, 0x630, 0x638},
      {10, 1, 1770, 0xAA, 0x64C, 0x654},
      {11, 65, 3778, 0xD2, 0x520, 0x528},
      {12, 1, 1890, 0xD2, 0x520, 0x528},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    forge::ForgeShot shot = testShot();
    shot.colorDataVersion = c.version;
    shot.colorDataSubVersion = c.subVersion;
    const std::vector<uint8_t> block = forge::makeCmt3Block(shot);
    const TiffReader tiff(block);
    const TiffDirectory note = onlyIfd(tiff);
    EXPECT_EQ(tiff.number(note.at(0x0010)), shot.canonModelId);
    const forge_test::TiffEntry& cd = note.at(0x4001);
    ASSERT_EQ(cd.count, c.words);
    // The offsets are in bytes from the start of the color data: asShot + 6 is the fourth as-shot
    // word (1700) and asShot + 8 the fifth (4800).
    const auto word = [&](uint32_t offset) { return tiff.u16(cd.valuePosition + offset); };
    EXPECT_EQ(word(0), c.subVersion);
    EXPECT_EQ(word(c.asShot), 1900);
    EXPECT_EQ(word(c.asShot + 6), 1700);
    EXPECT_EQ(word(c.asShot + 8), 4800);
    EXPECT_EQ(word(c.black), 511);
    EXPECT_EQ(word(c.black + 6), 514);
    EXPECT_EQ(word(c.white), 12000);
    // The word after the normal white holds the specular white.
    EXPECT_EQ(word(c.white + 2), 16000);
  }
}

TEST(CanonTiffBlocks, RefusesColorDataLayoutsItCannotWrite) {
  forge::ForgeShot shot = testShot();
  shot.colorDataVersion = 11;
  shot.colorDataSubVersion = 3;
  // Version 11 with a sub-version other than 65 is refused, and so is version 8.
  EXPECT_THROW(forge::makeCmt3Block(shot), std::invalid_argument);
  shot.colorDataVersion = 8;
  EXPECT_THROW(forge::makeCmt3Block(shot), std::invalid_argument);
}

}  // namespace
