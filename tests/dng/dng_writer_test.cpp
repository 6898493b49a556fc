/*
 * Writes mosaics through dng_image_writer and reads the raw samples back to compare them with the
 * source pixels. A parameterised suite varies the frame size, compression and host thread count.
 * Two further tests push 16-bit extremes through the compressed coder and check byte-identical
 * output for two frames holding the same pixels: one borrowed from a caller's buffer with a row
 * pitch, one in its own image.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dng/dng_file_stream.h"
#include "dng/dng_image_writer.h"
#include "dng_check.h"
#include "dng_test_negative.h"

namespace {

using dng_test::ScratchFolder;

// One layout: the name used as the test-name suffix, the frame size, whether to write
// uncompressed, and the host thread count.
struct WriteCase {
  const char* name;
  uint32_t width;
  uint32_t height;
  bool uncompressed;
  uint32_t threads;
};

class DngWriterTest : public ::testing::TestWithParam<WriteCase> {};

// Sizes that fill whole tiles, leave partial tiles on both edges, and a frame
// smaller than one tile.
INSTANTIATE_TEST_SUITE_P(Layouts, DngWriterTest,
                         ::testing::Values(WriteCase{"CompressedWholeTiles", 512, 256, false, 2},
                                           WriteCase{"CompressedPartialTiles", 600, 342, false, 3},
                                           WriteCase{"CompressedOneThread", 300, 200, false, 1},
                                           WriteCase{"CompressedSmallerThanATile", 100, 60, false, 0},
                                           WriteCase{"Uncompressed", 600, 342, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(DngWriterTest, SamplesReadBackExactlyAndValidatorsAreSilent) {
  const WriteCase& p = GetParam();
  ScratchFolder folder;
  dng_host host;
  host.SetThreadCount(p.threads);
  AutoPtr<dng_negative> negative(host.Make_dng_negative());
  dng_test::describe(*negative);
  // The seed differs per layout; for example, 600 x 342 gives 600 * 31 + 342 = 18942.
  AutoPtr<dng_image> image(dng_test::makeMosaic(host, p.width, p.height, p.width * 31 + p.height));
  const auto& buffer = static_cast<dng_simple_image*>(image.Get())->Buffer();
  // The expected samples are copied from fData as width x height contiguous values before the
  // image is handed to the negative. The comparison therefore takes the rows as packed.
  std::vector<uint16_t> expected(static_cast<const uint16_t*>(buffer.fData),
                                 static_cast<const uint16_t*>(buffer.fData) + size_t{p.width} * p.height);
  negative->SetStage1Image(image);
  const std::string path = folder.file("out.dng");
  {
    dng_file_stream stream(path.c_str(), true);
    dng_image_writer().WriteDNG(host, stream, *negative, negative->Metadata(), nullptr, dngVersion_1_4_0_0,
                                p.uncompressed);
  }
  const twindle_test::DngFile dng = twindle_test::readDng(path);
  EXPECT_EQ(dng.rawWidth, p.width);
  EXPECT_EQ(dng.rawHeight, p.height);
  EXPECT_TRUE(dng.rawSamples == expected);
  // Compression is expected to be 1 for the uncompressed layout and 7 for the others.
  EXPECT_EQ(dng.raw().at(0x0103).unsignedValue(), p.uncompressed ? 1u : 7u);
  EXPECT_EQ(twindle_test::validatorWarnings(path), std::vector<std::string>{});
  // Only the written file may remain in the folder.
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.dng"});
}

}  // namespace

namespace {

// Differences of every size, including 32768 (the category without extra
// bits) and the 16-bit wrap, read back exactly.
TEST(DngWriterExtremes, LargestDifferencesReadBack) {
  ScratchFolder folder;
  dng_host host;
  AutoPtr<dng_negative> negative(host.Make_dng_negative());
  dng_test::describe(*negative);
  auto* image = new dng_simple_image(dng_rect(40, 70), 1, ttShort, host.Allocator());
  // Column pairs share a value and the pattern shifts by one per row. Neighbours therefore differ
  // by amounts such as exactly 32768 (0 to 32768) and 65535 to 1, which is -65534, or 2 after a
  // 16-bit wrap.
  const uint16_t pattern[] = {0, 32768, 65535, 1, 32767, 0, 65535, 0};
  std::vector<uint16_t> expected;
  for (int r = 0; r < 40; ++r) {
    for (int c = 0; c < 70; ++c) {
      const uint16_t v = pattern[((c / 2) + r) % 8];
      *image->Buffer().DirtyPixel_uint16(r, c) = v;
      expected.push_back(v);
    }
  }
  // The image is filled through DirtyPixel_uint16 first and wrapped in an AutoPtr only afterwards.
  AutoPtr<dng_image> held(image);
  negative->SetStage1Image(held);
  const std::string path = folder.file("extremes.dng");
  {
    dng_file_stream stream(path.c_str(), true);
    dng_image_writer().WriteDNG(host, stream, *negative, negative->Metadata());
  }
  EXPECT_TRUE(twindle_test::readDng(path).rawSamples == expected);
}

// A frame written where it lies, rows further apart than its width (a raw
// buffer with a pitch), gives the same file as the frame copied into an image
// of its own.
TEST(DngWriterExtremes, FrameOverTheCallersPixelsWritesTheSameFile) {
  ScratchFolder folder;
  dng_host host;
  // A pitch of 616 leaves 16 padding samples per row, filled with 0xBEEF so that any padding read
  // into the file would change its bytes.
  constexpr uint32_t kWidth = 600, kHeight = 342, kPitch = 616;
  AutoPtr<dng_simple_image> own(dng_test::makeMosaic(host, kWidth, kHeight, 77));
  std::vector<uint16_t> pixels(size_t{kPitch} * kHeight, 0xBEEF);
  for (uint32_t r = 0; r < kHeight; ++r)
    std::copy_n(own->Buffer().ConstPixel_uint16(static_cast<int32_t>(r), 0), kWidth, &pixels[size_t{r} * kPitch]);
  std::string bytes[2];
  for (int view = 0; view < 2; ++view) {
    AutoPtr<dng_negative> negative(host.Make_dng_negative());
    dng_test::describe(*negative);
    AutoPtr<dng_image> image(
        view ? new dng_simple_image(dng_rect(kHeight, kWidth), 1, ttShort, pixels.data(), static_cast<int32_t>(kPitch))
             : own.Release());
    negative->SetStage1Image(image);
    const std::string path = folder.file(view ? "view.dng" : "own.dng");
    {
      dng_file_stream stream(path.c_str(), true);
      dng_image_writer().WriteDNG(host, stream, *negative, negative->Metadata(), nullptr, dngVersion_1_4_0_0, false);
    }
    std::ifstream in(path, std::ios::binary);
    bytes[view].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_FALSE(bytes[0].empty());
  // Byte equality between the two files means the padding never reached the output.
  EXPECT_TRUE(bytes[0] == bytes[1]);
}

}  // namespace
