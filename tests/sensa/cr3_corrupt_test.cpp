// Damaged Dual Pixel CR3 files: truncation, wrong box sizes, damaged frame
// headers, band data cut short and all-zero bands. Each ends in an error code
// or a reported data error, on one thread and with parallel planes.

#include <gtest/gtest.h>

#ifdef TWINDLE_HAVE_FORGE

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forge/cr3_writer.h"
#include "sensa/sensa.h"

namespace {

// The forged file's bytes, kept together with what the forge reports about them: the decoded
// frames, the raw frame offsets and the frame header size.
struct Forged {
  std::vector<uint8_t> bytes;
  forge::Cr3ForgeResult result;
};

// The function-local static runs the lambda once, so every test shares one 320x216 file. Each test
// copies `bytes` before damaging it, which keeps this copy as the undamaged reference that
// `openAndUnpack` compares against.
const Forged& dualPixelFile() {
  static const Forged forged = [] {
    Forged f;
    forge::Cr3ForgeOptions options;
    options.camera = "EOS R6 Mark II";
    options.width = 320;
    options.height = 216;
    options.writeTruth = false;
    f.result = forge::buildCr3(options, f.bytes);
    return f;
  }();
  return forged;
}

// There is no bounds check, so the caller must keep `at + 3` inside the vector.
uint32_t readBe32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}
// The most significant byte goes first: 0x7FFFFFF0 is stored as 7F FF FF F0.
void writeBe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}
// Returns the position of the size field just before the first match of the four-byte type, which
// is `i - 4`. The first match anywhere in the file wins, including a match inside sample data, and
// npos is returned when there is none.
size_t findBox(const std::vector<uint8_t>& b, const char* type) {
  for (size_t i = 4; i + 4 <= b.size(); ++i)
    if (std::memcmp(&b[i], type, 4) == 0) return i - 4;
  return std::string::npos;
}

// A field that a stage never reached keeps its default. A failed open leaves `unpackCode` at 0,
// and `frameIntact` is true only after both stages succeed and every row matches.
struct Outcome {
  int openCode = 0;
  int unpackCode = 0;
  int dataErrorReports = 0;
  bool frameIntact = false;
};

// Ignores the message and the value and counts one call into the int that `data` points to.
void countReport(void* data, const char*, int64_t) {
  ++*static_cast<int*>(data);
}

// Stops at the first nonzero code, so a case that fails to open never unpacks. `rawPitch` counts
// bytes: halving it gives the row stride in 16-bit samples, and each row compares `width * 2`
// bytes.
Outcome openAndUnpack(const std::vector<uint8_t>& bytes, unsigned frame, unsigned threads) {
  Outcome outcome;
  auto sensa = std::make_unique<Sensa>(0x2);
  sensa->dataErrorCallback = countReport;
  // The counter lives in `outcome`, and the decoder is destroyed at each return, so the callback
  // never outlives it.
  sensa->dataErrorCallbackData = &outcome.dataErrorReports;
  sensa->frameIndex = frame;
  sensa->crxDecodeThreads = threads;
  outcome.openCode = sensa->open_buffer(bytes.data(), bytes.size());
  if (outcome.openCode != 0) return outcome;
  outcome.unpackCode = sensa->unpack();
  if (outcome.unpackCode != 0) return outcome;
  // The expected frame comes from the undamaged file, so any change in decoded samples leaves
  // `frameIntact` false.
  const forge::ForgeFrame& expected = dualPixelFile().result.frames[frame];
  outcome.frameIntact = sensa->rawWidth == expected.width && sensa->rawHeight == expected.height;
  // The loop condition ends the comparison at the first row that differs.
  for (int row = 0; outcome.frameIntact && row < expected.height; ++row)
    outcome.frameIntact = std::memcmp(sensa->rawImage + size_t(row) * (sensa->rawPitch / 2),
                                      &expected.samples[size_t(row) * expected.width], size_t(expected.width) * 2) == 0;
  return outcome;
}

// Frame 2's sample: two tiles across; tile 0's plane 0 band header at 24 and
// its data right after the frame header.
size_t frame2() {
  return size_t(dualPixelFile().result.rawFrames[1].offset);
}
size_t frame2Data() {
  return frame2() + dualPixelFile().result.frameHeaderSize;
}

// OpenFails means `open_buffer` returns a negative code. UnpackIoError means the file opens but
// unpack returns `SENSA_IO_ERROR`. DataErrorReported means both calls succeed, exactly one data
// error is reported and the frame differs from the forged one.
enum class Expect {
  OpenFails,
  FailsOrIntact,  // damage the box walk tolerates: an error, or the exact frame
  UnpackIoError,
  DataErrorReported,
};

// A named in-place edit of the file plus the outcome it must produce. The name also becomes the
// test's name.
struct FileCorruption {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> apply;
  Expect expect;
};

class Cr3CorruptFile : public ::testing::TestWithParam<FileCorruption> {};

// Each damage is applied once to a copy. The copy is then decoded as frame index 1 with
// `crxDecodeThreads` set to 1 and to 0, and both runs must meet the same expectation.
TEST_P(Cr3CorruptFile, EndsInADocumentedOutcome) {
  std::vector<uint8_t> bytes = dualPixelFile().bytes;
  GetParam().apply(bytes);
  for (unsigned threads : {1u, 0u}) {
    SCOPED_TRACE(threads ? "one thread" : "parallel planes");
    const Outcome o = openAndUnpack(bytes, 1, threads);
    switch (GetParam().expect) {
      case Expect::OpenFails:
        EXPECT_LT(o.openCode, 0);
        break;
      case Expect::FailsOrIntact:
        EXPECT_TRUE(o.openCode < 0 || o.unpackCode < 0 || o.frameIntact);
        break;
      case Expect::UnpackIoError:
        EXPECT_EQ(o.openCode, 0);
        EXPECT_EQ(o.unpackCode, SENSA_IO_ERROR);
        break;
      case Expect::DataErrorReported:
        EXPECT_EQ(o.openCode, 0);
        EXPECT_EQ(o.unpackCode, 0);
        EXPECT_EQ(o.dataErrorReports, 1);
        EXPECT_FALSE(o.frameIntact);
        break;
    }
  }
}

// Box damage (moov, trak) is caught at open, since a size of 5 is below the 8-byte size-plus-type
// box header. Damage at `frame2()` offsets only shows up during unpack.
const FileCorruption kFileCorruptions[] = {
    {"TruncatedInsideMoov", [](auto& b) { b.resize(findBox(b, "moov") + 200); }, Expect::OpenFails},
    {"MoovSizePastTheFile", [](auto& b) { writeBe32(b, findBox(b, "moov"), 0x7FFFFFF0u); }, Expect::FailsOrIntact},
    {"TrakSizeBelowItsHeader", [](auto& b) { writeBe32(b, findBox(b, "trak"), 5); }, Expect::OpenFails},
    {"TruncatedInsideFrame2", [](auto& b) { b.resize(frame2Data() + 300); }, Expect::UnpackIoError},
    {"Frame2TileSignature", [](auto& b) { b[frame2() + 1] = 0x07; }, Expect::UnpackIoError},
    {"Frame2TileBytesPastTheSample", [](auto& b) { writeBe32(b, frame2() + 4, 0x7FFFFFF0u); }, Expect::UnpackIoError},
    {"Frame2BandCutShort",
     [](auto& b) {
       // The band's size shrinks by 40 bytes: its last lines find no data.
       writeBe32(b, frame2() + 24 + 4, readBe32(b, frame2() + 24 + 4) - 40);
     },
     Expect::DataErrorReported},
    {"Frame2AllZeroBand",
     [](auto& b) {
       // `coded` is the band's size from its header. Only the first half of the band is zeroed,
       // and that must already produce exactly one report.
       const uint32_t coded = readBe32(b, frame2() + 24 + 4);
       std::fill(b.begin() + long(frame2Data()), b.begin() + long(frame2Data() + coded / 2), 0);
     },
     Expect::DataErrorReported},
};

// Test names come from `name`, so each name must be unique and valid as a gtest name.
INSTANTIATE_TEST_SUITE_P(Damaged, Cr3CorruptFile, ::testing::ValuesIn(kFileCorruptions),
                         [](const ::testing::TestParamInfo<FileCorruption>& info) {
                           return std::string(info.param.name);
                         });

// The whole of frame 2's first band is zeroed, but frame index 0 is the one decoded. It must stay
// exact with no reports, so damage to one frame's sample does not reach the other frame.
TEST(Cr3CorruptFile, DamageInFrame2LeavesFrame1Decodable) {
  std::vector<uint8_t> bytes = dualPixelFile().bytes;
  const uint32_t coded = readBe32(bytes, frame2() + 24 + 4);
  std::fill(bytes.begin() + long(frame2Data()), bytes.begin() + long(frame2Data() + coded), 0);
  const Outcome o = openAndUnpack(bytes, 0, 0);
  EXPECT_EQ(o.unpackCode, 0);
  EXPECT_EQ(o.dataErrorReports, 0);
  EXPECT_TRUE(o.frameIntact);
}

// The high 32 bits are read first.
uint64_t readBe64(const std::vector<uint8_t>& b, size_t at) {
  return uint64_t(readBe32(b, at)) << 32 | readBe32(b, at + 4);
}

// The sample table boxes of the track whose first sample starts at `sampleOffset`:
// where its first chunk offset (co64) and its uniform sample size (stsz) are.
struct SampleTable {
  // Both values are byte positions in the file. `chunkOffset` is where the 64-bit first-chunk
  // offset sits, and `sampleSize` is where stsz's uniform sample size sits.
  size_t chunkOffset, sampleSize;
};

// A co64 entry starts 12 bytes past its type, after the 4 type bytes, the version and flags, and
// the entry count. The loop bound keeps those 8 bytes readable. In stsz, the sample size sits 8
// bytes past the type. A `logic_error` is thrown if no co64 holds `sampleOffset`.
SampleTable sampleTableOf(const std::vector<uint8_t>& b, uint64_t sampleOffset) {
  for (size_t type = 4; type + 20 <= b.size(); ++type) {
    if (std::memcmp(&b[type], "co64", 4) != 0 || readBe64(b, type + 12) != sampleOffset) continue;
    // The track's stsz precedes its co64 (stsz, free, co64).
    size_t stsz = type;
    while (stsz > 0 && std::memcmp(&b[stsz], "stsz", 4) != 0) --stsz;
    return {type + 12, stsz + 8};
  }
  throw std::logic_error("no track at that offset");
}

// Writes the high word first, mirroring `readBe64`.
void writeBe64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  writeBe32(b, at, uint32_t(v >> 32));
  writeBe32(b, at + 4, uint32_t(v));
}

// A frame whose sample cannot hold a frame makes the file damaged at that frame,
// whichever frame is opened; a sample that starts past the end is a cut file,
// and that frame is missing.
TEST(Cr3CorruptFile, FramesThatCannotBeValidAreReportedDamaged) {
  // `damagedFrame` and `missingFrame` are 1-based frame numbers where 0 means none, and
  // `truncated` is expected exactly when a frame is missing. Each case is opened as frame index 0
  // and 1, and both must report the same faults.
  const Forged& file = dualPixelFile();
  const uint64_t frame1 = file.result.rawFrames[0].offset;
  const uint64_t frame2 = file.result.rawFrames[1].offset;
  // A sample size of `headerBytes - 1` is one byte too small to hold the frame header.
  const uint32_t headerBytes = uint32_t(file.result.frameHeaderSize);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    unsigned damagedFrame;
    unsigned missingFrame;
  } cases[] = {
      {"sound", [](std::vector<uint8_t>&) {}, 0, 0},
      {"frame 1 at offset 0", [&](auto& b) { writeBe64(b, sampleTableOf(b, frame1).chunkOffset, 0); }, 1, 0},
      {"frame 2 at offset 0", [&](auto& b) { writeBe64(b, sampleTableOf(b, frame2).chunkOffset, 0); }, 2, 0},
      {"frame 2 past the end", [&](auto& b) { writeBe64(b, sampleTableOf(b, frame2).chunkOffset, b.size() + 100); }, 0,
       2},
      {"frame 2 of no bytes", [&](auto& b) { writeBe32(b, sampleTableOf(b, frame2).sampleSize, 0); }, 2, 0},
      {"frame 1 smaller than its frame header",
       [&](auto& b) { writeBe32(b, sampleTableOf(b, frame1).sampleSize, headerBytes - 1); }, 1, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = file.bytes;
    c.damage(bytes);
    for (unsigned frame : {0u, 1u}) {
      auto lib = std::make_unique<Sensa>(0x2);
      lib->frameIndex = frame;
      // The return code is discarded because only `openFaults` is checked.
      static_cast<void>(lib->open_buffer(bytes.data(), bytes.size()));
      EXPECT_EQ(lib->openFaults.damagedFrame, c.damagedFrame) << c.what << ", frame " << frame;
      EXPECT_EQ(lib->openFaults.missingFrame, c.missingFrame) << c.what << ", frame " << frame;
      EXPECT_EQ(lib->openFaults.truncated, c.missingFrame > 0) << c.what << ", frame " << frame;
    }
  }
}

}  // namespace

#endif  // TWINDLE_HAVE_FORGE
