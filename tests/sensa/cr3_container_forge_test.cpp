// Forged Dual Pixel CR3 files of both layouts, opened for either frame.
#include <gtest/gtest.h>

#if TWINDLE_HAVE_FORGE

#include <memory>
#include <string>
#include <vector>

#include "forge/cr3_writer.h"
#include "sensa/sensa.h"

namespace {

TEST(Cr3ContainerForge, DualPixelFilesOpenWithEitherFrame) {
  // Each layout is forged at 320x216. writeTruth is off, so only the file bytes are produced.
  for (const forge::Cr3FrameLayout layout : {forge::Cr3FrameLayout::Traks, forge::Cr3FrameLayout::Samples}) {
    forge::Cr3ForgeOptions options;
    options.width = 320;
    options.height = 216;
    options.layout = layout;
    options.writeTruth = false;
    std::vector<uint8_t> bytes;
    const forge::Cr3ForgeResult forged = forge::buildCr3(options, bytes);
    const forge::ForgeShot& shot = forged.shot;
    const std::string name = layout == forge::Cr3FrameLayout::Traks ? "two traks" : "two samples";
    // Both layouts hold two raw frames; the loop below opens each of them.
    ASSERT_EQ(forged.rawFrames.size(), 2u) << name;

    for (unsigned frame = 0; frame < 2; ++frame) {
      SCOPED_TRACE(name + ", frame " + std::to_string(frame));
      auto lib = std::make_unique<Sensa>(0x2, SENSA_ABI_VERSION);
      // frameIndex is set before open_buffer, so opening selects that frame; dataOffset and
      // dataSize are then compared with rawFrames[frame].
      lib->frameIndex = frame;
      ASSERT_EQ(lib->open_buffer(bytes.data(), bytes.size()), 0);
      sensa_decoder_info_t info{};
      ASSERT_EQ(lib->get_decoder_info(&info), 0);
      EXPECT_STREQ(info.decoderName, "crxLoadRaw()");
      EXPECT_EQ(lib->rawCount, 2u);
      EXPECT_EQ(lib->rawWidth, shot.rawWidth);
      EXPECT_EQ(lib->rawHeight, shot.rawHeight);
      EXPECT_EQ(lib->dataOffset, int64_t(forged.rawFrames[frame].offset));
      EXPECT_EQ(lib->dataSize, int64_t(forged.rawFrames[frame].size));
      // The selected track's frame header size must match the one the forge wrote.
      EXPECT_EQ(lib->crxTracks[lib->crxTrackSelected].frameHeaderSize, int32_t(forged.frameHeaderSize));

      EXPECT_STREQ(lib->make, "Canon");
      EXPECT_STREQ(lib->model, "EOS R5");
      EXPECT_EQ(std::string(lib->bodySerial), std::to_string(shot.bodySerial));

      // The maker note's R, G, G2, B blacks in the library's R, G, B, G2 order.
      EXPECT_EQ(lib->canonChannelBlack[0], shot.blacks[0]);
      EXPECT_EQ(lib->canonChannelBlack[1], shot.blacks[1]);
      EXPECT_EQ(lib->canonChannelBlack[2], shot.blacks[3]);
      EXPECT_EQ(lib->canonChannelBlack[3], shot.blacks[2]);
      EXPECT_EQ(lib->canonSpecularWhite, shot.specularWhite);
      EXPECT_EQ(lib->canonNormalWhite, shot.normalWhite);

      // cr3TiffLength and cr3ExifLength are filled from the CMT1 and CMT2 blocks, so nonzero
      // lengths show both blocks were found.
      EXPECT_GT(lib->cr3TiffLength, 0);
      EXPECT_GT(lib->cr3ExifLength, 0);
      EXPECT_GE(lib->thumbCount, 2);  // THMB and the preview at least
    }
  }
}

}  // namespace

#endif
