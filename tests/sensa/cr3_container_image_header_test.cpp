// Acceptance of the CMP1 image header of a CR3 raw track.
#include <gtest/gtest.h>

#include <functional>

#include "cr3_container_builder.h"

namespace {

using namespace cr3test;

// Fields left unset keep the builder defaults, which give the 14 bits and 4 planes checked below.
// tiledFlags 0xC0 sets both tiling flags, and extended with median 12 gives medianBitDepth 12.
TEST(Cr3ContainerImageHeader, FieldsAreReadBigEndian) {
  ImageHeader h;
  h.version = 0x200;
  h.width = 6288;
  h.height = 4056;
  h.tileWidth = 3144;
  h.tileHeight = 4056;
  h.cfa = 2;
  h.coding = 3;
  h.levels = 3;
  h.tiledFlags = 0xC0;
  h.frameHeaderSize = 216;
  h.extended = true;
  h.median = 12;
  const Bytes payload = imageHeaderPayload(h);
  auto lib = std::make_unique<Sensa>(0x2, SENSA_ABI_VERSION);
  // Index 3 directs the parsed fields into crxTracks[3]; the length is the whole payload.
  ASSERT_EQ(lib->crxParseImageHeader(payload.data(), 3, int(payload.size())), 0);
  const crx_data_header_t& t = lib->crxTracks[3];
  EXPECT_EQ(t.headerVersion, 0x200);
  EXPECT_EQ(t.frameWidth, 6288);
  EXPECT_EQ(t.frameHeight, 4056);
  EXPECT_EQ(t.tileWidthPixels, 3144);
  EXPECT_EQ(t.tileHeightPixels, 4056);
  EXPECT_EQ(t.bitsPerSample, 14);
  EXPECT_EQ(t.planeCount, 4);
  EXPECT_EQ(t.cfaCode, 2);
  EXPECT_EQ(t.codingType, 3);
  EXPECT_EQ(t.waveletLevels, 3);
  EXPECT_EQ(t.tiledHorizontally, 1);
  EXPECT_EQ(t.tiledVertically, 1);
  EXPECT_EQ(t.frameHeaderSize, 216);
  EXPECT_EQ(t.medianBitDepth, 12);
}

TEST(Cr3ContainerImageHeader, AcceptanceRules) {
  using Edit = std::function<void(ImageHeader&)>;
  // Each case edits a default header. expected is 0 for accepted and -1 for rejected; median is
  // the medianBitDepth to check, or -1 to skip.
  const struct {
    const char* name;
    Edit edit;
    int expected;
    int median;  // expected medianBitDepth, -1 to skip
  } cases[] = {
      {"defaults", [](ImageHeader&) {}, 0, 14},
      {"version 0x200", [](ImageHeader& h) { h.version = 0x200; }, 0, -1},
      {"version 0x300", [](ImageHeader& h) { h.version = 0x300; }, -1, -1},
      {"no frame header", [](ImageHeader& h) { h.frameHeaderSize = 0; }, -1, -1},
      {"negative frame header", [](ImageHeader& h) { h.frameHeaderSize = 0x80000000u; }, -1, -1},
      {"15 bits with coding 0", [](ImageHeader& h) { h.bits = 15; }, -1, -1},
      {"15 bits with coding 1", [](ImageHeader& h) { h.bits = 15, h.coding = 1; }, 0, -1},
      {"16 bits with coding 1", [](ImageHeader& h) { h.bits = 16, h.coding = 1; }, -1, -1},
      {"coding 2", [](ImageHeader& h) { h.coding = 2; }, -1, -1},
      {"8-bit Bayer", [](ImageHeader& h) { h.bits = 8; }, -1, -1},
      {"tile wider than frame", [](ImageHeader& h) { h.tileWidth = 66; }, -1, -1},
      {"odd frame width", [](ImageHeader& h) { h.width = h.tileWidth = 63; }, -1, -1},
      {"odd tile height", [](ImageHeader& h) { h.tileHeight = 47; }, -1, -1},
      {"four wavelet levels", [](ImageHeader& h) { h.levels = 4; }, -1, -1},
      {"negative sizes", [](ImageHeader& h) { h.width = h.tileWidth = 0xFFFFFFFEu; }, -1, -1},
      {"zero tile", [](ImageHeader& h) { h.tileWidth = 0; }, -1, -1},
      {"frame wider than 16 bits", [](ImageHeader& h) { h.width = h.tileWidth = 65538; }, -1, -1},
      {"three planes", [](ImageHeader& h) { h.planes = 3; }, -1, -1},
      {"single 8-bit plane", [](ImageHeader& h) { h.planes = 1, h.bits = 8, h.width = h.tileWidth = 63; }, 0, 8},
      {"single plane of 14 bits", [](ImageHeader& h) { h.planes = 1; }, -1, -1},
      {"single plane with a CFA code", [](ImageHeader& h) { h.planes = 1, h.bits = 8, h.cfa = 1; }, -1, -1},
      {"median bit depth 12", [](ImageHeader& h) { h.extended = true, h.median = 12; }, 0, 12},
      {"median bit depth 16", [](ImageHeader& h) { h.extended = true, h.median = 16; }, 0, 16},
      {"median bit depth 0", [](ImageHeader& h) { h.extended = true, h.median = 0; }, -1, 0},
      {"median bit depth 17", [](ImageHeader& h) { h.extended = true, h.median = 17; }, -1, 17},
      // The median byte sits at offset 84: an 84-byte header does not hold it.
      {"extended flags in an 84-byte header",
       [](ImageHeader& h) { h.extended = true, h.median = 99, h.payloadBytes = 84; }, 0, 14},
      {"short header", [](ImageHeader& h) { h.payloadBytes = 31; }, -1, -1},
  };
  for (const auto& c : cases) {
    ImageHeader h;
    c.edit(h);
    Bytes payload = imageHeaderPayload(h);
    const int length = int(payload.size());
    // The length is taken before padding to 85 bytes. Reads up to offset 84 stay in the buffer,
    // while length alone decides which fields count; the 84-byte case shows a median byte beyond
    // it is ignored.
    payload.resize(85, 0);
    auto lib = std::make_unique<Sensa>(0x2, SENSA_ABI_VERSION);
    EXPECT_EQ(lib->crxParseImageHeader(payload.data(), 0, length), c.expected) << c.name;
    // Without the extension medianBitDepth equals the bit depth: 14 by default, 8 for the single
    // 8-bit plane. Rejected medians of 0 and 17 are still stored.
    if (c.median >= 0) {
      EXPECT_EQ(lib->crxTracks[0].medianBitDepth, c.median) << c.name;
    }
  }
}

TEST(Cr3ContainerImageHeader, TrackIndexMustNameARecord) {
  const Bytes payload = imageHeaderPayload({});
  auto lib = std::make_unique<Sensa>(0x2, SENSA_ABI_VERSION);
  // -1 and SENSA_MAX_CRX_TRACKS are refused and the last valid index is accepted, so the range is
  // 0 to SENSA_MAX_CRX_TRACKS - 1.
  EXPECT_EQ(lib->crxParseImageHeader(payload.data(), -1, int(payload.size())), -1);
  EXPECT_EQ(lib->crxParseImageHeader(payload.data(), SENSA_MAX_CRX_TRACKS, int(payload.size())), -1);
  EXPECT_EQ(lib->crxParseImageHeader(payload.data(), SENSA_MAX_CRX_TRACKS - 1, int(payload.size())), 0);
}

// A second, unacceptable CMP1 in the same track overwrites the fields, so the
// track no longer counts as raw.
TEST(Cr3ContainerImageHeader, RejectedHeaderRevokesAnEarlierAcceptance) {
  ImageHeader bad;
  // 0xFFFFFFFE reads as a negative width.
  bad.width = bad.tileWidth = 0xFFFFFFFEu;
  for (const bool secondIsBad : {false, true}) {
    File f;
    f.tracks.push_back(rawTrack({}, {Bytes(64, 0)}));
    // Adds a second CMP1 to the CRAW entry after the one the builder writes from the track's own
    // header.
    f.tracks[0].extraCrawBoxes = box("CMP1", imageHeaderPayload(secondIsBad ? bad : ImageHeader{}));
    Walk w(f.build());
    EXPECT_EQ(w.walkAndSelect(), SENSA_CR3_WALK_OK);
    // trackKind 1 marks a raw track; the later bad header sets it back to 0.
    EXPECT_EQ(w.lib->crxTracks[0].trackKind, secondIsBad ? 0 : 1);
    EXPECT_EQ(w.decodable(), !secondIsBad);
  }
}

}  // namespace
