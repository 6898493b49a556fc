// EXIF capture while the raw library opens forged CR2 and CR3 files.

#include "exif/cr3_exif_blocks.h"
#include "exif/job_exif.h"
#include "exif/sensa_exif.h"

#include "cr2_writer.h"
#include "cr3_writer.h"
#include "exif_record_text.h"

#include <dng/dng_host.h>
#include <dng/dng_info.h>
#include <dng/dng_stream.h>

#include <gtest/gtest.h>

#include <QByteArray>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Copies the vector into a QByteArray so captured bytes can be compared directly with slices of
// the forged file.
QByteArray asBytes(const std::vector<uint8_t>& v) {
  return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}

// The payload of the first box of this type inside the Canon metadata box.
QByteArray boxPayload(const QByteArray& file, const char* type) {
  // Searches the whole file for the four type characters and takes the first match. No match (-1),
  // or a match before offset 4 with no size word in front of it, gives an empty array.
  const int at = file.indexOf(type);
  if (at < 4) return QByteArray();
  const auto* p = reinterpret_cast<const uint8_t*>(file.constData()) + at - 4;
  // The box size is a big-endian 32-bit word that counts the 8-byte size-and-type header, so a
  // size of 0x108 (264) leaves a 256-byte payload after the type.
  const int size = int(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
  return file.mid(at + 4, size - 8);
}

TEST(ExifCaptureForged, Cr3BlocksAndMakerNoteComeFromTheMetadataBox) {
  forge::Cr3ForgeOptions options;
  options.camera = "EOS R6 Mark II";
  options.width = 320;
  options.height = 216;
  options.writeTruth = false;
  std::vector<uint8_t> bytes;
  forge::buildCr3(options, bytes);
  const QByteArray file = asBytes(bytes);

  auto lib = std::make_unique<Sensa_EXIF>(0);
  // Frames 0 and 1 are opened in turn, and the blocks and maker note must come out the same for
  // each.
  for (unsigned frame : {0u, 1u}) {
    SCOPED_TRACE(frame);
    lib->frameIndex = frame;
    // Clears the previous open's capture so each frame's checks see only what this open produced.
    lib->recycle();
    ASSERT_EQ(lib->open_buffer(bytes.data(), bytes.size()), 0);
    // The maker note is the CMT3 block's directory; its offsets count from
    // the block's TIFF header, 8 bytes before it.
    const QByteArray cmt3 = boxPayload(file, "CMT3");
    // "II" marks the block as little-endian, which is why makerNoteBigEndian is expected false,
    // and the first directory sits at offset 8.
    ASSERT_TRUE(cmt3.startsWith(QByteArray("II*\0\x08\0\0\0", 8)));
    EXPECT_EQ(asBytes(lib->makerNoteBytes), cmt3.mid(8));
    EXPECT_EQ(lib->makerNoteOffset, 8);
    EXPECT_FALSE(lib->makerNoteBigEndian);

    EXPECT_EQ(asBytes(lib->cr3exifdata()), boxPayload(file, "CMT2"));
    EXPECT_EQ(asBytes(cr3TiffBlock(lib.get())), boxPayload(file, "CMT1"));
    // 0x9003 and 0x0110 are the standard EXIF original date and model tags, read here from the
    // captured table.
    EXPECT_EQ(exifEntryText(lib->exifTable, 0x9003), "2023:05:01 10:20:30");
    EXPECT_EQ(exifEntryText(lib->exifTable, 0x0110), "Canon EOS R6 Mark II");
  }
  // The loop's last open still holds a capture, so this recycle must empty the table and maker
  // note and zero the offset.
  lib->recycle();
  EXPECT_TRUE(lib->exifTable.empty());
  EXPECT_TRUE(lib->makerNoteBytes.empty());
  EXPECT_EQ(lib->makerNoteOffset, 0);
}

// Each CR3 block is parsed on its own: an EXIF block whose directory cannot be
// read loses its exposure data, but IFD0's identification, date and rights stay.
TEST(ExifCaptureForged, Cr3IdentificationSurvivesADamagedExifBlock) {
  forge::Cr3ForgeOptions options;
  options.width = 320;
  options.height = 216;
  options.writeTruth = false;
  options.adjustShot = [](forge::ForgeShot& shot) {
    shot.artist = "A. Photographer";
    shot.copyright = "Copyright A. Photographer";
  };
  std::vector<uint8_t> intact;
  forge::buildCr3(options, intact);
  // The CMT2 payload starts 4 bytes after the type and opens with an 8-byte TIFF header, so
  // cmt2+12 and cmt2+13 hold the directory's 16-bit entry count.
  const int cmt2 = asBytes(intact).indexOf("CMT2");
  ASSERT_GT(cmt2, 0);

  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged EXIF block" : "intact EXIF block");
    std::vector<uint8_t> bytes = intact;
    // The directory after the TIFF header claims 65535 entries.
    if (damaged) bytes[size_t(cmt2) + 12] = bytes[size_t(cmt2) + 13] = 0xFF;
    auto lib = std::make_unique<Sensa_EXIF>(0);
    ASSERT_EQ(lib->open_buffer(bytes.data(), bytes.size()), 0);
    dng_host host;
    const AutoPtr<dng_exif> exif = readCr3Exif(host, *lib);
    ASSERT_TRUE(exif.Get());
    EXPECT_EQ(exif->fMake, "Canon");
    // No camera is set in these options, so the model read back is the forger's default.
    EXPECT_EQ(exif->fModel, "Canon EOS R5");
    EXPECT_EQ(exif->fDateTime.DateTime().Format(), "2023:05:01 10:20:30");
    EXPECT_EQ(exif->fArtist, "A. Photographer");
    EXPECT_EQ(exif->fCopyright, "Copyright A. Photographer");
    // Only the EXIF block supplies the exposure time, so it is positive exactly when that block's
    // directory was readable.
    EXPECT_EQ(exif->fExposureTime.As_real64() > 0.0, !damaged);
  }
}

TEST(ExifCaptureForged, Cr2MakerNoteKeepsItsFilePosition) {
  forge::Cr2ForgeOptions options;
  options.width = 1280;
  options.height = 640;
  options.writeTruth = false;
  std::vector<uint8_t> bytes;
  forge::buildCr2(options, bytes);
  const QByteArray file = asBytes(bytes);

  auto lib = std::make_unique<Sensa_EXIF>(0);
  ASSERT_EQ(lib->open_buffer(bytes.data(), bytes.size()), 0);
  ASSERT_GT(lib->makerNoteBytes.size(), 100u);
  // For a CR2 the offset is an absolute file position, so the file sliced there must equal the
  // captured maker note byte for byte.
  EXPECT_EQ(file.mid(lib->makerNoteOffset, int(lib->makerNoteBytes.size())), asBytes(lib->makerNoteBytes));
  // A CR2 opens with no CMT blocks, so both CR3 block readers return nothing.
  EXPECT_TRUE(lib->cr3exifdata().empty());
  EXPECT_TRUE(cr3TiffBlock(lib.get()).empty());
  EXPECT_EQ(exifEntryText(lib->exifTable, 0x9003), "2023:05:01 10:20:30");
  EXPECT_EQ(exifEntryText(lib->exifTable, 0x8827), "400");
  // 0x829A is the exposure time, expected as the decimal 0.008, that is 1/125.
  EXPECT_EQ(exifEntryText(lib->exifTable, 0x829A), "0.008");
}

// A forged CR2's EXIF record comes from what the library read while opening
// it, and is the record dng_info reads from the file, whatever the shot.
TEST(ExifCaptureForged, Cr2RecordFromTheOpenIsTheOneReadFromTheFile) {
  // Each shot changes the forged values a different way, so the comparison is checked against more
  // than one EXIF content.
  const struct {
    const char* name;
    std::function<void(forge::ForgeShot&)> adjust;
  } shots[] = {
      {"as forged", nullptr},
      {"with rights",
       [](forge::ForgeShot& shot) {
         shot.artist = "A. Photographer";
         shot.copyright = "Copyright A. Photographer";
       }},
      {"long exposure at high ISO",
       [](forge::ForgeShot& shot) {
         shot.exposureTime = {30, 1};
         shot.fNumber = {11, 1};
         shot.iso = 12800;
         shot.lensModel = "EF100mm f/2.8L MACRO IS USM";
       }},
  };
  for (const auto& s : shots) {
    SCOPED_TRACE(s.name);
    forge::Cr2ForgeOptions options;
    options.width = 1280;
    options.height = 640;
    options.writeTruth = false;
    options.adjustShot = s.adjust;
    std::vector<uint8_t> bytes;
    forge::buildCr2(options, bytes);

    auto lib = std::make_unique<Sensa_EXIF>(0);
    ASSERT_EQ(lib->open_buffer(bytes.data(), bytes.size()), 0);
    // The forged file must be recognised from its container as not a CR3, so readSourceExif takes
    // the CR2 path.
    EXPECT_FALSE(openedAsCr3(*lib));
    dng_host host;
    const AutoPtr<dng_exif> captured = readSourceExif(host, *lib);
    // A second, separate parse of the same bytes with dng_info gives the reference record that the
    // captured one must match field for field as text.
    dng_stream stream(bytes.data(), uint32(bytes.size()));
    dng_info info;
    info.Parse(host, stream);
    EXPECT_EQ(exifRecordText(*captured), exifRecordText(*info.fExif));
    EXPECT_EQ(captured->fModel, "Canon EOS 5D Mark IV");
    EXPECT_TRUE(captured->fExposureTime.As_real64() > 0.0);
  }
}

// Whether a file is a CR3 is what the library found, whatever its name says.
TEST(ExifCaptureForged, Cr3IsToldByTheContainerTheLibraryRead) {
  forge::Cr3ForgeOptions options;
  options.width = 320;
  options.height = 216;
  options.writeTruth = false;
  std::vector<uint8_t> bytes;
  forge::buildCr3(options, bytes);
  auto lib = std::make_unique<Sensa_EXIF>(0);
  ASSERT_EQ(lib->open_buffer(bytes.data(), bytes.size()), 0);
  // Only the container the library read decides this; the forged bytes carry no file name.
  EXPECT_TRUE(openedAsCr3(*lib));
  dng_host host;
  const AutoPtr<dng_exif> exif = readSourceExif(host, *lib);
  EXPECT_EQ(exif->fModel, "Canon EOS R5");
  // A positive exposure time shows the EXIF block was read, not just IFD0's identification.
  EXPECT_TRUE(exif->fExposureTime.As_real64() > 0.0);
}

}  // namespace
