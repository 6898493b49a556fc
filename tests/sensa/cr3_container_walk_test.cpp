// The CR3 box walk: box sizes and depth, sample tables, the Canon metadata
// boxes, previews and the bounds that keep crafted files harmless.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cr3_container_builder.h"

namespace {

using namespace cr3test;

// The walk stops 8 bytes before the end of the file, so a trailing box keeps
// the boxes under test away from it.
File singleRawFile() {
  // One raw track with the default header and a 64-byte sample of 0x11, followed by a 16-byte free
  // box.
  File f;
  f.tracks.push_back(rawTrack({}, {Bytes(64, 0x11)}));
  f.trailingTopLevel = box("free", Bytes(16, 0));
  return f;
}

// Each pass wraps the previous result, so levels boxes nest with an empty one innermost.
Bytes nestedSkipBoxes(int levels) {
  Bytes inner;
  for (int i = 0; i < levels; ++i) inner = box("skip", inner);
  return inner;
}

TEST(Cr3ContainerWalk, SingleRawTrackIsSelected) {
  File f = singleRawFile();
  Walk w(f.build());
  EXPECT_EQ(w.walkAndSelect(), SENSA_CR3_WALK_OK);
  // trackIndex is the index of the last trak found; depth is back at -1 once the walk has climbed
  // out.
  EXPECT_EQ(w.trackIndex, 0);
  EXPECT_EQ(w.depth, -1);
  const crx_data_header_t& t = w.lib->crxTracks[0];
  EXPECT_EQ(t.trackKind, 1);
  EXPECT_EQ(t.frameWidth, 64);
  // Width 64, height 48, a 16-byte frame header and 14 bits all come from the ImageHeader
  // defaults.
  EXPECT_EQ(t.frameHeaderSize, 16);
  EXPECT_EQ(t.samplesInTrack, 1);
  EXPECT_EQ(t.chunkMapCount, 1);
  EXPECT_EQ(t.chunkTotal, 1);
  ASSERT_TRUE(w.decodable());
  EXPECT_EQ(w.lib->rawCount, 1u);
  EXPECT_EQ(w.lib->dataOffset, int64_t(f.sampleOffsets[0][0]));
  EXPECT_EQ(w.lib->dataSize, 64);
  EXPECT_EQ(w.lib->rawWidth, 64);
  EXPECT_EQ(w.lib->rawHeight, 48);
  EXPECT_EQ(w.lib->tiffBps, 14);
  EXPECT_EQ(w.lib->crxTrackSelected, 0);
}

// Crafted changes to a valid one-track file and the walk result each gives.
TEST(Cr3ContainerWalk, MalformedBoxesEndInTheirCodes) {
  // findBox returns the position of a box's type, so offset -4 is its size field. payloadOf
  // returns the start of its payload.
  const struct {
    const char* name;
    std::function<void(Bytes&)> damage;
    int expected;
  } cases[] = {
      {"zero size below the top level", [](Bytes& b) { patch32(b, findBox(b, "mvhd") - 4, 0); },
       SENSA_CR3_WALK_ZERO_SIZE_CHILD},
      {"size below the header", [](Bytes& b) { patch32(b, findBox(b, "mvhd") - 4, 7); }, SENSA_CR3_WALK_BAD_BOX_SIZE},
      {"64-bit size below its header",
       [](Bytes& b) {
         const size_t at = findBox(b, "mvhd");
         // A size of 1 announces a 64-bit size in the next 8 bytes: high word 0, low word 15,
         // which is less than the 16-byte extended header. The walk returns -3.
         patch32(b, at - 4, 1);
         patch32(b, at + 4, 0);
         patch32(b, at + 8, 15);
       },
       -3},
      {"64-bit size field past the parent", [](Bytes& b) { patch32(b, findBox(b, "free", 1) - 4, 1); },
       SENSA_CR3_WALK_BAD_BOX_SIZE},
      {"short stsd", [](Bytes& b) { patch32(b, findBox(b, "stsd") - 4, 8 + 15); }, SENSA_CR3_WALK_SHORT_IMAGE_ENTRY},
      {"short CRAW sample entry", [](Bytes& b) { patch32(b, findBox(b, "stsd") - 4, 8 + 43); },
       SENSA_CR3_WALK_SHORT_CRAW_ENTRY},
      {"short CMP1", [](Bytes& b) { patch32(b, findBox(b, "CMP1") - 4, 8 + 39); }, SENSA_CR3_WALK_SHORT_IMAGE_ENTRY},
      {"stsc without entries", [](Bytes& b) { patch32(b, payloadOf(b, "stsc") + 4, 0); }, SENSA_CR3_WALK_BAD_STSC},
      {"stsc over a million entries", [](Bytes& b) { patch32(b, payloadOf(b, "stsc") + 4, 1000001); },
       SENSA_CR3_WALK_BAD_STSC},
      {"stsz of no samples and no uniform size", [](Bytes& b) { patch32(b, payloadOf(b, "stsz") + 8, 0); },
       SENSA_CR3_WALK_BAD_STSZ},
      {"stsz over a million samples", [](Bytes& b) { patch32(b, payloadOf(b, "stsz") + 8, 1000001); },
       SENSA_CR3_WALK_BAD_STSZ},
      {"co64 without chunks", [](Bytes& b) { patch32(b, payloadOf(b, "co64") + 4, 0); }, SENSA_CR3_WALK_BAD_CO64},
      {"co64 over a million chunks", [](Bytes& b) { patch32(b, payloadOf(b, "co64") + 4, 1000001); },
       SENSA_CR3_WALK_BAD_CO64},
      {"top-level box of size 0 runs to the end", [](Bytes& b) { patch32(b, findBox(b, "moov") - 4, 0); },
       SENSA_CR3_WALK_OK},
  };
  for (const auto& c : cases) {
    File f = singleRawFile();
    // The extra free box keeps every damaged box from being the last of its list, where an
    // unlisted box would count.
    f.tracks[0].trailingStblBoxes = box("free");
    Bytes file = f.build();
    c.damage(file);
    Walk w(file);
    EXPECT_EQ(w.walk(), c.expected) << c.name;
    // depth returns to -1 whatever the walk returns.
    EXPECT_EQ(w.depth, -1) << c.name;
  }
}

TEST(Cr3ContainerWalk, SampleLimitOptionCutsTablesButStillRefusesEmptyOnes) {
  // With the large-files option, counts over a million are accepted but the stored table holds at
  // most 256 entries. A count of 0 is refused with or without the option.
  const unsigned largeFiles = SENSA_RAWOPTION_CR3_LARGE_FILES;
  const struct {
    const char* box;
    size_t countOffset;
    uint32_t count;
    unsigned options;
    int expected;
  } cases[] = {
      {"stsc", 4, 1000001, largeFiles, SENSA_CR3_WALK_OK}, {"stsc", 4, 0, largeFiles, SENSA_CR3_WALK_BAD_STSC},
      {"stsz", 8, 0, largeFiles, SENSA_CR3_WALK_BAD_STSZ}, {"stsz", 8, 0, 0, SENSA_CR3_WALK_BAD_STSZ},
      {"stsz", 8, 1000001, largeFiles, SENSA_CR3_WALK_OK},
  };
  for (const auto& c : cases) {
    Bytes file = singleRawFile().build();
    patch32(file, payloadOf(file, c.box) + c.countOffset, c.count);
    Walk w(file, 0, c.options);
    EXPECT_EQ(w.walk(), c.expected) << c.box << " " << c.count;
    if (c.expected == SENSA_CR3_WALK_OK) {
      const crx_data_header_t& t = w.lib->crxTracks[0];
      EXPECT_LE(std::string(c.box) == "stsc" ? t.chunkMapCount : t.samplesInTrack, 256) << c.box;
    }
  }
}

TEST(Cr3ContainerWalk, DepthOverThirtyOneEndsTheWalkButKeepsTheTracksFound) {
  for (const int levels : {30, 31}) {
    File f = singleRawFile();
    // The nested skip boxes go inside moov after the tracks. 30 levels fit, while 31 ends the
    // walk, yet the track found before still decodes.
    f.trailingMoovBoxes = nestedSkipBoxes(levels);
    Walk w(f.build());
    const int expected = levels == 31 ? SENSA_CR3_WALK_TOO_DEEP : SENSA_CR3_WALK_OK;
    EXPECT_EQ(w.walkAndSelect(), expected) << levels;
    EXPECT_EQ(w.depth, -1);
    EXPECT_EQ(w.trackIndex, 0);
    EXPECT_TRUE(w.decodable()) << levels;
  }
}

TEST(Cr3ContainerWalk, SeventeenthTrakIsIgnored) {
  File f;
  // Fifteen sound tracks fill indices 0 to 14. The 32-wide raw track takes index 15, and the
  // 128-wide one, the seventeenth, is never recorded.
  for (int t = 0; t < 15; ++t) {
    Track other;
    other.handler = "soun";
    other.sampleEntry = "sowt";
    f.tracks.push_back(other);
  }
  ImageHeader small;
  small.width = small.tileWidth = 32;
  f.tracks.push_back(rawTrack(small, {Bytes(40, 1)}));
  ImageHeader large;
  large.width = large.tileWidth = 128;
  f.tracks.push_back(rawTrack(large, {Bytes(80, 2)}));
  Walk w(f.build());
  EXPECT_EQ(w.walkAndSelect(), SENSA_CR3_WALK_OK);
  EXPECT_EQ(w.trackIndex, SENSA_MAX_CRX_TRACKS - 1);
  ASSERT_TRUE(w.decodable());
  EXPECT_EQ(w.lib->crxTrackSelected, 15);
  EXPECT_EQ(w.lib->rawWidth, 32);
}

TEST(Cr3ContainerWalk, UnlistedBoxMattersOnlyAsTheLastOfItsList) {
  for (const bool last : {true, false}) {
    File f = singleRawFile();
    // An unknown box type ends the walk only when it is the last child of stbl.
    f.tracks[0].trailingStblBoxes = box("zzzz", Bytes(4, 0));
    if (!last) append(f.tracks[0].trailingStblBoxes, box("free"));
    Walk w(f.build());
    EXPECT_EQ(w.walk(), last ? SENSA_CR3_WALK_UNLISTED_LAST_BOX : SENSA_CR3_WALK_OK) << last;
    EXPECT_EQ(w.depth, -1);
  }
}

TEST(Cr3ContainerWalk, UnlistedTopLevelBoxAfterTheTracksEndsTheWalk) {
  File f = singleRawFile();
  // After moov, the unknown zzzz box ends the walk successfully, so the later moov and its trak
  // are never counted.
  f.trailingTopLevel = boxes({box("zzzz", Bytes(8, 0)), box("moov", box("trak"))});
  Walk w(f.build());
  EXPECT_EQ(w.walk(), SENSA_CR3_WALK_OK);
  EXPECT_EQ(w.trackIndex, 0);
}

TEST(Cr3ContainerWalk, ChildListsThatCannotFitTheirPayloadAreNotWalked) {
  File f = singleRawFile();
  // The CRAW entry ends before its 82-byte header would; CCTP before its 12 bytes.
  f.tracks[0].crawHeaderBytes = 0;
  // Cut to 40 bytes, the CMP1 is too short to parse, so the track never becomes raw.
  f.tracks[0].cmp1.resize(40);
  f.canonBoxes = box("CCTP", Bytes(4, 0));
  Walk w(f.build());
  EXPECT_EQ(w.walkAndSelect(), SENSA_CR3_WALK_OK);
  EXPECT_EQ(w.lib->crxTracks[0].trackKind, 0);
  EXPECT_FALSE(w.decodable());
}

Bytes previewBox(uint16_t width, uint16_t height, const Bytes& jpeg) {
  // PRVW block: size 24 + JPEG length at offset 8, the type at 12, byte 21 set to 1, and
  // big-endian width and height at 22 and 24. The JPEG follows at offset 32.
  Bytes block(32, 0);
  patch32(block, 8, uint32_t(24 + jpeg.size()));
  std::memcpy(&block[12], "PRVW", 4);
  block[21] = 1;
  block[22] = uint8_t(width >> 8);
  block[23] = uint8_t(width);
  block[24] = uint8_t(height >> 8);
  block[25] = uint8_t(height);
  append(block, jpeg);
  return uuidBox(kPreviewUuid, block);
}

TEST(Cr3ContainerWalk, PreviewBoxIsTheCurrentThumbnail) {
  const Bytes jpeg = jpegHeader(160, 120);
  const struct {
    uint16_t width, height;
    // Width 0 and height 20000 are both unusable, so the listed size falls back to the JPEG's
    // 160x120.
    uint16_t listedWidth, listedHeight;
  } cases[] = {
      {1620, 1080, 1620, 1080},
      {0, 1080, 160, 120},  // unusable block size: the JPEG's own header decides
      {1620, 20000, 160, 120},
  };
  for (const auto& c : cases) {
    File f = singleRawFile();
    f.trailingTopLevel = previewBox(c.width, c.height, jpeg);
    Walk w(f.build());
    ASSERT_EQ(w.walk(), SENSA_CR3_WALK_OK);
    // The preview box is the last in the file, so its JPEG ends the file.
    const size_t jpegAt = w.file.size() - jpeg.size();
    EXPECT_EQ(w.lib->thumbOffset, int64_t(jpegAt));
    EXPECT_EQ(w.lib->thumbLength, jpeg.size());
    EXPECT_EQ(w.lib->thumbColors, 3);
    ASSERT_EQ(w.lib->thumbCount, 1);
    const sensa_thumbnail_item_t& item = w.lib->thumbList[0];
    // Kind 4, flip -1 and misc 104 are fixed values for the preview entry.
    EXPECT_EQ(item.kind, 4);
    EXPECT_EQ(item.flip, -1);
    EXPECT_EQ(item.misc, 104u);
    EXPECT_EQ(item.offset, int64_t(jpegAt));
    EXPECT_EQ(item.width, c.listedWidth) << c.width;
    EXPECT_EQ(item.height, c.listedHeight) << c.height;
  }
}

TEST(Cr3ContainerWalk, PreviewBoxTooShortForItsHeaderIsIgnored) {
  // 24 bytes is short of the 32-byte header previewBox writes, so no thumbnail is recorded.
  Bytes block(24, 0);
  std::memcpy(&block[12], "PRVW", 4);
  File f = singleRawFile();
  // The free box after it keeps the uuid box clear of the last 8 bytes, which the walk never
  // enters.
  f.trailingTopLevel = boxes({uuidBox(kPreviewUuid, block), box("free", Bytes(64, 0))});
  Walk w(f.build());
  EXPECT_EQ(w.walk(), SENSA_CR3_WALK_OK);
  EXPECT_EQ(w.lib->thumbOffset, 0);
  EXPECT_EQ(w.lib->thumbCount, 0);
}

TEST(Cr3ContainerWalk, XmpPacketIsKeptAsText) {
  const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
  File f = singleRawFile();
  f.trailingTopLevel = uuidBox(kXmpUuid, Bytes(packet.begin(), packet.end()));
  Walk w(f.build());
  ASSERT_EQ(w.walk(), SENSA_CR3_WALK_OK);
  ASSERT_NE(w.lib->xmpData, nullptr);
  // The length includes a terminating NUL, so xmpData reads back as a C string.
  EXPECT_EQ(w.lib->xmpLength, packet.size() + 1);
  EXPECT_EQ(std::string(w.lib->xmpData), packet);
}

TEST(Cr3ContainerWalk, ImageAreasComeFromTheIad1Box) {
  // The IAD1 size of 56 counts from its own size field. Bytes 12 to 27 are zero, then come four
  // groups of left, top, right and bottom as 16-bit values, 60 bytes in all.
  Bytes cdi1(4, 0);
  put32(cdi1, 56);
  putText(cdi1, "IAD1");
  cdi1.resize(28, 0);
  const uint16_t groups[4][4] = {{0, 0, 6287, 4055}, {0, 0, 155, 4055}, {156, 0, 6287, 53}, {156, 54, 6287, 4055}};
  for (const auto& g : groups)
    for (uint16_t v : g) put16(cdi1, v);
  File f = singleRawFile();
  f.tracks[0].cdi1 = cdi1;
  Walk w(f.build());
  ASSERT_EQ(w.walk(), SENSA_CR3_WALK_OK);
  const sensa_canon_area_t* areas[] = {&w.lib->canonImageArea, &w.lib->canonLeftMaskArea, &w.lib->canonTopMaskArea,
                                       &w.lib->canonActiveArea};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(areas[i]->left, groups[i][0]) << i;
    EXPECT_EQ(areas[i]->top, groups[i][1]) << i;
    EXPECT_EQ(areas[i]->right, groups[i][2]) << i;
    EXPECT_EQ(areas[i]->bottom, groups[i][3]) << i;
  }
}

TEST(Cr3ContainerWalk, CanonTiffBlocksNeedAValidHeader) {
  Bytes badOrder = emptyTiffBlock();
  // Byte order 'XX', magic 43 and an IFD offset of 9 each spoil one part of the header.
  badOrder[0] = badOrder[1] = 'X';
  Bytes badMagic = emptyTiffBlock();
  badMagic[2] = 43;
  Bytes badOffset = emptyTiffBlock();
  badOffset[4] = 9;
  const struct {
    Bytes cmt;
    int expected;
  } cases[] = {
      {box("CMT1", badOrder), SENSA_CR3_WALK_BAD_CMT1},
      {box("CMT2", badMagic), SENSA_CR3_WALK_BAD_CMT2},
      {box("CMT3", badOffset), SENSA_CR3_WALK_BAD_CMT3_OR_CMT4},
      {box("CMT4", badOrder), SENSA_CR3_WALK_BAD_CMT3_OR_CMT4},
      {box64("CMT1", emptyTiffBlock()), SENSA_CR3_WALK_BAD_CMT1},
      {box("CMT1", emptyTiffBlock()), SENSA_CR3_WALK_OK},
  };
  for (const auto& c : cases) {
    File f = singleRawFile();
    f.canonBoxes = c.cmt;
    Walk w(f.build());
    // The message prints the four type bytes of the box under test.
    EXPECT_EQ(w.walk(), c.expected) << c.cmt[4] << c.cmt[5] << c.cmt[6] << c.cmt[7];
  }
}

struct CallbackCall {
  int tag, type, length;
  unsigned order;
  int64_t base;
};

void recordCall(void* context, int tag, int type, int len, unsigned ord, Sensa_abstract_datastream*, int64_t base) {
  static_cast<std::vector<CallbackCall>*>(context)->push_back({tag, type, len, ord, base});
}

TEST(Cr3ContainerWalk, MakerNoteBlockIsOfferedToTheExifCallback) {
  File f = singleRawFile();
  f.canonBoxes = box("CMT3", emptyTiffBlock());
  Walk w(f.build());
  std::vector<CallbackCall> calls;
  w.lib->exifCallback = recordCall;
  w.lib->exifCallbackData = &calls;
  ASSERT_EQ(w.walk(), SENSA_CR3_WALK_OK);
  ASSERT_FALSE(calls.empty());
  const CallbackCall& call = calls.front();
  // The tag 0x7927C carries 0x927C with 7 above it. Type 7, byte order 0x4949 and a base at the
  // start of the CMT3 payload describe the raw maker-note block.
  EXPECT_EQ(call.tag, 0x7927C);
  EXPECT_EQ(call.type, 7);
  EXPECT_EQ(call.length, int(emptyTiffBlock().size()));
  EXPECT_EQ(call.order, 0x4949u);
  EXPECT_EQ(call.base, int64_t(payloadOf(w.file, "CMT3")));
}

// Clients copy the IFD0 and EXIF blocks by these lengths.
TEST(Cr3ContainerWalk, TiffBlockLengthsStayInsideTheFile) {
  for (const char* type : {"CMT1", "CMT2"}) {
    File f = singleRawFile();
    f.canonBoxes = box(type, emptyTiffBlock());
    Bytes file = f.build();
    const size_t at = findBox(file, type);
    // A size of 0x7FFFFFF0 runs far past the file; the stored length is cut to the bytes from the
    // payload start at + 4 to the end.
    patch32(file, at - 4, 0x7FFFFFF0);
    Walk w(file);
    ASSERT_EQ(w.walk(), SENSA_CR3_WALK_OK) << type;
    const int64_t length = std::string(type) == "CMT1" ? w.lib->cr3TiffLength : w.lib->cr3ExifLength;
    EXPECT_EQ(length, int64_t(file.size() - (at + 4))) << type;
  }
}

TEST(Cr3ContainerWalk, RecycleForgetsTheTracksOfThePreviousFile) {
  auto fresh = std::make_unique<Sensa>(0x2, SENSA_ABI_VERSION);
  // recycle on an object that has parsed nothing still leaves crxTrackCount at -1.
  fresh->recycle();  // nothing parsed yet
  EXPECT_EQ(fresh->crxTrackCount, -1);

  File withRaw = singleRawFile();
  Walk first(withRaw.build());
  ASSERT_EQ(first.walkAndSelect(), SENSA_CR3_WALK_OK);
  ASSERT_TRUE(first.decodable());
  first.lib->recycle();
  EXPECT_EQ(first.lib->crxTrackCount, -1);
  // recycle also clears the chunk map table of the first file's track.
  EXPECT_EQ(first.lib->crxTracks[0].chunkMapTable, nullptr);

  // The same object reads a file whose track has a sample table but no CMP1.
  File withoutHeader = singleRawFile();
  withoutHeader.tracks[0].cmp1.clear();
  const Bytes second = withoutHeader.build();
  Sensa_buffer_datastream stream(second.data(), second.size());
  first.lib->inputStream = &stream;
  // The walk starts at depth -1 with no track yet. selectCRXTrack reads crxTrackCount, so the
  // index the walk reached is stored first.
  short depth = -1, trackIndex = -1, handlerType = 0;
  char path[136] = {};
  ASSERT_EQ(first.lib->parseCR3(0, second.size(), depth, path, trackIndex, handlerType, second.size()),
            SENSA_CR3_WALK_OK);
  first.lib->crxTrackCount = trackIndex;
  first.lib->selectCRXTrack();
  // The second file's track has no CMP1 and must stay kind 0 instead of reusing the first file's
  // header.
  EXPECT_EQ(first.lib->crxTracks[0].trackKind, 0);
  EXPECT_FALSE(first.decodable());
}

}  // namespace
