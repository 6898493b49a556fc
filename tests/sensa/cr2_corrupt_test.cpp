#include <gtest/gtest.h>

#ifdef TWINDLE_HAVE_FORGE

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
  if (opened != 0) return opened;
  return lib->unpack();
}

const std::set<int> kOpenCodes = {0, SENSA_FILE_UNSUPPORTED, SENSA_DATA_ERROR, SENSA_IO_ERROR};
const std::set<int> kUnpackCodes = {
    0, SENSA_FILE_UNSUPPORTED, SENSA_REQUEST_FOR_NONEXISTENT_IMAGE, SENSA_DATA_ERROR, SENSA_IO_ERROR, SENSA_TOO_BIG};

// Offset of the first marker 0xFF `code` at or after `from`.
size_t findMarker(const std::vector<uint8_t>& bytes, size_t from, uint8_t code) {
  for (size_t i = from; i + 1 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == code) return i;
  throw std::logic_error("marker not found");
}

TEST(Cr2Corrupt, TruncatedFilesEndInDocumentedCodes) {
  const SmallCr2& file = smallCr2();
  const size_t size = file.bytes.size();
  std::set<size_t> cuts;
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
      if (cut < placement.offset + placement.size && cut > placement.offset) {
        EXPECT_NE(result, 0) << "cut at " << cut;
      }
    }
  }
}

TEST(Cr2Corrupt, FlippedBytesEndInDocumentedCodes) {
  const SmallCr2& file = smallCr2();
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
           const size_t length = size_t(b[at + 2]) << 8 | b[at + 3];
           return std::vector<uint8_t>(b.begin() + long(at), b.begin() + long(at + 2 + length));
         };
         const size_t dht = findMarker(b, start, 0xC4), sos = findMarker(b, start, 0xDA);
         ASSERT_LT(dht, sos);
         const auto dhtBytes = segment(dht), sosBytes = segment(sos);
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
    EXPECT_EQ(openAndUnpack(bytes, 0), c.firstFrame) << c.what;
    EXPECT_EQ(openAndUnpack(bytes, 1), c.secondFrame) << c.what;
  }
}

}  // namespace

#endif  // TWINDLE_HAVE_FORGE
