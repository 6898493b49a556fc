// Forged CR3 files walk cleanly: boxes in the order the bodies write them,
// sizes that add up, Canon's tables pointing where they should, every
// container ending with a box type the reader knows, samples inside mdat, and
// raw samples that decode to the frames of the truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "cr3_command.h"
#include "cr3_test_reader.h"
#include "cr3_writer.h"
#include "crx_test_decoder.h"
#include "file_output.h"
#include "forge_test_files.h"
#include "truth_writer.h"

namespace {

using cr3_test::Box;
using Strings = std::vector<std::string>;

// Every type the reader's box table lists; a container whose last child is
// missing from it makes the whole walk fail.
const std::set<std::string> kKnownTypes = {
    "dinf", "edts", "fiin", "ipro", "iprp", "mdia", "meco", "mere", "mfra", "minf", "moof", "moov",
    "mvex", "paen", "schi", "sinf", "skip", "stbl", "stsd", "strk", "tapt", "traf", "trak", "CCTP",
    "CRAW", "cdsc", "colr", "dimg", "free", "frma", "ftyp", "hdlr", "hvcC", "iinf", "iloc", "infe",
    "ipco", "ipma", "iref", "irot", "ispe", "meta", "mvhd", "pitm", "pixi", "schm", "thmb", "tkhd",
    "url ", "urn ", "JPEG", "CDI1", "CMP1", "CNCV", "CCDT", "CTBO", "CMT1", "CMT2", "CMT3", "CMT4",
    "CNOP", "THMB", "co64", "mdat", "mdhd", "nmhd", "stsc", "stsz", "stts", "vmhd", "dref", "uuid"};

// The check recurses through the whole tree, and a failure names both the unknown type and its
// parent box.
void expectKnownTypes(const Box& box) {
  for (const Box& c : box.children) {
    EXPECT_TRUE(kKnownTypes.count(c.type)) << c.type << " in " << box.type;
    expectKnownTypes(c);
  }
}

// One sample's file offset and its size in bytes.
struct Sample {
  uint64_t offset;
  uint32_t size;
};

// Samples of a track located through stsc {1, 1, 1}, stsz and co64.
std::vector<Sample> samplesOf(const std::vector<uint8_t>& f, const Box& trak) {
  // child() throws runtime_error when any box along mdia/minf/stbl is missing.
  const Box& stbl = trak.child("mdia").child("minf").child("stbl");
  // The sample table children must come in exactly this order, with a free box between stsz and
  // co64.
  EXPECT_EQ(stbl.childTypes(), (Strings{"stsd", "stts", "stsc", "stsz", "free", "co64"}));
  const Box& stsc = stbl.child("stsc");
  // After the 4-byte version and flags, stsc must hold one entry, {first chunk 1, one sample per
  // chunk, description 1}. Every chunk then holds a single sample, so the co64 chunk offsets are
  // sample offsets.
  EXPECT_EQ(cr3_test::be32(f, stsc.payload + 4), 1u);
  EXPECT_EQ(cr3_test::be32(f, stsc.payload + 8), 1u);
  EXPECT_EQ(cr3_test::be32(f, stsc.payload + 12), 1u);
  EXPECT_EQ(cr3_test::be32(f, stsc.payload + 16), 1u);
  const Box& stsz = stbl.child("stsz");
  // A nonzero uniform size applies to every sample. Zero means the per-sample sizes follow, from
  // payload + 12.
  const uint32_t uniform = cr3_test::be32(f, stsz.payload + 4);
  const uint32_t count = cr3_test::be32(f, stsz.payload + 8);
  const Box& co64 = stbl.child("co64");
  // With one sample per chunk, co64 must list exactly as many chunks as stsz lists samples.
  EXPECT_EQ(cr3_test::be32(f, co64.payload + 4), count);
  std::vector<Sample> out;
  for (uint32_t i = 0; i < count; ++i)
    out.push_back({cr3_test::be64(f, co64.payload + 8 + 8 * i),
                   uniform ? uniform : cr3_test::be32(f, stsz.payload + 12 + 4 * i)});
  return out;
}

std::string handlerOf(const std::vector<uint8_t>& f, const Box& trak) {
  // The handler type lies 8 bytes into the hdlr payload, after the version, the flags and a 4-byte
  // field.
  return cr3_test::fourcc(f, trak.child("mdia").child("hdlr").payload + 8);
}

std::vector<uint8_t> bytesOf(const std::vector<uint8_t>& f, uint64_t offset, uint64_t size) {
  return std::vector<uint8_t>(f.begin() + offset, f.begin() + offset + size);
}

// The fields map one-for-one onto Cr3ForgeOptions. header becomes headerVersion.
struct FileCase {
  const char* name;
  int frames;
  forge::Cr3FrameLayout layout;
  int levels, qstep, header, tilesAcross, tilesDown;
};

class Cr3WriterTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(Cr3WriterTest, BoxTreeWalksAndSamplesDecode) {
  const FileCase& fc = GetParam();
  forge::Cr3ForgeOptions o;
  o.camera = "EOS R6 Mark II";
  o.width = 420;
  o.height = 280;
  o.frames = fc.frames;
  o.layout = fc.layout;
  o.levels = fc.levels;
  o.qstep = fc.qstep;
  o.headerVersion = fc.header;
  o.tilesAcross = fc.tilesAcross;
  o.tilesDown = fc.tilesDown;
  std::vector<uint8_t> f;
  const forge::Cr3ForgeResult r = forge::buildCr3(o, f);

  // The empty path makes moov's children carry the path /moov. That is how childOffset enters the
  // uuid inside moov, 16 bytes in, but not the top-level uuids.
  const std::vector<Box> top = cr3_test::parseBoxes(f, 0, f.size(), "");
  ASSERT_EQ(top.size(), 5u);
  EXPECT_EQ((Strings{top[0].type, top[1].type, top[2].type, top[3].type, top[4].type}),
            (Strings{"ftyp", "moov", "uuid", "uuid", "mdat"}));
  // Bytes 8 to 23 are the ftyp payload: a major brand, minor version 1, then the compatible
  // brands.
  EXPECT_EQ(bytesOf(f, 8, 16),
            (std::vector<uint8_t>{'c', 'r', 'x', ' ', 0, 0, 0, 1, 'c', 'r', 'x', ' ', 'i', 's', 'o', 'm'}));
  const Box& moov = top[1];
  const Box& mdat = top[4];
  expectKnownTypes(moov);

  // Only two frames in the Traks layout add a fifth trak. In the Samples layout both frames are
  // samples of track 2.
  const bool fifth = fc.frames == 2 && fc.layout == forge::Cr3FrameLayout::Traks;
  Strings moovTypes{"uuid", "mvhd", "trak", "trak", "trak", "trak"};
  if (fifth) moovTypes.push_back("trak");
  ASSERT_EQ(moov.childTypes(), moovTypes);
  const Box& canon = moov.children[0];
  EXPECT_EQ(canon.childTypes(), (Strings{"CNCV", "CCTP", "CTBO", "free", "CMT1", "CMT2", "CMT3", "CMT4", "THMB"}));
  EXPECT_EQ(cr3_test::fourcc(f, canon.child("CNCV").payload), "Cano");
  for (const char* cmt : {"CMT1", "CMT2", "CMT3", "CMT4"})
    EXPECT_EQ(bytesOf(f, canon.child(cmt).payload, 8), (std::vector<uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0})) << cmt;

  // CCTP: one line per image, the Dual Pixel frame-2 line only with a fifth track.
  const Box& cctp = canon.child("CCTP");
  // 0x5C is an 8-byte header, plus 12 bytes, plus three 0x18-byte lines: 8 + 12 + 72 = 92. A
  // fourth line makes 116, which is 0x74.
  EXPECT_EQ(cctp.size, fifth ? 0x74u : 0x5Cu);
  ASSERT_EQ(cctp.children.size(), fifth ? 4u : 3u);
  const uint64_t types[] = {2, 1, 0, 4};
  for (size_t i = 0; i < cctp.children.size(); ++i) {
    EXPECT_EQ(cctp.children[i].size, 0x18u);
    EXPECT_EQ(cr3_test::be64(f, cctp.children[i].payload), types[i]);
    // The number at +12 runs 1, 2, 3, and the fourth line carries 5.
    EXPECT_EQ(cr3_test::be32(f, cctp.children[i].payload + 12), i + 1 == 4 ? 5u : i + 1);
  }

  // CTBO records 1..3 locate the XMP box, the preview box and mdat.
  const Box& ctbo = canon.child("CTBO");
  // After the 4-byte count, records are 20 bytes each. Record i's offset sits at +4 and its size
  // at +12, and they are matched against top-level boxes 2 to 4.
  EXPECT_EQ(cr3_test::be32(f, ctbo.payload), fifth ? 5u : 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(cr3_test::be64(f, ctbo.payload + 4 + 20 * i + 4), top[2 + i].offset);
    EXPECT_EQ(cr3_test::be64(f, ctbo.payload + 4 + 20 * i + 12), top[2 + i].size);
  }

  // THMB and the preview box: headers, then JPEGs running to the box end.
  const Box& thmb = canon.child("THMB");
  EXPECT_EQ(cr3_test::be16(f, thmb.payload + 4), 160);
  EXPECT_EQ(cr3_test::be16(f, thmb.payload + 6), 120);
  // The JPEG length is the box size less 24: the 8-byte box header and the 16-byte THMB header.
  EXPECT_EQ(cr3_test::be32(f, thmb.payload + 8), thmb.size - 24);
  EXPECT_EQ(r.thumbnail.offset, thmb.payload + 16);
  EXPECT_EQ(cr3_test::be16(f, r.thumbnail.offset), 0xFFD8);
  const Box& preview = top[3];
  EXPECT_EQ(cr3_test::fourcc(f, preview.payload + 16 + 12), "PRVW");
  EXPECT_EQ(cr3_test::be16(f, preview.payload + 16 + 22), r.preview.width);
  // The preview JPEG starts 56 bytes into its box and runs to the end of the box.
  EXPECT_EQ(r.preview.offset, preview.offset + 56);
  EXPECT_EQ(r.preview.offset + r.preview.size, preview.offset + preview.size);
  EXPECT_EQ(cr3_test::be16(f, r.preview.offset), 0xFFD8);

  // Tracks: handlers, sample entries, samples inside mdat without overlap.
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  std::vector<std::vector<uint8_t>> rawSamples, cmp1s;
  // The loop skips uuid and mvhd, the first two children of moov.
  for (size_t t = 0; t < moov.children.size() - 2; ++t) {
    const Box& trak = moov.children[2 + t];
    EXPECT_EQ(trak.childTypes(), (Strings{"tkhd", "mdia"}));
    const Box& stsd = trak.child("mdia").child("minf").child("stbl").child("stsd");
    const std::string entry = cr3_test::fourcc(f, stsd.payload + 12);
    // Track index 3 is the metadata track with a CTMD entry. Every other track is video with a
    // CRAW entry.
    EXPECT_EQ(handlerOf(f, trak), t == 3 ? "meta" : "vide");
    EXPECT_EQ(entry, t == 3 ? "CTMD" : "CRAW");
    for (const Sample& s : samplesOf(f, trak)) {
      EXPECT_GE(s.offset, mdat.payload);
      EXPECT_LE(s.offset + s.size, mdat.offset + mdat.size);
      spans.push_back({s.offset, s.offset + s.size});
      // Tracks 2 and 4 carry the raw frames.
      if (t == 2 || t == 4) rawSamples.push_back(bytesOf(f, s.offset, s.size));
    }
    if (t == 0) {
      EXPECT_EQ(stsd.child("CRAW").childTypes(), Strings{"JPEG"});
    }
    if (t == 1 || t == 2 || t == 4) {
      const Box& craw = stsd.child("CRAW");
      EXPECT_EQ(craw.childTypes(), (Strings{"CMP1", "CDI1"}));
      const Box& cdi1 = craw.child("CDI1");
      EXPECT_EQ(cdi1.payloadSize(), 60u);
      EXPECT_EQ(cr3_test::be32(f, cdi1.payload + 4), 56u);
      EXPECT_EQ(cr3_test::fourcc(f, cdi1.payload + 8), "IAD1");
      // Track 1 is left out of the active-area check and of cmp1s, so cmp1s lines up with
      // rawSamples.
      if (t != 1) {
        // Active area group (left, top, right, bottom) = the sensor area.
        EXPECT_EQ(cr3_test::be16(f, cdi1.payload + 52), r.shot.sensorArea.left);
        EXPECT_EQ(cr3_test::be16(f, cdi1.payload + 54), r.shot.sensorArea.top);
      }
      if (t != 1) cmp1s.push_back(bytesOf(f, craw.child("CMP1").payload, craw.child("CMP1").payloadSize()));
    }
  }
  // Once sorted by start, each span must end no later than the next one starts, so no two samples
  // overlap.
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i) EXPECT_LE(spans[i - 1].second, spans[i].first);

  // Raw samples decode to the frames the truth holds.
  ASSERT_EQ(rawSamples.size(), size_t(fc.frames));
  ASSERT_EQ(r.frames.size(), size_t(fc.frames));
  for (int i = 0; i < fc.frames; ++i) {
    // In the Samples layout only track 2's CMP1 exists, so std::min reuses it for the second
    // frame.
    const std::vector<uint8_t>& cmp1 = cmp1s[std::min<size_t>(i, cmp1s.size() - 1)];
    EXPECT_EQ(crx_test::decodeFrame(rawSamples[i], cmp1), r.frames[i].samples) << "frame " << i + 1;
    // The bounds are checked here before bytesOf copies the range.
    EXPECT_EQ(r.rawFrames[i].offset + r.rawFrames[i].size <= f.size(), true);
    EXPECT_EQ(bytesOf(f, r.rawFrames[i].offset, r.rawFrames[i].size), rawSamples[i]);
  }
  if (fc.frames == 2) {
    EXPECT_NE(r.frames[0].samples, r.frames[1].samples);
  }
}

// The name field becomes the suffix of each test's name. The cases cover both layouts, levels 0 to
// 3, two qstep values, both header versions and three tile grids.
INSTANTIATE_TEST_SUITE_P(
    Files, Cr3WriterTest,
    ::testing::Values(FileCase{"DualPixelTraks", 2, forge::Cr3FrameLayout::Traks, 0, 1, 0x100, 2, 1},
                      FileCase{"DualPixelSamples", 2, forge::Cr3FrameLayout::Samples, 0, 1, 0x100, 1, 1},
                      FileCase{"SingleFrame", 1, forge::Cr3FrameLayout::Traks, 1, 1, 0x200, 2, 2},
                      FileCase{"CompactDualPixel", 2, forge::Cr3FrameLayout::Traks, 3, 4, 0x200, 2, 2}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

TEST(Cr3Writer, MakerNoteCarriesTheBodysColorDataAndSensorInfo) {
  // An EOS R5 writes ColorData version 11; its length in words selects the
  // layout (3778 or 3973), and sensor info 0xE0 repeats the frame size.
  forge::Cr3ForgeOptions o;
  o.width = 640;
  o.height = 428;
  o.frames = 1;
  std::vector<uint8_t> f;
  const forge::Cr3ForgeResult r = forge::buildCr3(o, f);
  EXPECT_EQ(r.shot.colorDataVersion, 11);
  EXPECT_EQ(r.compressorVersion, "CanonCR3_001/00.10.00/00.00.00");
  const Box& canon = cr3_test::parseBoxes(f, 0, f.size(), "")[1].children[0];
  const Box& cmt3 = canon.child("CMT3");
  // CMT3 begins with the "II", 42, 8 header checked above, so its first IFD starts 8 bytes into
  // the payload.
  const uint64_t ifd = cmt3.payload + 8;
  const auto le16 = [&](uint64_t at) { return uint32_t(f[at] | (f[at + 1] << 8)); };
  const auto le32 = [&](uint64_t at) { return le16(at) | (le16(at + 2) << 16); };
  bool sawColorData = false, sawSensorInfo = false;
  // Entries follow a 2-byte count and are 12 bytes each. The count sits at e + 4, and the value
  // offset at e + 8 counts from the payload of CMT3.
  for (uint32_t i = 0, n = le16(ifd); i < n; ++i) {
    const uint64_t e = ifd + 2 + 12 * i;
    if (le16(e) == 0x4001) {
      sawColorData = true;
      EXPECT_TRUE(le32(e + 4) == 3778 || le32(e + 4) == 3973) << le32(e + 4);
    }
    if (le16(e) == 0x00E0) {
      sawSensorInfo = true;
      const uint64_t words = cmt3.payload + le32(e + 8);
      // Words 1 and 2 of the sensor info hold the frame size, and word 5 holds the left edge of
      // the sensor area.
      EXPECT_EQ(le16(words + 2), 640u);
      EXPECT_EQ(le16(words + 4), 428u);
      EXPECT_EQ(le16(words + 10), uint32_t(r.shot.sensorArea.left));
    }
  }
  EXPECT_TRUE(sawColorData);
  EXPECT_TRUE(sawSensorInfo);
}

TEST(Cr3Writer, RejectsInconsistentOptions) {
  // Each change is applied to an otherwise valid 420x280 option set, so only that change can cause
  // the throw.
  const auto bad = [](auto change) {
    forge::Cr3ForgeOptions o;
    o.width = 420;
    o.height = 280;
    change(o);
    std::vector<uint8_t> f;
    EXPECT_THROW(forge::buildCr3(o, f), std::invalid_argument);
  };
  bad([](forge::Cr3ForgeOptions& o) { o.camera = "EOS 5D Mark IV"; });
  bad([](forge::Cr3ForgeOptions& o) { o.frames = 3; });
  bad([](forge::Cr3ForgeOptions& o) { o.tilesAcross = 10; });  // 42-pixel tiles
  bad([](forge::Cr3ForgeOptions& o) { o.qstep = 4; });         // quantising a lossless frame
}

class Cr3WriterFiles : public forge_test::ScratchFolder {};

TEST_F(Cr3WriterFiles, TruthFramesAreWhatTheFileDecodesTo) {
  forge::Cr3ForgeOptions o;
  o.camera = "EOS R";
  o.width = 300;
  o.height = 200;
  o.levels = 2;
  o.qstep = 5;
  const std::string out = path("shot.CR3");
  const forge::Cr3ForgeResult r = forge::writeCr3(o, out);
  // exact is false for this set of options. Either way, the truth PGMs must match r.frames.
  EXPECT_FALSE(r.exact);
  const std::vector<uint8_t> f = forge::readFile(out);
  for (int i = 0; i < 2; ++i) {
    const forge::ForgeFrame truth = forge::readPgm(forge::truthFramePath(out, i + 1));
    EXPECT_EQ(truth.samples, r.frames[i].samples);
  }
  std::ifstream json(forge::truthJsonPath(out));
  const std::string text((std::istreambuf_iterator<char>(json)), std::istreambuf_iterator<char>());
  // The search expects the writer's ": " spacing. JSON with different spacing would fail these
  // checks even if its values were right.
  EXPECT_NE(text.find("\"format\": \"CR3\""), std::string::npos);
  EXPECT_NE(text.find("\"waveletLevels\": 2"), std::string::npos);
  EXPECT_NE(text.find("\"exact\": false"), std::string::npos);
}

TEST(Cr3Command, ParsesOptionsAndRejectsBadOnes) {
  const forge::Cr3CommandLine line =
      forge::parseCr3CommandLine({"out.CR3",  "--camera", "EOS R7",  "--size", "800x600",  "--frames",  "1",
                                  "--layout", "samples",  "--tiles", "3x2",    "--levels", "2",         "--qstep",
                                  "6",        "--header", "0x200",   "--seed", "9",        "--no-truth"});
  EXPECT_EQ(line.outPath, "out.CR3");
  EXPECT_EQ(line.options.camera, "EOS R7");
  EXPECT_EQ(line.options.width, 800);
  EXPECT_EQ(line.options.height, 600);
  EXPECT_EQ(line.options.frames, 1);
  EXPECT_EQ(line.options.layout, forge::Cr3FrameLayout::Samples);
  EXPECT_EQ(line.options.tilesAcross, 3);
  EXPECT_EQ(line.options.tilesDown, 2);
  EXPECT_EQ(line.options.levels, 2);
  EXPECT_EQ(line.options.qstep, 6);
  EXPECT_EQ(line.options.headerVersion, 0x200);
  EXPECT_EQ(line.options.seed, 9u);
  EXPECT_FALSE(line.options.writeTruth);

  const std::vector<std::vector<std::string>> bad = {
      {},
      {"a.CR3", "b.CR3"},
      {"a.CR3", "--camera", "EOS 5D Mark IV"},
      {"a.CR3", "--size", "800"},
      {"a.CR3", "--layout", "boxes"},
      {"a.CR3", "--levels", "4"},
      {"a.CR3", "--header", "0x180"},
      {"a.CR3", "--tiles", "0x1"},
      {"a.CR3", "--frames"},
  };
  // The argument count is printed to show which list failed to throw.
  for (const auto& args : bad) EXPECT_THROW(forge::parseCr3CommandLine(args), std::invalid_argument) << args.size();
}

}  // namespace
