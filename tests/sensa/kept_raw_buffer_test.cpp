// A library object that keeps its raw buffer decodes frame after frame and file
// after file into the same block, bit-exactly, as a fresh object would.

#include <gtest/gtest.h>

#ifdef TWINDLE_HAVE_FORGE

#include <memory>
#include <vector>

#include "forge/cr2_writer.h"
#include "forge/cr3_writer.h"
#include "sensa/sensa.h"

namespace {

size_t mismatches(const Sensa& sensa, const forge::ForgeFrame& expected) {
  size_t count = 0;
  for (int row = 0; row < expected.height; ++row) {
    const uint16_t* got = sensa.rawImage + size_t(row) * (sensa.rawPitch / 2);
    for (int col = 0; col < expected.width; ++col) count += got[col] != expected.at(row, col);
  }
  return count;
}

}  // namespace

TEST(KeptRawBufferTest, FramesAndFilesOfEverySizeReuseOneBlock) {
  std::vector<uint8_t> big, small, cr2;
  forge::Cr3ForgeOptions bigOptions;
  bigOptions.width = 1280;
  bigOptions.height = 640;
  bigOptions.writeTruth = false;
  const forge::Cr3ForgeResult bigFrames = forge::buildCr3(bigOptions, big);
  forge::Cr3ForgeOptions smallOptions = bigOptions;
  smallOptions.width = 1024;
  smallOptions.height = 512;
  smallOptions.seed = 7;
  const forge::Cr3ForgeResult smallFrames = forge::buildCr3(smallOptions, small);
  forge::Cr2ForgeOptions cr2Options;
  cr2Options.width = 1152;
  cr2Options.height = 576;
  cr2Options.writeTruth = false;
  const forge::Cr2ForgeResult cr2Frames = forge::buildCr2(cr2Options, cr2);

  // Flag 0x2 leaves damaged data counted but not printed, as library_object_test shows.
  auto sensa = std::make_unique<Sensa>(0x2);
  sensa->keepRawBuffer = 1;
  const struct {
    const std::vector<uint8_t>* bytes;
    const std::vector<forge::ForgeFrame>* frames;
  } files[] = {{&big, &bigFrames.frames}, {&small, &smallFrames.frames}, {&cr2, &cr2Frames.frames}};
  // Address of the first decoded block; every later frame is expected to land in exactly this
  // block.
  const uint16_t* block = nullptr;
  for (const auto& file : files) {
    // frameIndex picks which image of the file is decoded, and the forged frame at the same index
    // is the expected result.
    for (unsigned frame = 0; frame < 2; ++frame) {
      sensa->frameIndex = frame;
      // recycle runs before each open, and frameIndex survives it, as
      // ParametersAndCallbacksSurviveRecycle checks; the raw block must also survive for the
      // EXPECT below to pass.
      sensa->recycle();
      ASSERT_EQ(sensa->open_buffer(file.bytes->data(), file.bytes->size()), 0);
      ASSERT_EQ(sensa->unpack(), 0);
      if (!block) block = sensa->rawImage;
      EXPECT_EQ(sensa->rawImage, block);
      EXPECT_EQ(mismatches(*sensa, file.frames->at(frame)), 0u);
    }
  }

  // Without the option the next frame gets a block of its own again.
  sensa->keepRawBuffer = 0;
  sensa->recycle();
  sensa->frameIndex = 0;
  ASSERT_EQ(sensa->open_buffer(big.data(), big.size()), 0);
  ASSERT_EQ(sensa->unpack(), 0);
  // Only the pixels are checked here, not where the block lies.
  EXPECT_EQ(mismatches(*sensa, bigFrames.frames[0]), 0u);
}

#endif
