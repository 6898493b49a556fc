// Crafted files that claim more than they hold: huge frames, self-referencing
// directories, deep box trees and oversized tables. Each must end in an error
// code or a partial result quickly, without allocating what it claims.
#include "exif/cr3_exif_blocks.h"
#include "exif/sensa_exif.h"
#include "robustness_fixtures.h"

#include <dng/dng_exception.h>
#include <dng/dng_host.h>
#include <dng/dng_info.h>
#include <dng/dng_stream.h>
#include <sensa/sensa.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace {

using Bytes = std::vector<uint8_t>;

// A correctness bound, not a speed target: a loaded machine passes easily.
constexpr double kSecondsPerInput = 20.0;
// Decoding the forged files themselves stays far below this.
constexpr uint64_t kMaxPeakGrowth = uint64_t(512) << 20;

uint64_t peakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) << 10;
  return 0;
}

void putBe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

void appendLe16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

void appendLe32(Bytes& b, uint32_t v) {
  appendLe16(b, v & 0xFFFF);
  appendLe16(b, v >> 16);
}

void appendEntry(Bytes& b, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
  appendLe16(b, tag);
  appendLe16(b, type);
  appendLe32(b, count);
  appendLe32(b, value);
}

// IFD0 at 8 is its own next directory, its own SubIFD and its own EXIF directory.
Bytes selfReferencingTiff() {
  Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  appendLe16(b, 4);
  appendEntry(b, 0x010F, 2, 4, 0x006E6143);  // Make "Can"
  appendEntry(b, 0x014A, 4, 1, 8);           // SubIFDs
  appendEntry(b, 0x8769, 4, 1, 8);           // ExifIFD
  appendEntry(b, 0x8825, 4, 1, 8);           // GPS IFD
  appendLe32(b, 8);
  return b;
}

// IFD0 lists 999 SubIFDs, every one of them IFD0 itself.
Bytes subIfdFan() {
  Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const uint32_t list = 8 + 2 + 2 * 12 + 4;
  appendLe16(b, 2);
  appendEntry(b, 0x014A, 4, 999, list);
  appendEntry(b, 0x8769, 4, 1, 8);
  appendLe32(b, 8);
  for (int i = 0; i < 999; ++i) appendLe32(b, 8);
  return b;
}

Bytes box(const char* type, const Bytes& payload) {
  Bytes b(8 + payload.size(), 0);
  putBe32(b, 0, uint32_t(b.size()));
  std::memcpy(&b[4], type, 4);
  std::copy(payload.begin(), payload.end(), b.begin() + 8);
  return b;
}

Bytes ftypCrx() {
  return box("ftyp", {'c', 'r', 'x', ' ', 0, 0, 0, 1, 'c', 'r', 'x', ' ', 'i', 's', 'o', 'm'});
}

// moov/trak/mdia/minf/stbl repeated: far deeper than any real file.
Bytes deepBoxTree(int depth) {
  static const char* const kPath[] = {"trak", "mdia", "minf", "stbl", "moov"};
  Bytes inner;
  for (int level = depth - 1; level >= 1; --level) inner = box(kPath[level % 5], inner);
  Bytes file = ftypCrx();
  const Bytes moov = box("moov", inner);
  file.insert(file.end(), moov.begin(), moov.end());
  return file;
}

// A track whose sample tables claim two billion entries in a few bytes.
Bytes hugeSampleTables() {
  Bytes stsz = {0, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF};
  Bytes stco = {0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF};
  Bytes stsc = {0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF};
  Bytes stbl;
  for (const Bytes& b : {box("stsz", stsz), box("stco", stco), box("stsc", stsc)})
    stbl.insert(stbl.end(), b.begin(), b.end());
  Bytes file = ftypCrx();
  const Bytes moov = box("moov", box("trak", box("mdia", box("minf", box("stbl", stbl)))));
  file.insert(file.end(), moov.begin(), moov.end());
  return file;
}

// The first raw track's image header (CMP1) claims a frame of `side` x `side`.
Bytes cr3ClaimingFrame(int32_t side) {
  Bytes b = robustness::forgeSource(robustness::SourceKind::Cr3TraksLossless);
  for (size_t at = 4; at + 24 <= b.size(); ++at) {
    if (std::memcmp(&b[at], "CMP1", 4) != 0) continue;
    putBe32(b, at + 4 + 8, uint32_t(side));
    putBe32(b, at + 4 + 12, uint32_t(side));
    return b;
  }
  return {};
}

// Every reader of outside bytes over one input: the raw library (both frames
// and the thumbnail), the engine's EXIF capture and the DNG layer's TIFF reader.
void readEverything(const Bytes& bytes, unsigned memoryLimitMb) {
  for (unsigned frame = 0; frame < 2; ++frame) {
    Sensa_EXIF lib(0);
    lib.maxRawMemoryMb = memoryLimitMb;
    lib.frameIndex = frame;
    if (lib.open_buffer(bytes.data(), bytes.size()) == 0) {
      lib.unpack();
      lib.unpack_thumb();
      lib.cr3exifdata();
      cr3TiffBlock(&lib);
    }
  }
  try {
    dng_host host;
    dng_stream stream(bytes.data(), uint32_t(bytes.size()));
    dng_info info;
    info.Parse(host, stream);
  } catch (const dng_exception&) {
  }
}

}  // namespace

TEST(ResourceLimits, CraftedStructuresEndQuicklyWithoutAllocatingWhatTheyClaim) {
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"self-referencing IFD", selfReferencingTiff()},
      {"999 SubIFDs pointing back", subIfdFan()},
      {"box tree 2000 deep", deepBoxTree(2000)},
      {"sample tables claiming 2^31 entries", hugeSampleTables()},
  };
  for (const auto& c : cases) {
    const uint64_t peakBefore = peakResidentBytes();
    const auto start = std::chrono::steady_clock::now();
    readEverything(c.bytes, 2048);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, kSecondsPerInput) << c.name;
    EXPECT_LT(peakResidentBytes() - peakBefore, kMaxPeakGrowth) << c.name;
  }
}

TEST(ResourceLimits, AFrameBeyondTheMemoryLimitIsRefusedBeforeItIsAllocated) {
  // 20000 x 20000 samples need 800 MB; the limit allows 64 MB.
  const Bytes bytes = cr3ClaimingFrame(20000);
  ASSERT_FALSE(bytes.empty());
  Sensa lib(0);
  lib.maxRawMemoryMb = 64;
  ASSERT_EQ(lib.open_buffer(bytes.data(), bytes.size()), 0);
  EXPECT_EQ(lib.rawWidth, 20000);
  const uint64_t peakBefore = peakResidentBytes();
  EXPECT_EQ(lib.unpack(), SENSA_TOO_BIG);
  EXPECT_EQ(lib.rawImage, nullptr);
  EXPECT_LT(peakResidentBytes() - peakBefore, uint64_t(64) << 20);
}

TEST(ResourceLimits, AFrameClaimingMoreThanTheFileHoldsFailsCleanly) {
  // Within the limit, but the coded data cannot fill it.
  const Bytes bytes = cr3ClaimingFrame(4096);
  ASSERT_FALSE(bytes.empty());
  Sensa lib(0);
  lib.maxRawMemoryMb = 256;
  ASSERT_EQ(lib.open_buffer(bytes.data(), bytes.size()), 0);
  EXPECT_NE(lib.unpack(), 0);
}
