/*
 * Feeds damaged copies of one forged two-frame CR2 to the decoder and checks that each attempt
 * ends in a code from a fixed set, never in a false success. Every test starts from the cached
 * file returned by smallCr2 and alters a copy: it cuts the copy short, flips random bytes, breaks
 * JPEG segments of the first frame, or rewrites the TIFF entries and slice values that
 * rawDirectory locates. openAndUnpack runs open and unpack for one frame, while the last test
 * reads instead the openFaults record that open_buffer fills. Everything is compiled only when the
 * forge writer is available.
 */
#include <gtest/gtest.h>

#ifdef TWINDLE_HAVE_FORGE

#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "forge/cr2_writer.h"
#include "sensa/sensa.h"

namespace {

struct SmallCr2 {
  std::vector<uint8_t> bytes;
  forge::Cr2ForgeResult truth;
};

const SmallCr2& smallCr2() {
  // Built once on first use and shared by every test; 480x320 with restartLines 4 keeps the file
  // small.
  static const SmallCr2 file = [] {
    SmallCr2 f;
    forge::Cr2ForgeOptions options;
    options.width = 480;
    options.height = 320;
    options.restartLines = 4;
    f.truth = forge::buildCr2(options, f.bytes);
    return f;
  }();
  return file;
}

// Opens and unpacks `frame`; returns the first non-zero code, or 0.
int openAndUnpack(const std::vector<uint8_t>& bytes, unsigned frame) {
  auto lib = std::make_unique<Sensa>(0x2);
  lib->frameIndex = frame;
  const int opened = lib->open_buffer(bytes.data(), bytes.size());
  // A failed open returns its own code here, so unpack only ever runs on an opened file.
  if (opened != 0) return opened;
  return lib->unpack();
}

const std::set<int> kOpenCodes = {0, SENSA_FILE_UNSUPPORTED, SENSA_DATA_ERROR, SENSA_IO_ERROR};
// Every value openAndUnpack may return in these tests; any other result fails the check.
const std::set<int> kUnpackCodes = {
    0, SENSA_FILE_UNSUPPORTED, SENSA_REQUEST_FOR_NONEXISTENT_IMAGE, SENSA_DATA_ERROR, SENSA_IO_ERROR, SENSA_TOO_BIG};

// Offset of the first marker 0xFF `code` at or after `from`.
size_t findMarker(const std::vector<uint8_t>& bytes, size_t from, uint8_t code) {
  // Stops one byte before the end so bytes[i + 1] stays in range; a marker that is absent throws,
  // which fails the calling test.
  for (size_t i = from; i + 1 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == code) return i;
  throw std::logic_error("marker not found");
}

TEST(Cr2Corrupt, TruncatedFilesEndInDocumentedCodes) {
  const SmallCr2& file = smallCr2();
  const size_t size = file.bytes.size();
  std::set<size_t> cuts;
  // Cuts at 399 evenly spread sizes, from size/400 up to 399*size/400; a 40000-byte file gives
  // 100, 200, ... 39900. The std::set drops duplicates.
  for (size_t i = 1; i < 400; ++i) cuts.insert(size * i / 400);
  for (const auto& frame : file.truth.rawFrames)
    for (size_t d : {0, 1, 2, 3, 4, 20, 200}) cuts.insert(std::min<size_t>(size - 1, frame.offset + d));
  for (size_t cut : cuts) {
    const std::vector<uint8_t> truncated(file.bytes.begin(), file.bytes.begin() + long(cut));
    for (unsigned frame : {0u, 1u}) {
      const int result = openAndUnpack(truncated, frame);
      EXPECT_TRUE(kUnpackCodes.count(result)) << "cut at " << cut << " frame " << frame << ": " << result;
      // A frame whose data is cut short never decodes as a success.
      const auto& placement = file.truth.rawFrames[frame];
      // Only a cut strictly inside a frame's data must fail; a cut at its first byte or beyond its
      // end is covered only by the code-set check.
      if (cut < placement.offset + placement.size && cut > placement.offset) {
        EXPECT_NE(result, 0) << "cut at " << cut;
      }
    }
  }
}

TEST(Cr2Corrupt, FlippedBytesEndInDocumentedCodes) {
  const SmallCr2& file = smallCr2();
  // The fixed seed makes all 300 trials repeatable. Each trial XORs one to four bytes with a
  // non-zero value, so each flip changes its byte, then opens frame 0 or 1 at random.
  std::mt19937 rng(99);
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<uint8_t> bytes = file.bytes;
    const int flips = 1 + int(rng() % 4);
    for (int i = 0; i < flips; ++i) bytes[rng() % bytes.size()] ^= uint8_t(1 + rng() % 255);
    const int result = openAndUnpack(bytes, unsigned(rng() % 2));
    EXPECT_TRUE(kUnpackCodes.count(result)) << "trial " << trial << ": " << result;
  }
}

TEST(Cr2Corrupt, BrokenFrameHeadersFailAsDataErrors) {
  const SmallCr2& file = smallCr2();
  // All damage targets the first raw frame, whose data begins with the 0xFF of its SOI marker at
  // this offset.
  const size_t start = file.truth.rawFrames[0].offset;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    int firstFrame, secondFrame;
  } cases[] = {
      // Without SOI the first raw directory has no geometry: only the second
      // frame is left, and it becomes frame 0.
      {"missing SOI", [&](std::vector<uint8_t>& b) { b[start + 1] = 0x00; }, 0, SENSA_REQUEST_FOR_NONEXISTENT_IMAGE},
      {"missing DHT", [&](std::vector<uint8_t>& b) { b[findMarker(b, start, 0xC4) + 1] = 0xE0; }, SENSA_DATA_ERROR, 0},
      {"SOS before DHT",
       [&](std::vector<uint8_t>& b) {
         // Swap the DHT and SOS segments: the scan now starts before any table.
         auto segment = [&](size_t at) {
           // A JPEG segment's big-endian length counts its own two length bytes but not the two
           // marker bytes, hence at + 2 + length.
           const size_t length = size_t(b[at + 2]) << 8 | b[at + 3];
           return std::vector<uint8_t>(b.begin() + long(at), b.begin() + long(at + 2 + length));
         };
         const size_t dht = findMarker(b, start, 0xC4), sos = findMarker(b, start, 0xDA);
         ASSERT_LT(dht, sos);
         const auto dhtBytes = segment(dht), sosBytes = segment(sos);
         // The bytes between the two segments are kept; the rewritten region holds middle, SOS,
         // DHT and has the same total length, so nothing after it moves.
         std::vector<uint8_t> middle(b.begin() + long(dht + dhtBytes.size()), b.begin() + long(sos));
         std::vector<uint8_t> reordered = middle;
         reordered.insert(reordered.end(), sosBytes.begin(), sosBytes.end());
         reordered.insert(reordered.end(), dhtBytes.begin(), dhtBytes.end());
         std::copy(reordered.begin(), reordered.end(), b.begin() + long(dht));
       },
       SENSA_DATA_ERROR, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = file.bytes;
    c.damage(bytes);
    // Damage aimed at frame 0 is expected to leave frame 1 decoding with 0, except for missing
    // SOI, where only one frame remains.
    EXPECT_EQ(openAndUnpack(bytes, 0), c.firstFrame) << c.what;
    EXPECT_EQ(openAndUnpack(bytes, 1), c.secondFrame) << c.what;
  }
}

// Little-endian readers and writers for the TIFF directories; none checks bounds, so callers keep
// at + 4 inside the buffer.
uint32_t readLe32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void writeLe16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void writeLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A raw frame's directory: its StripOffsets entry, then StripByteCounts and the slices.
struct RawDirectory {
  size_t stripOffsets, stripByteCounts, slices;
};

// Scans byte by byte for a 12-byte TIFF entry with tag 0x0111 whose value at +8 equals the frame's
// offset, then requires the entry at +12 to have tag 0x0117 and the one at +24 to have tag 0xC640.
// The 36-byte bound covers those three entries.
RawDirectory rawDirectory(const std::vector<uint8_t>& b, uint32_t frameOffset) {
  for (size_t i = 0; i + 36 <= b.size(); ++i) {
    if (b[i] != 0x11 || b[i + 1] != 0x01 || readLe32(b, i + 8) != frameOffset) continue;
    const RawDirectory dir{i, i + 12, i + 24};
    if (b[dir.stripByteCounts] != 0x17 || b[dir.slices] != 0x40 || b[dir.slices + 1] != 0xC6)
      throw std::logic_error("unexpected raw directory");
    return dir;
  }
  throw std::logic_error("raw directory not found");
}

// A frame whose place, size, header or slices cannot be valid makes the file
// damaged at that frame, whichever frame is opened, instead of leaving a file
// with fewer frames; data that starts past the end is a cut file, and that frame is missing.
TEST(Cr2Corrupt, FramesThatCannotBeValidAreReportedDamaged) {
  const SmallCr2& file = smallCr2();
  const uint32_t offsets[2] = {file.truth.rawFrames[0].offset, file.truth.rawFrames[1].offset};
  auto directory = [&](const std::vector<uint8_t>& b, int frame) { return rawDirectory(b, offsets[frame]); };
  // After the SOF3 (0xC3) marker come two length bytes and one precision byte, so the big-endian
  // height starts 5 bytes past the marker.
  auto sofHeight = [&](const std::vector<uint8_t>& b, int frame) { return findMarker(b, offsets[frame], 0xC3) + 5; };
  auto setSlices = [&](std::vector<uint8_t>& b, int frame, uint16_t count, uint16_t width, uint16_t last) {
    // The slices entry holds an offset to three 16-bit values, written here as count, width and
    // last width.
    const size_t values = readLe32(b, directory(b, frame).slices + 8);
    writeLe16(b, values, count);
    writeLe16(b, values + 2, width);
    writeLe16(b, values + 4, last);
  };
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    // damagedFrame and missingFrame are 1-based frame numbers with 0 meaning none. Example: "frame
    // 1 a line shorter" lowers frame 1's height from 320 to 319 so that it no longer matches frame
    // 2's 320, and damagedFrame is 1.
    unsigned damagedFrame;
    unsigned missingFrame;
  } cases[] = {
      {"sound", [](std::vector<uint8_t>&) {}, 0, 0},
      {"frame 1 at offset 0", [&](auto& b) { writeLe32(b, directory(b, 0).stripOffsets + 8, 0); }, 1, 0},
      {"frame 2 at offset 0", [&](auto& b) { writeLe32(b, directory(b, 1).stripOffsets + 8, 0); }, 2, 0},
      {"frame 1 past the end",
       [&](auto& b) { writeLe32(b, directory(b, 0).stripOffsets + 8, uint32_t(b.size() + 100)); }, 0, 1},
      {"frame 1 of no bytes", [&](auto& b) { writeLe32(b, directory(b, 0).stripByteCounts + 8, 0); }, 1, 0},
      {"frame 2 of fewer bytes than samples",
       [&](auto& b) { writeLe32(b, directory(b, 1).stripByteCounts + 8, 480 * 320 / 8 - 1); }, 2, 0},
      {"frame 1 of 65535 lines", [&](auto& b) { b[sofHeight(b, 0)] = b[sofHeight(b, 0) + 1] = 0xFF; }, 1, 0},
      {"frame 2 of 65535 lines", [&](auto& b) { b[sofHeight(b, 1)] = b[sofHeight(b, 1) + 1] = 0xFF; }, 2, 0},
      {"frame 1 a line shorter than frame 2", [&](auto& b) { b[sofHeight(b, 0) + 1] -= 1; }, 1, 0},
      {"frame 1 without a start marker", [&](auto& b) { b[offsets[0] + 1] = 0x00; }, 1, 0},
      {"frame 1 slices of no width", [&](auto& b) { setSlices(b, 0, 1, 0, 240); }, 1, 0},
      {"frame 2 slices narrower than the frame", [&](auto& b) { setSlices(b, 1, 1, 200, 200); }, 2, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = file.bytes;
    c.damage(bytes);
    for (unsigned frame : {0u, 1u}) {
      auto lib = std::make_unique<Sensa>(0x2);
      lib->frameIndex = frame;
      // The open result is discarded: only the fault record is checked, and it must read the same
      // whichever frame is requested.
      static_cast<void>(lib->open_buffer(bytes.data(), bytes.size()));
      EXPECT_EQ(lib->openFaults.damagedFrame, c.damagedFrame) << c.what << ", frame " << frame;
      EXPECT_EQ(lib->openFaults.missingFrame, c.missingFrame) << c.what << ", frame " << frame;
      // truncated is expected exactly when a frame is missing, which here is only the past-the-end
      // case.
      EXPECT_EQ(lib->openFaults.truncated, c.missingFrame > 0) << c.what << ", frame " << frame;
    }
  }
}

}  // namespace

#endif  // TWINDLE_HAVE_FORGE
