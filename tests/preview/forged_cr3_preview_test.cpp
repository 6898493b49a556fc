// CR3 files whose bodies record HDR PQ previews: the raw library hands the
// preview out as an HEVC block, and the preview step turns it into a JPEG.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "cr3_writer.h"
#include "heif_preview_jpeg.h"
#include "preview_fixtures.h"
#include "sensa/sensa.h"

namespace {

// With the parameter sets in the block's decoder configuration, as the cameras
// write them, and in the picture data behind a configuration that lists none.
class ForgedCr3Preview : public ::testing::TestWithParam<forge::HevcParameterSetPlacement> {};

TEST_P(ForgedCr3Preview, HevcPreviewBecomesAJpeg) {
  forge::Cr3ForgeOptions options;
  options.width = 640;
  options.height = 428;
  options.writeTruth = false;
  options.previewCoding = forge::Cr3PreviewCoding::Hevc;
  options.hevcParameterSets = GetParam();
  std::vector<uint8_t> bytes;
  const forge::Cr3ForgeResult forged = forge::buildCr3(options, bytes);

  auto lib = std::make_unique<Sensa>(0x2, SENSA_ABI_VERSION);
  ASSERT_EQ(lib->open_buffer(bytes.data(), bytes.size()), 0);
  ASSERT_EQ(lib->unpack_thumb(), 0);
  ASSERT_EQ(lib->thumbFormat, 6);
  ASSERT_EQ(lib->thumbLength, forged.preview.size);
  EXPECT_EQ(std::memcmp(lib->thumbData + 4, "CISZ", 4), 0);

  canon_heif_decoder decoder;
  HeifTransform transform;
  const preview_test::DecodedJpeg jpeg =
      preview_test::decodeJpeg(heifPreviewToJpeg(decoder, transform, lib->thumbData, lib->thumbLength));
  ASSERT_TRUE(jpeg.ok);
  EXPECT_EQ(jpeg.width, forged.preview.width);
  EXPECT_EQ(jpeg.height, forged.preview.height - 8);
  EXPECT_EQ(jpeg.components, 3);
}

INSTANTIATE_TEST_SUITE_P(ParameterSets, ForgedCr3Preview,
                         ::testing::Values(forge::HevcParameterSetPlacement::Configuration,
                                           forge::HevcParameterSetPlacement::PictureData),
                         [](const ::testing::TestParamInfo<forge::HevcParameterSetPlacement>& info) {
                           return info.param == forge::HevcParameterSetPlacement::Configuration ? "InConfiguration"
                                                                                                : "InPictureData";
                         });

}  // namespace
