// The forge's HEVC previews: the block layout of HDR PQ previews and CR3
// files that carry them.

#include <gtest/gtest.h>

#include <cmath>

#include "cr3_command.h"
#include "cr3_test_reader.h"
#include "cr3_writer.h"
#include "hdr_pq_preview.h"
#include "heif_command.h"
#include "heif_preview_block.h"

namespace {

using cr3_test::be16;
using cr3_test::be32;

// Every pixel holds 0x8000 in all three samples, a neutral grey, so the chroma planes derived from
// it sit at their midpoint.
forge::RgbImage grey(int width, int height) {
  forge::RgbImage image;
  image.width = width;
  image.height = height;
  image.samples.assign(size_t(width) * height * 3, 0x8000);
  return image;
}

TEST(HevcPreviewBlock, LaidOutAsTheCamerasWriteIt) {
  const std::vector<uint8_t> block = forge::makeHdrPqPreviewBlock(grey(96, 64));
  // The block parses as a flat run of exactly five boxes, in the order CISZ, hvcC, colr, pixi,
  // IMGD.
  const std::vector<cr3_test::Box> boxes = cr3_test::parseBoxes(block, 0, block.size(), "");
  ASSERT_EQ(boxes.size(), 5u);
  EXPECT_EQ(boxes[0].type, "CISZ");
  // CISZ is 0x14 bytes: an 8-byte header, then a payload whose width and height sit at offsets 4
  // and 8 as big-endian 32-bit words.
  EXPECT_EQ(boxes[0].size, 0x14u);
  EXPECT_EQ(be32(block, boxes[0].payload + 4), 96u);
  EXPECT_EQ(be32(block, boxes[0].payload + 8), 64u);

  EXPECT_EQ(boxes[1].type, "hvcC");
  const uint64_t hvcC = boxes[1].payload;
  EXPECT_EQ(block[hvcC], 1);               // configurationVersion
  EXPECT_EQ(block[hvcC + 16] & 3, 2);      // 4:2:2
  EXPECT_EQ(block[hvcC + 17] & 7, 2);      // 10-bit luma
  EXPECT_EQ(block[hvcC + 21] & 3, 3);      // 4-byte lengths
  EXPECT_EQ(block[hvcC + 22], 3);          // VPS, SPS, PPS
  EXPECT_EQ(block[hvcC + 23] & 0x3F, 32);  // the first array holds the VPS
  EXPECT_EQ(block[hvcC + 1] & 0x1F, 4);    // range-extensions profile, as 4:2:2 needs

  EXPECT_EQ(boxes[2].type, "colr");
  EXPECT_EQ(cr3_test::fourcc(block, boxes[2].payload), "nclx");
  // The nclx code points are primaries 9, transfer 16 and matrix 9, that is BT.2020 with PQ; the
  // full-range flag is the top bit of byte 10.
  EXPECT_EQ(be16(block, boxes[2].payload + 4), 9);
  EXPECT_EQ(be16(block, boxes[2].payload + 6), 16);
  EXPECT_EQ(be16(block, boxes[2].payload + 8), 9);
  EXPECT_EQ(block[boxes[2].payload + 10], 0x80);  // full range

  EXPECT_EQ(boxes[3].type, "pixi");
  EXPECT_EQ(boxes[4].type, "IMGD");
  // {N - 12, N - 16, unit}: one slice after the size of what follows.
  const uint32_t n = uint32_t(boxes[4].size);
  // For an IMGD of n bytes, n - 12 is everything after the first word (n minus the 8-byte header
  // and the word itself). n - 16 is the length of the single NAL unit behind the next 4-byte
  // prefix.
  EXPECT_EQ(be32(block, boxes[4].payload), n - 12);
  EXPECT_EQ(be32(block, boxes[4].payload + 4), n - 16);
}

// Parameter sets in the picture data: the configuration lists no arrays and
// IMGD holds VPS, SPS and PPS before the slice.
TEST(HevcPreviewBlock, ParameterSetsCanTravelInThePictureData) {
  // The extra arguments keep 10 bits and 4:2:2, as checked in the first block, and move the VPS,
  // SPS and PPS into IMGD.
  const std::vector<uint8_t> block = forge::makeHdrPqPreviewBlock(grey(96, 64), 10, forge::HevcChroma::Yuv422,
                                                                  forge::HevcParameterSetPlacement::PictureData);
  const std::vector<cr3_test::Box> boxes = cr3_test::parseBoxes(block, 0, block.size(), "");
  ASSERT_EQ(boxes.size(), 5u);
  ASSERT_EQ(boxes[1].type, "hvcC");
  // A 23-byte payload is the fixed part of the configuration record alone, ending in an array
  // count of zero.
  EXPECT_EQ(boxes[1].size, 8u + 23u);
  EXPECT_EQ(block[boxes[1].payload + 22], 0);  // no arrays
  ASSERT_EQ(boxes[4].type, "IMGD");
  std::vector<int> types;
  // The walk starts past IMGD's leading size word and reads 4-byte big-endian lengths. The NAL
  // unit type is bits 1 to 6 of each unit's first byte, with 32, 33 and 34 for VPS, SPS and PPS.
  uint64_t at = boxes[4].payload + 4;
  const uint64_t end = boxes[4].payload + boxes[4].size - 8;
  EXPECT_EQ(be32(block, boxes[4].payload), end - at);
  while (at + 4 < end) {
    const uint32_t length = be32(block, at);
    types.push_back((block[at + 4] >> 1) & 0x3F);
    at += 4 + length;
  }
  // Ending exactly at end shows the length-prefixed units fill IMGD with no bytes left over.
  EXPECT_EQ(at, end);
  ASSERT_EQ(types.size(), 4u);
  EXPECT_EQ(std::vector<int>(types.begin(), types.begin() + 3), (std::vector<int>{32, 33, 34}));
  EXPECT_LT(types[3], 32);  // the slice
}

TEST(HevcPreviewBlock, PqSignalForReferenceWhiteAndBlack) {
  // 10000 maps to a signal of 1.0, and 0 maps to a tiny value near 7e-7 rather than exactly zero.
  EXPECT_NEAR(forge::pqEncode(forge::kPqReferenceWhite), 0.5807, 0.001);  // BT.2408: 58 %
  EXPECT_NEAR(forge::pqEncode(10000), 1.0, 1e-9);
  EXPECT_NEAR(forge::pqEncode(0), 0.0000007, 0.000001);
  const forge::HevcPlanes planes = forge::makeHdrPqPlanes(grey(32, 16), 10, forge::HevcChroma::Yuv422);
  // Grey gives 512, the midpoint of 10-bit chroma, and 4:2:2 halves the chroma width from 32 to
  // 16.
  EXPECT_EQ(planes.samples[1][0], 512);  // neutral chroma
  EXPECT_EQ(planes.samples[2][0], 512);
  EXPECT_EQ(planes.chromaWidth(), 16);
}

// Width 33 cannot be halved for 4:2:2 chroma, so encodeHevc throws; 4:4:4 keeps full-width chroma
// and accepts the same size. allocate is called again after each format change.
TEST(HevcPreviewBlock, RefusesSizesTheChromaFormatCannotHold) {
  forge::HevcPlanes odd;
  odd.width = 33;
  odd.height = 16;
  odd.chroma = forge::HevcChroma::Yuv422;
  odd.allocate({0, 512, 512});
  EXPECT_THROW(forge::encodeHevc(odd, forge::HevcColour(), false), std::invalid_argument);
  odd.chroma = forge::HevcChroma::Yuv444;
  odd.allocate({0, 512, 512});
  EXPECT_NO_THROW(forge::encodeHevc(odd, forge::HevcColour(), false));
}

TEST(HevcPreviewCr3, PreviewBoxAndPictureTrackAreHevc) {
  forge::Cr3ForgeOptions options;
  options.width = 320;
  options.height = 214;
  options.frames = 1;
  options.writeTruth = false;
  options.previewCoding = forge::Cr3PreviewCoding::Hevc;
  std::vector<uint8_t> bytes;
  // buildCr3 fills bytes and reports the preview's place; preview.offset points at the block
  // itself, just past the PRVW header.
  const forge::Cr3ForgeResult result = forge::buildCr3(options, bytes);
  EXPECT_EQ(result.previewCoding, forge::Cr3PreviewCoding::Hevc);
  // The preview block follows the PRVW header and starts with CISZ.
  EXPECT_EQ(cr3_test::fourcc(bytes, result.preview.offset + 4), "CISZ");
  // The four bytes just before the block hold its size, big-endian.
  EXPECT_EQ(be32(bytes, result.preview.offset - 4), result.preview.size);
  // The picture track's sample entry carries the decoder configuration, not a JPEG marker.
  const auto top = cr3_test::parseBoxes(bytes, 0, bytes.size(), "");
  // top[1] is taken as moov, so moov must be the file's second top-level box.
  const cr3_test::Box& moov = top[1];
  const cr3_test::Box& craw = moov.child("trak").child("mdia").child("minf").child("stbl").child("stsd").child("CRAW");
  // The CRAW sample entry has hvcC as its one and only child.
  EXPECT_EQ(craw.childTypes(), std::vector<std::string>{"hvcC"});
}

TEST(HevcPreviewCr3, CommandTakesThePreviewCoding) {
  // Without --preview the coding is Jpeg, hevc is accepted and heif throws. --hevc-parameter-sets
  // likewise defaults to Configuration, takes picture and rejects sps.
  EXPECT_EQ(forge::parseCr3CommandLine({"out.CR3", "--preview", "hevc"}).options.previewCoding,
            forge::Cr3PreviewCoding::Hevc);
  EXPECT_EQ(forge::parseCr3CommandLine({"out.CR3"}).options.previewCoding, forge::Cr3PreviewCoding::Jpeg);
  EXPECT_THROW(forge::parseCr3CommandLine({"out.CR3", "--preview", "heif"}), std::invalid_argument);
  EXPECT_EQ(forge::parseCr3CommandLine({"out.CR3", "--hevc-parameter-sets", "picture"}).options.hevcParameterSets,
            forge::HevcParameterSetPlacement::PictureData);
  EXPECT_EQ(forge::parseCr3CommandLine({"out.CR3"}).options.hevcParameterSets,
            forge::HevcParameterSetPlacement::Configuration);
  EXPECT_THROW(forge::parseCr3CommandLine({"out.CR3", "--hevc-parameter-sets", "sps"}), std::invalid_argument);
}

}  // namespace

namespace {

// Defaults are 10 bits and 4:2:2, and --size takes WIDTHxHEIGHT. Each bad line must throw: the
// sizes 8x8 and a lone 64, bits of 9 or 12, chroma 400, the unknown --level, and an empty line
// with no output path.
TEST(HeifCommand, ParsesOptionsAndRejectsBadOnes) {
  const forge::HeifCommandLine defaults = forge::parseHeifCommandLine({"seed.bin"});
  EXPECT_EQ(defaults.outPath, "seed.bin");
  EXPECT_EQ(defaults.bits, 10);
  EXPECT_EQ(defaults.chroma, forge::HevcChroma::Yuv422);
  const forge::HeifCommandLine line =
      forge::parseHeifCommandLine({"seed.bin", "--size", "64x48", "--bits", "8", "--chroma", "420"});
  EXPECT_EQ(line.width, 64);
  EXPECT_EQ(line.height, 48);
  EXPECT_EQ(line.bits, 8);
  EXPECT_EQ(line.chroma, forge::HevcChroma::Yuv420);
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"a.bin", "--size", "8x8"},
                                              {"a.bin", "--size", "64"},
                                              {"a.bin", "--bits", "9"},
                                              {"a.bin", "--bits", "12"},
                                              {"a.bin", "--chroma", "400"},
                                              {"a.bin", "--level", "1"},
                                              {}})
    EXPECT_THROW(forge::parseHeifCommandLine(bad), std::invalid_argument);
}

}  // namespace
