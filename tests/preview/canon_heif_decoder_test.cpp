/*
 * Tests canon_heif_decoder::parse_heif_preview against HEVC preview blocks built by the forge and
 * the preview fixtures. Lossless blocks let a test compare every decoded sample with the planes
 * that went in, across bit depths and chroma layouts. Other tests cover the bottom-row crop, a
 * camera-like PQ block, parameter sets carried in the picture data, and the refusal of damaged,
 * monochrome and oversized blocks. editBox rewrites one box of a block to produce damaged
 * variants. One decoder object is reused across calls to show that nothing carries over from one
 * stream to the next.
 */
#include "canon_heif_decoder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "hdr_pq_preview.h"
#include "heif_atoms.h"
#include "preview_fixtures.h"

namespace {

using forge::HevcChroma;
using preview_test::losslessBlock;

struct Layout {
  int bits;
  HevcChroma chroma;
  int width, height;
};

// Samples that differ from pixel to pixel, so that a wrong stride, plane or
// chroma position shows.
forge::HevcPlanes patternPlanes(const Layout& l) {
  forge::HevcPlanes planes = preview_test::flatPlanes(l.width, l.height, l.bits, l.chroma, {0, 0, 0});
  const int range = 1 << l.bits;
  // Luma is (7x + 3y) mod range, so (1,0) is 7 and (0,1) is 3. The chroma planes use other factors
  // and offsets, so the three planes differ at most positions and a mix-up shows.
  for (int y = 0; y < l.height; ++y)
    for (int x = 0; x < l.width; ++x) planes.samples[0][size_t(y) * l.width + x] = uint16_t((x * 7 + y * 3) % range);
  for (int y = 0; y < planes.chromaHeight(); ++y) {
    for (int x = 0; x < planes.chromaWidth(); ++x) {
      planes.samples[1][size_t(y) * planes.chromaWidth() + x] = uint16_t((x * 5 + y * 11 + 40) % range);
      planes.samples[2][size_t(y) * planes.chromaWidth() + x] = uint16_t((x * 13 + y * 2 + 90) % range);
    }
  }
  return planes;
}

const forge::HevcColour kIdentity{1, 13, 0, true};  // GBR: R is Cr, G is Y', B is Cb

TEST(CanonHeifDecoder, DecodesForgedPreviewsExactly) {
  canon_heif_decoder decoder;
  // The sizes include odd widths and heights and sizes that are not multiples of 8.
  const Layout layouts[] = {{8, HevcChroma::Yuv420, 64, 48},  {10, HevcChroma::Yuv420, 66, 34},
                            {8, HevcChroma::Yuv422, 40, 24},  {10, HevcChroma::Yuv422, 96, 64},
                            {10, HevcChroma::Yuv444, 33, 21}, {8, HevcChroma::Yuv444, 17, 19}};
  for (const Layout& l : layouts) {
    SCOPED_TRACE(testing::Message() << l.bits << " bits, chroma " << int(l.chroma) << ", " << l.width << "x"
                                    << l.height);
    const forge::HevcPlanes planes = patternPlanes(l);
    const std::vector<uint8_t> block = losslessBlock(planes, &kIdentity);
    heif_decoder_rgbimage image;
    // A crop of 0 returns the full height.
    ASSERT_TRUE(decoder.parse_heif_preview(block.data(), uint32_t(block.size()), 16, 0, false, image));
    ASSERT_EQ(image.width, l.width);
    ASSERT_EQ(image.height, l.height);
    EXPECT_EQ(image.colorProfile.profileKind, 1);
    const bool deep = l.bits > 8;
    // Formats 131 and 67 match the loop below, which reads 2 bytes per channel for deep samples
    // and 1 byte otherwise.
    ASSERT_EQ(image.pixelFormat, deep ? 131 : 67);
    // These are the chroma shifts. For pixel (5,3), 4:2:0 reads chroma (2,1), 4:2:2 reads (2,3),
    // and 4:4:4 reads (5,3).
    const int sx = l.chroma == HevcChroma::Yuv444 ? 0 : 1, sy = l.chroma == HevcChroma::Yuv420 ? 1 : 0;
    int mismatches = 0;
    for (int y = 0; y < l.height; ++y) {
      for (int x = 0; x < l.width; ++x) {
        const size_t c = size_t(y >> sy) * planes.chromaWidth() + (x >> sx);
        // Expected R, G, B come from planes 2, 0 and 1.
        const int expected[3] = {planes.samples[2][c], planes.samples[0][size_t(y) * l.width + x],
                                 planes.samples[1][c]};
        for (int ch = 0; ch < 3; ++ch) {
          int got;
          if (deep) {
            uint16_t v;
            std::memcpy(&v, image.pixels.data() + ((size_t(y) * l.width + x) * 3 + ch) * 2, 2);
            // Deep samples are stored in the top bits of 16. For 10 bits the shift is 6, so 65472
            // gives back 1023.
            got = v >> (16 - l.bits);
          } else {
            got = image.pixels[(size_t(y) * l.width + x) * 3 + ch];
          }
          mismatches += got != expected[ch];
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST(CanonHeifDecoder, CropsBottomRowsOnlyFromTallerPictures) {
  canon_heif_decoder decoder;
  // 24 rows with a crop of 8 give 16 rows. 16-row pictures keep all 16 rows whatever the crop,
  // including 0.
  for (const auto [height, crop, expected] : {std::array<int, 3>{24, 8, 16}, {16, 16, 16}, {16, 20, 16}, {16, 0, 16}}) {
    const auto block =
        losslessBlock(preview_test::flatPlanes(16, height, 8, HevcChroma::Yuv420, {90, 128, 128}), nullptr);
    heif_decoder_rgbimage image;
    ASSERT_TRUE(decoder.parse_heif_preview(block.data(), uint32_t(block.size()), 8, crop, false, image));
    EXPECT_EQ(image.height, expected) << height << " rows, crop " << crop;
    // Only the reported height changes; the pixel buffer still holds every stored row.
    EXPECT_EQ(image.pixels.size(), size_t(16) * height * 3);  // the stored rows stay
  }
}

TEST(CanonHeifDecoder, CameraLikePqPreviewDecodes) {
  canon_heif_decoder decoder;
  // 106 rows with a crop of 8 give the 98 checked below.
  const auto block = forge::makeHdrPqPreviewBlock(preview_test::flatRgb(160, 106, {200, 120, 60}));
  const auto atoms = getAtoms(block.data(), uint32_t(block.size()));
  ASSERT_GE(atoms.size(), 5u);
  EXPECT_EQ(atoms[0].atomType, fourcc("CISZ"));  // the block starts like the cameras' blocks
  heif_decoder_rgbimage image;
  ASSERT_TRUE(decoder.parse_heif_preview(block.data(), uint32_t(block.size()), 8, 8, false, image));
  EXPECT_EQ(image.pixelFormat, 67);
  EXPECT_EQ(image.width, 160);
  EXPECT_EQ(image.height, 98);
  EXPECT_EQ(image.colorProfile.colourPrimaries, 9);
  EXPECT_EQ(image.colorProfile.transferCharacteristics, 16);
  EXPECT_EQ(image.colorProfile.matrixCoefficients, 9);
  EXPECT_TRUE(image.colorProfile.fullRange);
}

// Rewrites the box of `type`: its payload replaced by `edit(payload)`.
std::vector<uint8_t> editBox(const std::vector<uint8_t>& block, const char (&type)[5],
                             const std::function<void(std::vector<uint8_t>&)>& edit) {
  // Each box is rewritten as a 4-byte big-endian size followed by the type, and the size counts
  // the 8-byte header, so a 23-byte payload gives 31.
  std::vector<uint8_t> out;
  for (const image_atom_t& atom : getAtoms(block.data(), uint32_t(block.size()))) {
    std::vector<uint8_t> payload(atom.payload, atom.payload + atom.payloadLength);
    if (atom.atomType == fourcc(type)) {
      edit(payload);
      if (payload.empty()) continue;  // an empty edit drops the box
    }
    const uint32_t size = uint32_t(payload.size() + 8);
    out.insert(out.end(), {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)});
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(atom.atomType >> s));
    out.insert(out.end(), payload.begin(), payload.end());
  }
  return out;
}

TEST(CanonHeifDecoder, DamagedBlocksFailCleanly) {
  canon_heif_decoder decoder;
  const auto good = losslessBlock(patternPlanes({10, HevcChroma::Yuv422, 48, 32}), &kIdentity);
  auto drop = [](std::vector<uint8_t>& p) { p.clear(); };
  // Every block here must be refused. Cutting hvcC to its 22 fixed bytes with an array count of
  // zero leaves the block without parameter sets.
  std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"no IMGD", editBox(good, "IMGD", drop)},
      {"no hvcC", editBox(good, "hvcC", drop)},
      {"no parameter sets in hvcC or the picture data",
       editBox(good, "hvcC", [](std::vector<uint8_t>& p) { p.resize(23), p[22] = 0; })},
      {"IMGD of 2 bytes", editBox(good, "IMGD", [](std::vector<uint8_t>& p) { p.resize(2); })},
      {"IMGD of 4 bytes", editBox(good, "IMGD", [](std::vector<uint8_t>& p) { p.resize(4); })},
      {"unit length past the end", editBox(good, "IMGD", [](std::vector<uint8_t>& p) { p[4] = 0x7F; })},
      {"truncated slice", editBox(good, "IMGD", [](std::vector<uint8_t>& p) { p.resize(p.size() / 2); })},
      {"slice bytes scrambled", editBox(good, "IMGD",
                                        [](std::vector<uint8_t>& p) {
                                          // The first 12 bytes stay, so the unit framing can still
                                          // be read.
                                          for (size_t i = 12; i < p.size(); ++i) p[i] = uint8_t(i * 151 + 7);
                                        })},
      {"parameter sets scrambled", editBox(good, "hvcC",
                                           [](std::vector<uint8_t>& p) {
                                             for (size_t i = 30; i < p.size(); ++i) p[i] ^= 0x5A;
                                           })},
  };
  std::vector<uint8_t> tinyBox = good;
  // Byte 3 is the low byte of the first box's big-endian size.
  tinyBox[3] = 4;  // the first box claims 4 bytes
  cases.push_back({"box size below 8", tinyBox});
  for (const auto& [name, block] : cases) {
    heif_decoder_rgbimage image;
    EXPECT_FALSE(decoder.parse_heif_preview(block.data(), uint32_t(block.size()), 8, 8, false, image)) << name;
  }
  // Prefixes are cut at every 97th byte starting from 0, and each must fail.
  for (size_t cut = 0; cut < good.size(); cut += 97) {
    heif_decoder_rgbimage image;
    EXPECT_FALSE(decoder.parse_heif_preview(good.data(), uint32_t(cut), 8, 8, false, image)) << "cut at " << cut;
  }
  heif_decoder_rgbimage image;
  // Null data with a nonzero length must be refused.
  EXPECT_FALSE(decoder.parse_heif_preview(nullptr, 100, 8, 8, false, image));
}

// A configuration that lists no parameter sets leaves them to the picture data:
// such a block decodes to the same picture as one that carries them in hvcC.
TEST(CanonHeifDecoder, ParameterSetsInThePictureDataDecode) {
  canon_heif_decoder decoder;
  const forge::HevcPlanes planes = patternPlanes({10, HevcChroma::Yuv422, 48, 32});
  const auto inConfiguration = losslessBlock(planes, &kIdentity);
  const auto inPicture = losslessBlock(planes, &kIdentity, forge::HevcParameterSetPlacement::PictureData);
  const auto atoms = getAtoms(inPicture.data(), uint32_t(inPicture.size()));
  // A negative result means the box is missing; it is checked before the index is used.
  const int hvcC = find_atom(atoms, fourcc("hvcC"));
  ASSERT_GE(hvcC, 0);
  EXPECT_TRUE(readhvcC(atoms[size_t(hvcC)].payload, atoms[size_t(hvcC)].payloadLength).empty());

  heif_decoder_rgbimage expected, image;
  ASSERT_TRUE(
      decoder.parse_heif_preview(inConfiguration.data(), uint32_t(inConfiguration.size()), 16, 0, false, expected));
  ASSERT_TRUE(decoder.parse_heif_preview(inPicture.data(), uint32_t(inPicture.size()), 16, 0, false, image));
  EXPECT_EQ(image.width, 48);
  EXPECT_EQ(image.height, 32);
  // Moving the parameter sets into the picture data must not change a single output byte.
  EXPECT_EQ(image.pixels, expected.pixels);
}

TEST(CanonHeifDecoder, MonochromeAndOversizedPicturesFail) {
  canon_heif_decoder decoder;
  const auto mono = losslessBlock(preview_test::flatPlanes(32, 16, 8, HevcChroma::Mono, {100, 0, 0}), nullptr);
  heif_decoder_rgbimage image;
  // Monochrome input is refused even though it is well formed.
  EXPECT_FALSE(decoder.parse_heif_preview(mono.data(), uint32_t(mono.size()), 8, 0, false, image));

  const auto colour = losslessBlock(preview_test::flatPlanes(64, 32, 8, HevcChroma::Yuv420, {100, 128, 128}), nullptr);
  // The pixel limit is inclusive: 2047 refuses the 2048-pixel picture and 2048 accepts it.
  decoder.setMaxPixels(64 * 32 - 1);
  EXPECT_FALSE(decoder.parse_heif_preview(colour.data(), uint32_t(colour.size()), 8, 0, false, image));
  decoder.setMaxPixels(64 * 32);
  EXPECT_TRUE(decoder.parse_heif_preview(colour.data(), uint32_t(colour.size()), 8, 0, false, image));
}

TEST(CanonHeifDecoder, OneContextServesStreamAfterStream) {
  canon_heif_decoder decoder;
  const auto first = losslessBlock(patternPlanes({10, HevcChroma::Yuv422, 48, 32}), &kIdentity);
  const auto second = losslessBlock(patternPlanes({8, HevcChroma::Yuv420, 32, 16}), &kIdentity);
  heif_decoder_rgbimage a, b, again;
  ASSERT_TRUE(decoder.parse_heif_preview(first.data(), uint32_t(first.size()), 8, 0, false, a));
  // A failed stream in between must not disturb the next one.
  heif_decoder_rgbimage broken;
  // Dropping the last 10 bytes makes this call fail, with the same decoder object as the calls
  // that succeed.
  EXPECT_FALSE(decoder.parse_heif_preview(first.data(), uint32_t(first.size() - 10), 8, 0, false, broken));
  ASSERT_TRUE(decoder.parse_heif_preview(second.data(), uint32_t(second.size()), 8, 0, false, b));
  EXPECT_EQ(b.width, 32);
  EXPECT_EQ(b.height, 16);
  ASSERT_TRUE(decoder.parse_heif_preview(first.data(), uint32_t(first.size()), 8, 0, false, again));
  // Decoding the first block again must give the same pixels as before the failure and the other
  // stream.
  EXPECT_EQ(again.pixels, a.pixels);
  // Nor do the parameter sets of the stream before reach a block that has none.
  const auto noSets = editBox(first, "hvcC", [](std::vector<uint8_t>& p) { p.resize(23), p[22] = 0; });
  // The sets decoded from the first block must not stand in for the missing ones.
  EXPECT_FALSE(decoder.parse_heif_preview(noSets.data(), uint32_t(noSets.size()), 8, 0, false, broken));
}

}  // namespace
