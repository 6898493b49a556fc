// Identification of Dual Pixel CR3 files written by the forge: the R-series
// raw sizes take their geometry and blacks from the maker note.
#ifdef TWINDLE_HAVE_FORGE

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cr3_writer.h"
#include "sensa/sensa.h"

namespace {

TEST(IdentifyForgedCr3, GeometryLevelsAndPreviewOfBothFrames) {
  forge::Cr3ForgeOptions options;
  options.camera = "EOS R6 Mark II";
  options.width = 640;
  options.height = 428;
  options.writeTruth = false;
  std::vector<uint8_t> bytes;
  const forge::Cr3ForgeResult forged = forge::buildCr3(options, bytes);
  const forge::ForgeShot& shot = forged.shot;
  ASSERT_EQ(forged.rawFrames.size(), 2u);

  for (unsigned frame = 0; frame < 2; ++frame) {
    auto lib = std::make_unique<Sensa>(0x2, SENSA_ABI_VERSION);
    lib->frameIndex = frame;
    ASSERT_EQ(lib->open_buffer(bytes.data(), bytes.size()), 0) << frame;
    EXPECT_STREQ(lib->model, "EOS R6 Mark II");
    EXPECT_EQ(lib->makerIndex, 8u);
    EXPECT_EQ(lib->rawCount, 2u);
    EXPECT_EQ(lib->dataOffset, int64_t(forged.rawFrames[frame].offset));
    EXPECT_EQ(lib->leftMargin, (shot.sensorArea.left + 1) & ~1);
    EXPECT_EQ(lib->topMargin, (shot.sensorArea.top + 1) & ~1);
    EXPECT_EQ(lib->width, shot.sensorArea.right - lib->leftMargin);
    EXPECT_EQ(lib->cblack[0], shot.blacks[0]);
    EXPECT_EQ(lib->cblack[3], shot.blacks[2]);
    EXPECT_EQ(lib->black, 0u);
    EXPECT_EQ(lib->canonSpecularWhite, shot.specularWhite);
    sensa_decoder_info_t info{};
    ASSERT_EQ(lib->get_decoder_info(&info), 0);
    EXPECT_STREQ(info.decoderName, "crxLoadRaw()");
    // The preview found in the container is read as JPEG bytes.
    ASSERT_EQ(lib->unpack_thumb(), 0);
    EXPECT_EQ(lib->thumbFormat, 1);
  }
}

}  // namespace

#endif  // TWINDLE_HAVE_FORGE
