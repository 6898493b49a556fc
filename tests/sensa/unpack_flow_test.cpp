/*
 * Tests of unpack on a lossless JPEG frame. OpenedFrame puts a library object into the state that
 * a successful CR2 open leaves and owns the encoded stream. frameStream codes a raster in two
 * components, and borderedRaster writes a black level per colour into masked columns 0 to 7. The
 * tests check which calls unpack accepts and in what order, and the codes and cleanup after each
 * failure. They also check how black levels are measured on the border or read from maker-note
 * rectangles, then split into a common black and per-colour offsets.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ljpeg_test_stream.h"
#include "sensa/sensa.h"

using namespace ljpeg_test;

namespace {

// A library object in the state a successful open of a CR2 leaves: geometry,
// colour pattern and the lossless JPEG decoder set, the stream at hand.
class OpenedFrame {
 public:
  OpenedFrame(std::vector<uint8_t> stream, int rawWidth, int rawHeight, int leftMargin, int topMargin)
      : bytes_(std::move(stream)), stream_(bytes_.data(), bytes_.size()), lib_(std::make_unique<Sensa>(0x2)) {
    Sensa& lib = *lib_;
    lib.inputStream = &stream_;
    lib.streamOwned = 0;
    lib.progressFlags = SENSA_PROGRESS_OPEN | SENSA_PROGRESS_IDENTIFY | SENSA_PROGRESS_SIZE_ADJUST;
    // A single raw frame, so frameIndex 0 is the only valid index.
    lib.rawCount = 1;
    lib.rawDecoder = &Sensa::lossless_jpeg_load_raw;
    lib.rawWidth = uint16_t(rawWidth);
    lib.rawHeight = uint16_t(rawHeight);
    lib.leftMargin = uint16_t(leftMargin);
    lib.topMargin = uint16_t(topMargin);
    // The visible area is the raw size minus the margins: 24 x 6 with leftMargin 8 gives 16 x 6.
    lib.width = uint16_t(rawWidth - leftMargin);
    lib.height = uint16_t(rawHeight - topMargin);
    lib.filters = 0xB4B4B4B4;  // R G / G2 B
    lib.colors = 3;
  }
  ~OpenedFrame() {
    // Detaches the buffer stream before lib_ is destroyed, unless a failed unpack has already
    // cleared it.
    if (lib_->inputStream == &stream_) lib_->inputStream = nullptr;
  }
  Sensa* operator->() { return lib_.get(); }
  Sensa& operator*() { return *lib_; }

 private:
  // Declared before stream_ so the bytes have been moved in when stream_ takes their address.
  std::vector<uint8_t> bytes_;
  Sensa_buffer_datastream stream_;
  std::unique_ptr<Sensa> lib_;
};

// A stream coding `raster` (rawWidth x rawHeight) without slices, two components.
std::vector<uint8_t> frameStream(const std::vector<uint16_t>& raster, int rawWidth, int rawHeight) {
  StreamSpec s;
  s.clrs = 2;
  // Two components per sample, so a 24-column row is coded as 12 samples of 2 components.
  s.wide = rawWidth / 2;
  s.high = rawHeight;
  return encode(s, raster).bytes;
}

// Masked columns 0..7 hold a black level per colour, the picture starts at column 8.
std::vector<uint16_t> borderedRaster(int rawWidth, int rawHeight, const std::array<uint16_t, 4>& borderByColour) {
  std::vector<uint16_t> raster(size_t(rawWidth) * rawHeight);
  for (int row = 0; row < rawHeight; ++row)
    for (int col = 0; col < rawWidth; ++col) {
      // The shift index is (row & 7) * 2 + (col & 1), doubled to select 2 bits of the filter word.
      // Row 0 gives R 0 and G 1, row 1 gives G2 3 and B 2; for example, row 1 col 0 shifts by 4
      // and 0xB4 >> 4 & 3 = 3.
      const int colour = int(0xB4B4B4B4u >> ((((row << 1) & 14) | (col & 1)) << 1) & 3);
      // Picture samples are 3000 + row + col, so every one lies above every border value.
      raster[size_t(row) * rawWidth + col] = col < 8 ? borderByColour[size_t(colour)] : uint16_t(3000 + row + col);
    }
  return raster;
}

TEST(UnpackOrder, RefusesCallsOutOfOrder) {
  auto fresh = std::make_unique<Sensa>();
  EXPECT_EQ(fresh->unpack(), SENSA_OUT_OF_ORDER_CALL);

  const auto raster = borderedRaster(24, 6, {500, 510, 530, 520});
  OpenedFrame opened(frameStream(raster, 24, 6), 24, 6, 8, 0);
  opened->frameIndex = 1;
  // With rawCount 1, frameIndex 1 is refused before any raw buffer is allocated.
  EXPECT_EQ(opened->unpack(), SENSA_REQUEST_FOR_NONEXISTENT_IMAGE);
  EXPECT_EQ(opened->rawAlloc, nullptr);
  opened->frameIndex = 0;

  const auto decoder = opened->rawDecoder;
  opened->rawDecoder = nullptr;
  // Each field is restored after its check so that the next check meets only one fault; the final
  // success shows these refusals leave the object usable.
  EXPECT_EQ(opened->unpack(), SENSA_UNSPECIFIED_ERROR);
  opened->rawDecoder = decoder;

  Sensa_abstract_datastream* stream = opened->inputStream;
  opened->inputStream = nullptr;
  EXPECT_EQ(opened->unpack(), SENSA_INPUT_CLOSED);
  opened->inputStream = stream;

  ASSERT_EQ(opened->unpack(), 0);
  EXPECT_TRUE(opened->progressFlags & SENSA_PROGRESS_LOAD_RAW);
  const uint16_t* frame = opened->rawImage;
  EXPECT_EQ(opened->unpack(), SENSA_OUT_OF_ORDER_CALL);
  // The repeat call is refused and leaves the decoded frame in place.
  EXPECT_EQ(opened->rawImage, frame);
  // rawImage holds the full raw width, masked columns included; index 23 is the last column of row
  // 0, value 3023.
  EXPECT_EQ(opened->rawImage[23], raster[23]);
}

TEST(UnpackFailures, EndInDocumentedCodesAndRecycle) {
  struct Case {
    const char* what;
    std::function<void(Sensa&)> arrange;
    int expected;
  } cases[] = {
      {"unusable lossless JPEG header", [](Sensa& lib) { lib.dataOffset = 1; }, SENSA_DATA_ERROR},
      {"frame above the memory limit",
       [](Sensa& lib) {
         lib.maxRawMemoryMb = 1;
         // 6000 x 4000 samples of 2 bytes is 48,000,000 bytes, far above the 1 MB limit.
         lib.rawWidth = lib.width = 6000;
         lib.rawHeight = lib.height = 4000;
         lib.leftMargin = lib.topMargin = 0;
       },
       SENSA_TOO_BIG},
      {"visible area past 65535 columns",
       [](Sensa& lib) {
         // 65000 visible columns plus a 1000-column margin make 66000, beyond 65535.
         lib.width = 65000;
         lib.leftMargin = 1000;
       },
       SENSA_IO_ERROR},
      {"progress callback cancels", [](Sensa& lib) { lib.progressCallback = [](void*, int, int, int) { return 1; }; },
       SENSA_CANCELLED_BY_CALLBACK},
      {"cancel flag set while decoding", [](Sensa& lib) { lib.setCancelFlag(); }, SENSA_CANCELLED_BY_CALLBACK},
      {"stream cut inside the entropy data", [](Sensa& lib) { lib.inputStream->seek(0, 0); }, SENSA_IO_ERROR},
  };
  const auto raster = borderedRaster(24, 6, {500, 510, 530, 520});
  for (const Case& c : cases) {
    std::vector<uint8_t> stream = frameStream(raster, 24, 6);
    // Only the cut case gets a stream 40 bytes short; its arrange step also seeks back to 0.
    if (c.expected == SENSA_IO_ERROR && std::string(c.what).find("cut") != std::string::npos)
      stream.resize(stream.size() - 40);
    OpenedFrame opened(stream, 24, 6, 8, 0);
    c.arrange(*opened);
    EXPECT_EQ(opened->unpack(), c.expected) << c.what;
    // After each of these failures the object is recycled: progress flags cleared, frame freed and
    // stream detached.
    EXPECT_EQ(opened->progressFlags, 0u) << c.what << ": recycled";
    EXPECT_EQ(opened->rawImage, nullptr) << c.what;
    EXPECT_EQ(opened->inputStream, nullptr) << c.what;
  }
}

TEST(UnpackBlack, MeasuredOnTheMaskedBorderAndNormalised) {
  const auto raster = borderedRaster(24, 6, {500, 510, 530, 520});
  OpenedFrame opened(frameStream(raster, 24, 6), 24, 6, 8, 0);
  std::vector<std::pair<int, int>> progress;
  opened->progressCallbackData = &progress;
  opened->progressCallback = [](void* data, int stage, int step, int) {
    static_cast<std::vector<std::pair<int, int>>*>(data)->push_back({stage, step});
    return 0;
  };
  ASSERT_EQ(opened->unpack(), 0);
  // Colour indices: 0 R, 1 G, 2 B, 3 G2; the common 500 moves to `black`.
  EXPECT_EQ(opened->black, 500u);
  EXPECT_EQ(opened->cblack[0], 0u);
  EXPECT_EQ(opened->cblack[1], 10u);
  EXPECT_EQ(opened->cblack[2], 30u);
  EXPECT_EQ(opened->cblack[3], 20u);
  EXPECT_EQ(opened->maskAreas[0][1], 2);  // left border from column 2 ...
  EXPECT_EQ(opened->maskAreas[0][3], 6);  // ... to leftMargin - 2
  // The progress callback is called twice, both with stage 8, at steps 0 and 1.
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{8, 0}, {8, 1}}));
}

TEST(UnpackBlack, MostlyEmptyBordersKeepTheIdentifiedLevels) {
  const auto raster = borderedRaster(24, 6, {0, 0, 0, 0});
  OpenedFrame opened(frameStream(raster, 24, 6), 24, 6, 8, 0);
  // With an all-zero border, these identified levels stay; the minimum, 2047, becomes black,
  // leaving offsets 0, 1, 2, 1.
  const unsigned identified[4] = {2047, 2048, 2049, 2048};
  std::copy(identified, identified + 4, opened->cblack);
  ASSERT_EQ(opened->unpack(), 0);
  EXPECT_EQ(opened->black, 2047u);
  EXPECT_EQ(opened->cblack[0], 0u);
  EXPECT_EQ(opened->cblack[1], 1u);
  EXPECT_EQ(opened->cblack[2], 2u);
  EXPECT_EQ(opened->cblack[3], 1u);
}

TEST(UnpackBlack, RectanglesFromTheMakerNoteAreUsedAsTheyAre) {
  // Border columns 0..7 hold 500.. by colour; a rectangle over columns 0..1 only
  // of rows 0..1 measures exactly one sample of each colour.
  auto raster = borderedRaster(24, 6, {500, 510, 530, 520});
  // Row 0 column 0 is a red sample. The default measurement starts at column 2, so only the
  // rectangle sees this value.
  raster[0] = 400;
  OpenedFrame opened(frameStream(raster, 24, 6), 24, 6, 8, 0);
  const int32_t rectangle[4] = {0, 0, 2, 2};
  std::copy(rectangle, rectangle + 4, opened->maskAreas[0]);
  ASSERT_EQ(opened->unpack(), 0);
  // The rectangle measures R 400, G 510, B 530 and G2 520; black is the minimum, 400, and G's
  // offset is 510 - 400 = 110.
  EXPECT_EQ(opened->black, 400u);
  EXPECT_EQ(opened->cblack[1], 110u);
}

}  // namespace
