// CR3 track and frame selection: both Dual Pixel layouts, the JPEG and
// timed-metadata tracks that follow the chosen sample, and the layouts that
// leave a file without a decodable frame.
#include <gtest/gtest.h>

#include <vector>

#include "cr3_container_builder.h"

namespace {

using namespace cr3test;

// Writes the least significant byte first, four bytes in all.
void le32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// One CTMD record of type 7 holding an (empty) maker-note TIFF block.
Bytes ctmdSample() {
  // The record size 34 is 12 + 22 and the sub-block size 22 is 8 + 14; both assume
  // emptyTiffBlock() is 14 bytes long.
  Bytes b;
  le32(b, 34);
  b.push_back(7);
  b.push_back(0);
  b.resize(12, 0);
  le32(b, 22);
  le32(b, 0x927C);
  append(b, emptyTiffBlock());
  return b;
}
// Offset of the TIFF block inside a CTMD sample: the 12-byte record header plus the 8-byte
// sub-block header.
constexpr uint64_t kCtmdTiffOffset = 20;

// One tile covers the whole frame, so tile and frame sizes are equal.
ImageHeader frameHeader(uint32_t width, uint32_t height) {
  ImageHeader h;
  h.width = h.tileWidth = width;
  h.height = h.tileHeight = height;
  return h;
}

// Positions of the tracks in the order the layouts push them; kSecondRaw exists only in
// twoTrackLayout.
enum TrackIndex { kJpeg = 0, kSmallRaw = 1, kMainRaw = 2, kCtmd = 3, kSecondRaw = 4 };

// One raw track holding both frames as two samples, with JPEG and CTMD
// tracks of two samples each.
File twoSampleLayout(bool oneChunk) {
  File f;
  f.tracks.push_back(jpegTrack({jpegHeader(160, 120), jpegHeader(320, 240)}));
  f.tracks.push_back(rawTrack(frameHeader(32, 24), {Bytes(40, 1)}));
  f.tracks.push_back(rawTrack(frameHeader(128, 96), {Bytes(100, 2), Bytes(120, 3)}));
  f.tracks.push_back(ctmdTrack({ctmdSample(), ctmdSample()}));
  // With oneChunk, each two-sample track keeps both samples in one chunk; otherwise the builder's
  // default chunking applies.
  if (oneChunk)
    for (Track& t : f.tracks)
      if (t.samples.size() == 2) t.samplesPerChunk = {2};
  return f;
}

// The layout of real bodies: the second frame in a fifth trak of the same size.
File twoTrackLayout() {
  File f;
  f.tracks.push_back(jpegTrack({jpegHeader(160, 120)}));
  f.tracks.push_back(rawTrack(frameHeader(32, 24), {Bytes(40, 1)}));
  f.tracks.push_back(rawTrack(frameHeader(128, 96), {Bytes(100, 2)}));
  f.tracks.push_back(ctmdTrack({ctmdSample()}));
  f.tracks.push_back(rawTrack(frameHeader(128, 96), {Bytes(110, 4)}));
  return f;
}

struct CallbackLog {
  std::vector<int64_t> bases;
};

// Keeps only the base offsets; the last one is compared with the TIFF position in the chosen CTMD
// sample.
void logBase(void* context, int, int, int, unsigned, Sensa_abstract_datastream*, int64_t base) {
  static_cast<CallbackLog*>(context)->bases.push_back(base);
}

TEST(Cr3ContainerSelection, DualPixelLayoutsPickTheFrameOfFrameIndex) {
  const struct {
    const char* name;
    File (*layout)();
    unsigned frameIndex;
    int track;   // -1: selection stops
    int sample;  // sample of that track
    unsigned rawCount;
  } cases[] = {
      {"two samples, two chunks, frame 0", [] { return twoSampleLayout(false); }, 0, kMainRaw, 0, 2},
      {"two samples, two chunks, frame 1", [] { return twoSampleLayout(false); }, 1, kMainRaw, 1, 2},
      {"two samples, one chunk, frame 0", [] { return twoSampleLayout(true); }, 0, kMainRaw, 0, 2},
      {"two samples, one chunk, frame 1", [] { return twoSampleLayout(true); }, 1, kMainRaw, 1, 2},
      {"two samples, frame 2", [] { return twoSampleLayout(false); }, 2, -1, 0, 0},
      {"two tracks, frame 0", twoTrackLayout, 0, kMainRaw, 0, 2},
      {"two tracks, frame 1", twoTrackLayout, 1, kSecondRaw, 0, 2},
      // Past the last frame-sized track the last one is taken; unpack then refuses frame 2.
      {"two tracks, frame 2", twoTrackLayout, 2, kSecondRaw, 0, 2},
      {"two tracks, one of them with two samples",
       [] {
         // A second sample in the second raw track fits neither layout, and selection stops with
         // rawCount 0.
         File f = twoTrackLayout();
         f.tracks[kSecondRaw].samples.push_back(Bytes(90, 5));
         return f;
       },
       0, -1, 0, 0},
  };
  for (const auto& c : cases) {
    File f = c.layout();
    Walk w(f.build(), c.frameIndex);
    CallbackLog log;
    w.lib->exifCallback = logBase;
    w.lib->exifCallbackData = &log;
    EXPECT_EQ(w.walkAndSelect(), SENSA_CR3_WALK_OK) << c.name;
    EXPECT_EQ(w.lib->rawCount, c.rawCount) << c.name;
    if (c.track < 0) {
      EXPECT_FALSE(w.decodable()) << c.name;
      // dataOffset stays 0 when no frame is chosen.
      EXPECT_EQ(w.lib->dataOffset, 0) << c.name;
      continue;
    }
    ASSERT_TRUE(w.decodable()) << c.name;
    const Track& chosen = f.tracks[size_t(c.track)];
    EXPECT_EQ(w.lib->crxTrackSelected, c.track) << c.name;
    EXPECT_EQ(w.lib->dataOffset, int64_t(f.sampleOffsets[size_t(c.track)][size_t(c.sample)])) << c.name;
    EXPECT_EQ(w.lib->dataSize, int64_t(chosen.samples[size_t(c.sample)].size())) << c.name;
    // Both full frames are 128x96; the 32x24 track is never chosen.
    EXPECT_EQ(w.lib->rawWidth, 128) << c.name;
    EXPECT_EQ(w.lib->rawHeight, 96) << c.name;

    // JPEG and CTMD tracks follow the sample number where they have it.
    const size_t jpegSample = std::min(size_t(c.sample), f.tracks[kJpeg].samples.size() - 1);
    EXPECT_EQ(w.lib->thumbOffset, int64_t(f.sampleOffsets[kJpeg][jpegSample])) << c.name;
    EXPECT_EQ(w.lib->thumbLength, f.tracks[kJpeg].samples[jpegSample].size()) << c.name;
    const size_t ctmdSampleIndex = std::min(size_t(c.sample), f.tracks[kCtmd].samples.size() - 1);
    EXPECT_EQ(w.lib->crxTracks[kCtmd].trackKind, 3) << c.name;
    ASSERT_FALSE(log.bases.empty()) << c.name;
    // The last EXIF callback must point 20 bytes into the CTMD sample that matches the chosen
    // sample number.
    EXPECT_EQ(log.bases.back(), int64_t(f.sampleOffsets[kCtmd][ctmdSampleIndex] + kCtmdTiffOffset)) << c.name;
  }
}

TEST(Cr3ContainerSelection, SampleLocationFollowsTheSampleToChunkTable) {
  File f;
  f.tracks.push_back(
      rawTrack(frameHeader(64, 48), {Bytes(10, 0), Bytes(20, 0), Bytes(30, 0), Bytes(40, 0), Bytes(50, 0)}));
  // Samples 1 to 5 lie in three chunks holding 2, 2 and 1 samples. Chunks 1 and 2 hold the same
  // count and share one entry, so chunkMapCount is 2.
  f.tracks[0].samplesPerChunk = {2, 2, 1};  // entries {1, 2, 1} and {3, 1, 1}
  Walk w(f.build());
  ASSERT_EQ(w.walk(), SENSA_CR3_WALK_OK);
  ASSERT_EQ(w.lib->crxTracks[0].chunkMapCount, 2);
  // Each of the five samples, including the second one inside each shared chunk, must resolve to
  // its own offset and size.
  for (unsigned n = 0; n < 5; ++n) {
    ASSERT_EQ(w.lib->selectCRXFrame(0, n), 0) << n;
    EXPECT_EQ(w.lib->crxTracks[0].frameFileOffset, int64_t(f.sampleOffsets[0][n])) << n;
    EXPECT_EQ(w.lib->crxTracks[0].frameBytes, f.tracks[0].samples[n].size()) << n;
  }
  // Sample numbers run from 0 to 4, so 5 is past the last sample.
  EXPECT_EQ(w.lib->selectCRXFrame(0, 5), -1);
  EXPECT_EQ(w.lib->selectCRXFrame(1, 0), -1);   // no such track
  EXPECT_EQ(w.lib->selectCRXFrame(16, 0), -1);  // past the table
}

TEST(Cr3ContainerSelection, UniformSampleSizeLocatesEverySample) {
  File f;
  f.tracks.push_back(rawTrack(frameHeader(64, 48), {Bytes(30, 1), Bytes(30, 2), Bytes(30, 3)}));
  // The sample-size table holds one size for all samples instead of a list, yet sample 2 still
  // resolves to its own offset with 30 bytes.
  f.tracks[0].uniformSize = true;
  f.tracks[0].samplesPerChunk = {3};
  Walk w(f.build());
  ASSERT_EQ(w.walk(), SENSA_CR3_WALK_OK);
  ASSERT_EQ(w.lib->selectCRXFrame(0, 2), 0);
  EXPECT_EQ(w.lib->crxTracks[0].frameFileOffset, int64_t(f.sampleOffsets[0][2]));
  EXPECT_EQ(w.lib->crxTracks[0].frameBytes, 30u);
}

TEST(Cr3ContainerSelection, TracksThatCannotBeReadLeaveNoDecoder) {
  const struct {
    const char* name;
    File (*layout)();
    unsigned frameIndex;
    bool decodable;
  } cases[] = {
      // Without a sample-to-chunk entry the second sample cannot be located;
      // the first comes straight from the tables.
      {"no stsc, frame 1",
       [] {
         File f = twoSampleLayout(false);
         // Leaves the sample-to-chunk box out of the main raw track.
         f.tracks[kMainRaw].writeStsc = false;
         return f;
       },
       1, false},
      {"no stsc, frame 0",
       [] {
         File f = twoSampleLayout(false);
         f.tracks[kMainRaw].writeStsc = false;
         return f;
       },
       0, true},
      {"frame header larger than the sample",
       [] {
         File f;
         ImageHeader h = frameHeader(64, 48);
         // A 65-byte frame header cannot fit the 64-byte sample; the next case shows that exactly
         // 64 is accepted.
         h.frameHeaderSize = 65;
         f.tracks.push_back(rawTrack(h, {Bytes(64, 0)}));
         return f;
       },
       0, false},
      {"frame header filling the sample",
       [] {
         File f;
         ImageHeader h = frameHeader(64, 48);
         h.frameHeaderSize = 64;
         f.tracks.push_back(rawTrack(h, {Bytes(64, 0)}));
         return f;
       },
       0, true},
      {"raw frame of fewer than 8 weighted pixels",
       [] {
         File f;
         ImageHeader h = frameHeader(2, 2);
         h.bits = 1;
         f.tracks.push_back(rawTrack(h, {Bytes(64, 0)}));
         return f;
       },
       0, false},
  };
  for (const auto& c : cases) {
    Walk w(c.layout().build(), c.frameIndex);
    EXPECT_EQ(w.walkAndSelect(), SENSA_CR3_WALK_OK) << c.name;
    EXPECT_EQ(w.decodable(), c.decodable) << c.name;
  }
}

TEST(Cr3ContainerSelection, PatternAndDepthComeFromTheImageHeader) {
  const struct {
    uint8_t cfa, coding;
    bool extended;
    uint8_t median;
    unsigned filters;
    int bits;
  } cases[] = {
      {0, 0, false, 0, 0x94949494, 14}, {1, 0, false, 0, 0x61616161, 14}, {2, 1, false, 0, 0x49494949, 14},
      {3, 0, false, 0, 0x16161616, 14}, {0, 3, true, 12, 0x94949494, 12}, {0, 3, false, 0, 0x94949494, 14},
      {0, 0, true, 12, 0x94949494, 14},
  };
  for (const auto& c : cases) {
    ImageHeader h = frameHeader(64, 48);
    // The cases show filters depend on cfa alone, even with coding 1. tiffBps takes the median
    // only when coding is 3 and extended is set; coding 3 without the extension, or the extension
    // with coding 0, keeps 14.
    h.cfa = c.cfa;
    h.coding = c.coding;
    h.extended = c.extended;
    h.median = c.median;
    File f;
    f.tracks.push_back(rawTrack(h, {Bytes(64, 0)}));
    Walk w(f.build());
    EXPECT_EQ(w.walkAndSelect(), SENSA_CR3_WALK_OK);
    ASSERT_TRUE(w.decodable()) << int(c.cfa) << " " << int(c.coding);
    EXPECT_EQ(w.lib->filters, c.filters) << int(c.cfa);
    EXPECT_EQ(w.lib->tiffBps, c.bits) << int(c.coding) << " " << c.extended;
  }
}

TEST(Cr3ContainerSelection, OrientationAndMultipleExposureAfterSelection) {
  // A CTMD track counts whatever its parse returned: here its first record
  // claims size 0.
  Bytes damagedCtmd(16, 0);
  // The first 4 bytes stay zero, so the first record claims size 0 with type 7.
  damagedCtmd[4] = 7;
  const struct {
    int ctmdTracks;
    int damagedTracks;  // the last ones
    int areas[2];
    int expectedFlip;
    float expectedMultiplier;
  } cases[] = {
      {1, 0, {100, 200}, 6, 1024.0f}, {0, 0, {200, 200}, 3, 0.0f}, {2, 0, {300, 200}, 3, 0.0f},
      {1, 1, {100, 200}, 6, 1024.0f}, {2, 1, {100, 200}, 6, 0.0f},
  };
  for (const auto& c : cases) {
    File f;
    f.tracks.push_back(rawTrack(frameHeader(64, 48), {Bytes(64, 0)}));
    for (int i = 0; i < c.ctmdTracks; ++i)
      f.tracks.push_back(ctmdTrack({i >= c.ctmdTracks - c.damagedTracks ? damagedCtmd : ctmdSample()}));
    Walk w(f.build());
    ASSERT_EQ(w.walk(), SENSA_CR3_WALK_OK);
    // Each IFD's area is its width times height 1; IFD0 carries flip 3 and IFD1 flip 6.
    w.lib->tiffIfdCount = 2;
    w.lib->tiffIfds[0].ifdWidth = c.areas[0];
    w.lib->tiffIfds[0].ifdHeight = 1;
    w.lib->tiffIfds[0].ifdFlip = 3;
    w.lib->tiffIfds[1].ifdWidth = c.areas[1];
    w.lib->tiffIfds[1].ifdHeight = 1;
    w.lib->tiffIfds[1].ifdFlip = 6;
    w.lib->canonMultiExposure[0] = w.lib->canonMultiExposure[1] = 1;
    // Selection is run again by hand after the walk so the injected IFDs and multi-exposure values
    // are in place when it runs.
    w.lib->selectCRXTrack();
    ASSERT_TRUE(w.decodable());
    EXPECT_EQ(w.lib->flip, c.expectedFlip) << c.ctmdTracks;
    for (float m : w.lib->asShotMultipliers) EXPECT_EQ(m, c.expectedMultiplier) << c.ctmdTracks << c.damagedTracks;
  }
}

TEST(Cr3ContainerSelection, JpegOfferedByThmbAndByItsTrackIsListedOnce) {
  const Bytes jpeg = jpegHeader(160, 120);
  // THMB payload: 4 zero bytes, 16-bit width and height, 32-bit JPEG length, 32-bit 0x00010000,
  // then the JPEG, which therefore begins 16 bytes into the payload.
  Bytes thumb(4, 0);
  put16(thumb, 160);
  put16(thumb, 120);
  put32(thumb, uint32_t(jpeg.size()));
  put32(thumb, 0x00010000);
  append(thumb, jpeg);

  File f;
  f.canonBoxes = box("THMB", thumb);
  f.tracks.push_back(jpegTrack({jpeg}));
  f.tracks.push_back(rawTrack(frameHeader(64, 48), {Bytes(64, 0)}));
  // Point the JPEG track at the THMB box's JPEG.
  const size_t thmbJpeg = payloadOf(f.build(), "THMB") + 16;
  f.tracks[0].chunkOffsets = {thmbJpeg};
  Walk w(f.build());
  ASSERT_EQ(w.walkAndSelect(), SENSA_CR3_WALK_OK);
  ASSERT_TRUE(w.decodable());
  // THMB and the JPEG track name the same offset, and that offset is listed only once.
  ASSERT_EQ(w.lib->thumbCount, 1);
  EXPECT_EQ(w.lib->thumbList[0].offset, int64_t(thmbJpeg));
  EXPECT_EQ(w.lib->thumbList[0].width, 160);
  EXPECT_EQ(w.lib->thumbList[0].height, 120);
  EXPECT_EQ(w.lib->thumbList[0].length, jpeg.size());
  EXPECT_EQ(w.lib->thumbOffset, int64_t(thmbJpeg));
  EXPECT_EQ(w.lib->thumbLength, jpeg.size());
}

}  // namespace
