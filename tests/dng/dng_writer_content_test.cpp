#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dng/dng_exception.h"
#include "dng/dng_file_stream.h"
#include "dng/dng_image_writer.h"
#include "dng/dng_info.h"
#include "dng/dng_memory_stream.h"
#include "dng/dng_preview.h"
#include "dng_check.h"
#include "dng_test_negative.h"
#include "forge/jpeg_preview.h"

namespace {

using dng_test::ScratchFolder;

// Gives every entry distinct values so the written tag shows where each one landed. The hue shift
// is h - 1.5, the saturation scale 1 + 0.01 s, and the value scale 1 + 0.001 v.
dng_hue_sat_map rampMap(uint32_t hue, uint32_t sat, uint32_t val) {
  dng_hue_sat_map map;
  map.SetDivisions(hue, sat, val);
  for (uint32_t v = 0; v < val; ++v) {
    for (uint32_t h = 0; h < hue; ++h) {
      for (uint32_t s = 0; s < sat; ++s) {
        dng_hue_sat_map::HSBModify m;
        m.fHueShift = static_cast<float>(h) - 1.5f;
        m.fSatScale = 1.0f + 0.01f * s;
        m.fValScale = 1.0f + 0.001f * v;
        map.SetDeltaKnownWriteable(h, s, v, m);
      }
    }
  }
  return map;
}

// Returns a new EXIF that the caller owns. writeFullNegative hands it to ResetExif, and the
// readback check holds a second copy in an AutoPtr, so both sides compare against identical
// content.
dng_exif* richExif() {
  auto* x = new dng_exif();
  x->fMake = "Canon";
  x->fModel = "Canon EOS R5";
  x->fArtist = "A. Photographer";
  x->fCopyright = "(c) A. Photographer";
  dng_date_time dt;
  dt.Parse("2023:05:01 10:20:30");
  x->fDateTime.SetDateTime(dt);
  x->fDateTimeOriginal.SetDateTime(dt);
  x->fDateTimeOriginal.SetSubseconds("25");
  x->fDateTimeOriginal.SetOffset("+02:00");
  // The digitized date copies the original one, including the subseconds and offset set just
  // above.
  x->fDateTimeDigitized = x->fDateTimeOriginal;
  // 1/125 lies on the shutter series, so it is stored as exactly 1/125, which the readback
  // expects.
  x->SetExposureTime(1.0 / 125);
  x->SetFNumber(5.6);
  x->fExposureProgram = 3;
  x->fISOSpeedRatings[0] = 400;
  x->fSensitivityType = 2;
  x->fRecommendedExposureIndex = 400;
  x->fExposureBiasValue = dng_srational(-1, 3);
  x->fMaxApertureValue = dng_urational(297, 100);
  x->fMeteringMode = 5;
  x->fFlash = 16;
  x->fFocalLength = dng_urational(50, 1);
  x->fFocalPlaneXResolution = dng_urational(8192000, 1419);
  x->fFocalPlaneYResolution = dng_urational(5464000, 947);
  x->fFocalPlaneResolutionUnit = 2;
  x->fWhiteBalance = 0;
  x->fExposureMode = 0;
  x->fSceneCaptureType = 0;
  x->fCustomRendered = 0;
  x->fColorSpace = 1;
  x->fUserComment = "first light";
  x->fOwnerName = "Owner";
  x->fCameraSerialNumber = "012345678901";
  x->fLensMake = "Canon";
  x->fLensName = "RF24-105mm F4 L IS USM";
  x->fLensSerialNumber = "9900001234";
  x->fLensInfo[0] = dng_urational(24, 1);
  x->fLensInfo[1] = dng_urational(105, 1);
  x->fLensInfo[2] = dng_urational(4, 1);
  x->fLensInfo[3] = dng_urational(4, 1);
  x->fGPSVersionID = 0x02030000;
  x->fGPSLatitudeRef = "N";
  x->fGPSLatitude[0] = dng_urational(48, 1);
  x->fGPSLatitude[1] = dng_urational(51, 1);
  x->fGPSLatitude[2] = dng_urational(2412, 100);
  x->fGPSLongitudeRef = "E";
  x->fGPSLongitude[0] = dng_urational(2, 1);
  x->fGPSLongitude[1] = dng_urational(17, 1);
  x->fGPSLongitude[2] = dng_urational(4010, 100);
  x->fGPSAltitudeRef = 0;
  x->fGPSAltitude = dng_urational(35, 1);
  x->fGPSTimeStamp[0] = dng_urational(8, 1);
  x->fGPSTimeStamp[1] = dng_urational(20, 1);
  x->fGPSTimeStamp[2] = dng_urational(30, 1);
  x->fGPSDateStamp = "2023:05:01";
  x->fGPSMapDatum = "WGS-84";
  return x;
}

// Each sample is i * 97 mod 65536, a deterministic pattern that is not flat; the sample count is
// computed in size_t before the JPEG is encoded.
std::vector<uint8_t> testJpeg(int width, int height) {
  forge::RgbImage rgb;
  rgb.width = width;
  rgb.height = height;
  rgb.samples.resize(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < rgb.samples.size(); ++i) rgb.samples[i] = static_cast<uint16_t>((i * 97) % 65536);
  return forge::encodeJpeg(rgb);
}

// A negative as the assembly builds it for a camera with an embedded profile,
// private data and both previews; written to `path`.
void writeFullNegative(const std::string& path, bool uncompressed) {
  dng_host host;
  AutoPtr<dng_negative> negative(host.Make_dng_negative());
  dng_test::describe(*negative, false);
  // The active area (top 4, left 8, bottom 340, right 600) must fit the 600 x 342 mosaic made
  // below. The crop at 16,16 of size 560 x 304 ends at 576 x 320, inside the area's 592 x 336.
  negative->SetActiveArea(dng_rect(4, 8, 340, 600));
  negative->SetDefaultCropOrigin(16, 16);
  negative->SetDefaultCropSize(560, 304);
  // The neutral gets four values although describe set three colour channels. The test then
  // expects AsShotNeutral with count 3 in the file.
  dng_vector neutral(4);
  neutral[0] = 0.5;
  neutral[1] = 1.0;
  neutral[2] = 0.6667;
  neutral[3] = 1.0;
  negative->SetCameraNeutral(neutral);
  // The test expects this rotation as TIFF orientation 6 in IFD0.
  negative->SetBaseOrientation(dng_orientation::Rotate90CW());
  negative->SetCameraCalibration1(dng_matrix_3by3(1.02, 0, 0, 0, 1, 0, 0, 0, 0.98));
  negative->SetCameraCalibration2(dng_matrix_3by3(1.02, 0, 0, 0, 1, 0, 0, 0, 0.98));
  negative->SetCameraCalibrationSignature("com.sensa");

  AutoPtr<dng_camera_profile> profile(new dng_camera_profile());
  profile->SetColorMatrix1(dng_matrix_3by3(1.16, -0.6048, 0.0405, -0.3331, 1.0643, 0.3113, -0.0007, 0.0513, 0.6109));
  profile->SetColorMatrix2(dng_matrix_3by3(0.9766, -0.2953, -0.1254, -0.4276, 1.2116, 0.2433, -0.0437, 0.1336, 0.5131));
  profile->SetForwardMatrix1(dng_matrix_3by3(0.4511, 0.3708, 0.1424, 0.1946, 0.7623, 0.0431, 0.0603, 0.0015, 0.7633));
  profile->SetForwardMatrix2(dng_matrix_3by3(0.4564, 0.288, 0.22, 0.2522, 0.6781, 0.0697, 0.1079, 0.0013, 0.716));
  profile->SetCalibrationIlluminant1(lsStandardLightA);
  profile->SetCalibrationIlluminant2(lsD65);
  profile->SetProfileCalibrationSignature("com.adobe");
  profile->SetName("Adobe Standard");
  profile->SetCopyright("Copyright 2022 Twindle test");
  profile->SetEmbedPolicy(pepAllowCopying);
  // Two 6 x 4 x 1 hue/saturation maps and a 4 x 2 x 3 look table. The look table is the reason the
  // test expects backward version 1.3 in IFD0.
  profile->SetHueSatDeltas1(rampMap(6, 4, 1));
  profile->SetHueSatDeltas2(rampMap(6, 4, 1));
  profile->SetLookTable(rampMap(4, 2, 3));
  negative->AddProfile(profile);

  // Private data layout: "Adobe" with its NUL, "MakN", a big-endian byte count, the "II" mark, a
  // 32-bit value and the 18-byte note. That is 6 + 4 + 4 + 2 + 4 + 18 = 38 bytes, the count the
  // test expects.
  dng_memory_stream makerNote(host.Allocator());
  makerNote.SetBigEndian();
  // A length of 6 copies the literal's terminating zero as well.
  makerNote.Put("Adobe", 6);
  makerNote.Put("MakN", 4);
  // A one-entry Canon maker note (model id), little-endian, as a camera writes it.
  const uint8_t note[18] = {1, 0, 0x10, 0, 4, 0, 1, 0, 0, 0, 0x21, 0x04, 0, 0x80, 0, 0, 0, 0};
  // The count covers what follows it: the two order bytes, the 32-bit value and the note, 2 + 4 +
  // 18 = 24.
  makerNote.Put_uint32(6 + sizeof(note));
  makerNote.Put("II", 2);
  makerNote.Put_uint32(0x1234);
  makerNote.Put(note, sizeof(note));
  AutoPtr<dng_memory_block> privateData(makerNote.AsMemoryBlock(host.Allocator()));
  negative->SetPrivateData(privateData);

  // The active area and crop set above are checked against this 600 x 342 extent.
  AutoPtr<dng_image> image(dng_test::makeMosaic(host, 600, 342, 7));
  negative->SetStage1Image(image);

  dng_preview_list previews;
  const std::vector<uint8_t> jpeg = testJpeg(320, 212);
  auto* jpegPreview = new dng_jpeg_preview();
  // dng_point takes rows first, hence (212, 320) for a 320-wide preview.
  jpegPreview->fPreviewSize = dng_point(212, 320);
  // The block is sized exactly to the encoded JPEG before the bytes are copied in.
  jpegPreview->fCompressedData.Reset(host.Allocate(static_cast<uint32_t>(jpeg.size())));
  std::memcpy(jpegPreview->fCompressedData->Buffer(), jpeg.data(), jpeg.size());
  AutoPtr<dng_preview> p1(jpegPreview);
  previews.Append(p1);
  // A 170 x 256 byte thumbnail with three planes, where each sample is r + c * k truncated to 8
  // bits. The test expects it as IFD0, with width 256.
  auto* thumb = new dng_simple_image(dng_rect(170, 256), 3, ttByte, host.Allocator());
  for (int r = 0; r < 170; ++r)
    for (int c = 0; c < 256; ++c)
      for (uint32_t k = 0; k < 3; ++k) *thumb->Buffer().DirtyPixel_uint8(r, c, k) = static_cast<uint8_t>(r + c * k);
  auto* imagePreview = new dng_image_preview();
  imagePreview->fImage.Reset(thumb);
  AutoPtr<dng_preview> p2(imagePreview);
  previews.Append(p2);

  // The EXIF is replaced on a clone, so the negative's own metadata stays as describe left it, and
  // WriteDNG receives the clone.
  AutoPtr<dng_metadata> metadata(negative->Metadata().Clone(host.Allocator()));
  metadata->ResetExif(richExif());
  // The 8192-byte buffered stream closes when this function returns, before any test reads the
  // path.
  dng_file_stream stream(path.c_str(), true, 8192);
  // DNG 1.4 with both previews. `uncompressed` selects between the compression values 1 and 7 that
  // the parameterised writer test checks.
  dng_image_writer().WriteDNG(host, stream, *negative, *metadata, &previews, dngVersion_1_4_0_0, uncompressed);
}

TEST(DngWriterContent, FullNegativeIsValidAndCarriesEveryTag) {
  ScratchFolder folder;
  const std::string path = folder.file("full.dng");
  writeFullNegative(path, false);
  EXPECT_EQ(twindle_test::validatorWarnings(path), std::vector<std::string>{});

  const twindle_test::DngFile dng = twindle_test::readDng(path);
  const auto& ifd0 = dng.ifd0;
  // NewSubFileType 1 marks IFD0 as a reduced-resolution image.
  EXPECT_EQ(ifd0.at(0x00FE).unsignedValue(), 1u);  // IFD0 is the RGB thumbnail
  EXPECT_EQ(ifd0.at(0x0100).unsignedValue(), 256u);
  EXPECT_EQ(ifd0.at(50706).bytes, (std::vector<uint8_t>{1, 4, 0, 0}));
  EXPECT_EQ(ifd0.at(50707).bytes, (std::vector<uint8_t>{1, 3, 0, 0}));  // the look table needs 1.3
  EXPECT_EQ(ifd0.at(0x0112).unsignedValue(), 6u);                       // rotated 90 CW
  EXPECT_EQ(ifd0.at(50708).text(), "Canon EOS R5");
  EXPECT_EQ(ifd0.at(50728).count, 3u);  // AsShotNeutral: one per colour plane
  EXPECT_NEAR(ifd0.at(50728).number(2), 0.6667, 1e-6);
  // Type 10 is SRATIONAL, needed for the negative entries of ColorMatrix1; the 9 values are
  // compared one by one below.
  EXPECT_EQ(ifd0.at(50721).type, 10);
  EXPECT_EQ(ifd0.at(50721).count, 9u);
  EXPECT_NEAR(ifd0.at(50721).number(1), -0.6048, 1e-9);
  EXPECT_EQ(ifd0.at(50937).numbers(), (std::vector<double>{6, 4, 1}));
  EXPECT_EQ(ifd0.at(50938).count, 6u * 4 * 3);
  EXPECT_EQ(ifd0.at(50939).count, 6u * 4 * 3);
  EXPECT_EQ(ifd0.at(50981).numbers(), (std::vector<double>{4, 2, 3}));
  EXPECT_EQ(ifd0.at(50982).count, 4u * 2 * 3 * 3);
  // The expected 1.01 is 1 + 0.01 times saturation index 1 from rampMap, and it does not depend on
  // hue or value.
  EXPECT_FLOAT_EQ(ifd0.at(50982).number(3 * 9 + 1), 1.01f);  // value 1, hue 1, sat 1: saturation scale
  EXPECT_EQ(ifd0.at(50936).text(), "Adobe Standard");
  EXPECT_EQ(ifd0.at(50735).text(), "012345678901");
  // These are the 38 bytes of private data built in writeFullNegative, starting with the ten-byte
  // header.
  EXPECT_EQ(ifd0.at(50740).count, 38u);
  EXPECT_EQ(std::string(ifd0.at(50740).bytes.begin(), ifd0.at(50740).bytes.begin() + 10),
            std::string("Adobe\0MakN", 10));

  ASSERT_EQ(dng.subIfds.size(), 2u);
  const auto& raw = dng.raw();
  EXPECT_EQ(raw.at(50714).numbers(), (std::vector<double>{510, 512, 514, 511}));
  EXPECT_EQ(raw.at(50717).unsignedValue(), 16383u);
  EXPECT_EQ(raw.at(50829).numbers(), (std::vector<double>{4, 8, 340, 600}));
  EXPECT_EQ(raw.at(50720).numbers(), (std::vector<double>{560, 304}));
  // CFAPattern 0 1 / 1 2 is red, green over green, blue, using TIFF/EP colour indices.
  EXPECT_EQ(raw.at(0x828E).bytes, (std::vector<uint8_t>{0, 1, 1, 2}));
  // The second sub-IFD holds the JPEG preview: compression 7, photometric 6 (YCbCr), width 320.
  const auto& preview = dng.subIfds[1];
  EXPECT_EQ(preview.at(0x0103).unsignedValue(), 7u);
  EXPECT_EQ(preview.at(0x0106).unsignedValue(), 6u);
  EXPECT_EQ(preview.at(0x0100).unsignedValue(), 320u);

  // The EXIF reads back through the layer's own TIFF reader.
  dng_host host;
  dng_file_stream in(path.c_str());
  dng_info info;
  info.Parse(host, in);
  const dng_exif& x = *info.fExif;
  // A fresh richExif supplies the reference values and is freed by the AutoPtr.
  AutoPtr<dng_exif> expected(richExif());
  EXPECT_EQ(x.fMake, expected->fMake);
  EXPECT_EQ(x.fModel, expected->fModel);
  EXPECT_EQ(x.fCopyright, expected->fCopyright);
  EXPECT_TRUE(x.fDateTimeOriginal == expected->fDateTimeOriginal);
  EXPECT_EQ(x.fExposureTime.n, 1u);
  EXPECT_EQ(x.fExposureTime.d, 125u);
  EXPECT_DOUBLE_EQ(x.fFNumber.As_real64(), 5.6);
  EXPECT_EQ(x.fISOSpeedRatings[0], 400u);
  // -1/3 must keep its sign through the signed rational tag.
  EXPECT_EQ(x.fExposureBiasValue.n, -1);
  EXPECT_EQ(x.fFlash, 16u);
  EXPECT_EQ(x.fUserComment, "first light");
  EXPECT_EQ(x.fLensName, expected->fLensName);
  EXPECT_EQ(x.fLensSerialNumber, expected->fLensSerialNumber);
  EXPECT_EQ(x.fLensInfo[1].n, 105u);
  EXPECT_EQ(x.fGPSVersionID, 0x02030000u);
  EXPECT_EQ(x.fGPSLatitudeRef, "N");
  EXPECT_EQ(x.fGPSLongitude[2].n, 4010u);
  EXPECT_EQ(x.fGPSDateStamp, "2023:05:01");
}

TEST(DngWriterContent, UncompressedFullNegativeIsValid) {
  ScratchFolder folder;
  const std::string path = folder.file("plain.dng");
  // Same negative, with the raw written with compression 1.
  writeFullNegative(path, true);
  EXPECT_EQ(twindle_test::validatorWarnings(path), std::vector<std::string>{});
}

// EXIF's two-part Copyright ("photographer\0editor\0") is kept. libtiff reads
// only the first part and says so; exiftool and our reader take both.
TEST(DngWriterContent, EditorCopyrightIsTheSecondPartOfCopyright) {
  ScratchFolder folder;
  const std::string path = folder.file("copyright.dng");
  dng_host host;
  AutoPtr<dng_negative> negative(host.Make_dng_negative());
  dng_test::describe(*negative);
  AutoPtr<dng_image> image(dng_test::makeMosaic(host, 64, 32, 1));
  negative->SetStage1Image(image);
  AutoPtr<dng_exif> exif(new dng_exif());
  exif->fCopyright = "Photographer";
  exif->fCopyright2 = "Editor";
  AutoPtr<dng_metadata> metadata(negative->Metadata().Clone(host.Allocator()));
  // Release passes the object to ResetExif so that the AutoPtr does not also delete it.
  metadata->ResetExif(exif.Release());
  {
    // The scope closes the stream before the file is checked and parsed.
    dng_file_stream stream(path.c_str(), true);
    dng_image_writer().WriteDNG(host, stream, *negative, *metadata);
  }
  EXPECT_EQ(twindle_test::exiftoolWarnings(path), std::vector<std::string>{});
  const twindle_test::DngFile dng = twindle_test::readDng(path);
  // Both parts are written as one ASCII value, each NUL-terminated, for 20 bytes in all.
  EXPECT_EQ(dng.ifd0.at(0x8298).bytes, (std::vector<uint8_t>{'P', 'h', 'o', 't', 'o', 'g', 'r', 'a', 'p', 'h',
                                                             'e', 'r', 0,   'E', 'd', 'i', 't', 'o', 'r', 0}));
  dng_file_stream in(path.c_str());
  dng_info info;
  info.Parse(host, in);
  EXPECT_EQ(info.fExif->fCopyright, "Photographer");
  EXPECT_EQ(info.fExif->fCopyright2, "Editor");
}

// Reads the whole file in binary into a string; a file that cannot be opened gives an empty
// string.
std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A write that fails half way (here: the file size limit) leaves the existing
// file as it was and no temporary file behind.
TEST(DngWriterContent, FailedOverwriteKeepsTheExistingFile) {
  ScratchFolder folder;
  const std::string path = folder.file("out.dng");
  { std::ofstream(path) << "an earlier DNG"; }

  dng_host host;
  AutoPtr<dng_negative> negative(host.Make_dng_negative());
  dng_test::describe(*negative);
  // Enough noise that the compressed tiles also pass the size limit.
  AutoPtr<dng_image> image(dng_test::makeMosaic(host, 1200, 700, 3));
  negative->SetStage1Image(image);

  // Both paths: strips written from the frame, tiles streamed from the coders.
  for (const bool uncompressed : {true, false}) {
    rlimit previous;
    // The limit is saved before and restored after each pass, so the next pass and later tests run
    // with the original limit.
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit small = previous;
    small.rlim_cur = 64 * 1024;
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of terminating the
    // process; the previous handler is restored afterwards.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    bool threw = false;
    try {
      host.SetThreadCount(2);
      dng_file_stream stream(path.c_str(), true);
      dng_image_writer().WriteDNG(host, stream, *negative, negative->Metadata(), nullptr, dngVersion_1_4_0_0,
                                  uncompressed);
    } catch (const dng_exception& e) {
      // Only a write-file error counts; any other dng_exception leaves threw false and fails the
      // expectation below.
      threw = e.ErrorCode() == dng_error_write_file;
    }
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(threw) << uncompressed;
    // The old contents and a lone directory entry show that nothing replaced out.dng and no other
    // file remains.
    EXPECT_EQ(contentOf(path), "an earlier DNG") << uncompressed;
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.dng"}) << uncompressed;
  }
}

TEST(DngWriterContent, SuccessfulOverwriteReplacesTheFile) {
  ScratchFolder folder;
  const std::string path = folder.file("out.dng");
  { std::ofstream(path) << "an earlier DNG"; }
  writeFullNegative(path, false);
  EXPECT_NO_THROW(twindle_test::readDng(path));
  // After a successful write, only out.dng may remain in the folder.
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.dng"});
}

TEST(DngWriterContent, MissingFolderIsAnOpenError) {
  try {
    // The constructor must throw dng_error_open_file when the folder does not exist.
    dng_file_stream stream("/nonexistent-folder/out.dng", true);
    FAIL() << "opened";
  } catch (const dng_exception& e) {
    EXPECT_EQ(e.ErrorCode(), dng_error_open_file);
  }
}

// Inconsistent negatives are refused before anything is written.
TEST(DngWriterContent, RefusesBrokenLayouts) {
  // Each case spoils an otherwise valid negative; a null spoil marks the case with a profile that
  // has no matrices.
  struct Case {
    const char* name;
    void (*spoil)(dng_negative&);
  };
  const Case cases[] = {
      {"active area outside the image", [](dng_negative& n) { n.SetActiveArea(dng_rect(0, 0, 400, 600)); }},
      {"crop outside the active area",
       [](dng_negative& n) {
         n.SetActiveArea(dng_rect(0, 0, 300, 500));
         n.SetDefaultCropOrigin(16, 16);
         // 16 + 500 = 516 exceeds the 500-wide active area, while 16 + 284 = 300 still fits its
         // height.
         n.SetDefaultCropSize(500, 284);
       }},
      {"neutral with two values", [](dng_negative& n) { n.SetCameraNeutral(dng_vector(2)); }},
      {"no CFA pattern", [](dng_negative& n) { n.SetColorKeys(colorKeyRed, colorKeyGreen); }},
      {"no colour matrix", nullptr},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    dng_host host;
    AutoPtr<dng_negative> negative(host.Make_dng_negative());
    // Without a spoiler: a negative whose profile has no matrices.
    dng_test::describe(*negative, c.spoil != nullptr);
    if (!c.spoil) {
      AutoPtr<dng_camera_profile> bare(new dng_camera_profile());
      negative->AddProfile(bare);
    }
    AutoPtr<dng_image> image(dng_test::makeMosaic(host, 600, 342, 3));
    negative->SetStage1Image(image);
    if (c.spoil) c.spoil(*negative);
    const std::string path = folder.file("bad.dng");
    EXPECT_THROW(
        {
          dng_file_stream stream(path.c_str(), true);
          dng_image_writer().WriteDNG(host, stream, *negative, negative->Metadata());
        },
        dng_exception)
        << c.name;
    // The scratch folder must be empty afterwards, meaning no file, finished or partial, is left.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{}) << c.name;
  }
}

}  // namespace
