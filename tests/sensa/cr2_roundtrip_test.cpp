/*
 * Forges CR2 files with known sample values and checks that the decoder reproduces every sample of
 * both frames. forged caches each file by name; expectFrameDecodesExactly opens one frame, checks
 * the chosen decoder and a raw count of two, unpacks, compares each sample with the truth and then
 * checks the black levels against the forged ones. The tests cover the default full-size file plus
 * reduced sizes, component counts, predictors, restart intervals and slice layouts.
 */
#include <gtest/gtest.h>

#ifdef TWINDLE_HAVE_FORGE

#include <map>
#include <memory>
#include <string>

#include "forge/cr2_writer.h"
#include "sensa/sensa.h"

namespace {

struct Forged {
  std::vector<uint8_t> bytes;
  forge::Cr2ForgeResult truth;
};

const Forged& forged(const std::string& name, const forge::Cr2ForgeOptions& options) {
  // Keyed by name only: a later call with the same name but other options returns the first file,
  // and entries live for the whole test program.
  static std::map<std::string, std::unique_ptr<Forged>> cache;
  auto& slot = cache[name];
  if (!slot) {
    slot = std::make_unique<Forged>();
    slot->truth = forge::buildCr2(options, slot->bytes);
  }
  return *slot;
}

// Opens `file` for `frame`, unpacks it and compares every sample with the truth.
void expectFrameDecodesExactly(const Forged& file, int frame, const std::string& what) {
  auto lib = std::make_unique<Sensa>();
  lib->frameIndex = unsigned(frame);
  ASSERT_EQ(lib->open_buffer(file.bytes.data(), file.bytes.size()), 0) << what;
  sensa_decoder_info_t info{};
  ASSERT_EQ(lib->get_decoder_info(&info), 0);
  EXPECT_STREQ(info.decoderName, "lossless_jpeg_load_raw()") << what;
  EXPECT_EQ(lib->rawCount, 2u) << what;
  ASSERT_EQ(lib->unpack(), 0) << what;

  const forge::ForgeFrame& expected = file.truth.frames.at(size_t(frame));
  ASSERT_EQ(lib->rawWidth, expected.width) << what;
  ASSERT_EQ(lib->rawHeight, expected.height) << what;
  size_t mismatches = 0;
  int firstRow = -1, firstCol = -1;
  for (int row = 0; row < expected.height; ++row) {
    // rawPitch is in bytes, so half of it is the row stride in 16-bit samples.
    const uint16_t* decoded = lib->rawImage + size_t(row) * (lib->rawPitch / 2);
    for (int col = 0; col < expected.width; ++col) {
      // Counts every mismatch but records only the position of the first one.
      if (decoded[col] != expected.at(row, col) && mismatches++ == 0) {
        firstRow = row;
        firstCol = col;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u) << what << ": first at row " << firstRow << " column " << firstCol;
  EXPECT_EQ(lib->dataErrorCount, 0u) << what;

  // The masked left border holds the black level of each colour.
  const auto& blacks = file.truth.shot.blacks;
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 2; ++col) {
      // A colour's black is its cblack entry plus the shared black; the 2x2 loop visits each RGGB
      // position once, and a difference of up to 2 is accepted.
      const int measured = int(lib->cblack[lib->fcol(row, col)] + lib->black);
      EXPECT_NEAR(measured, blacks[size_t(forge::rggbChannel(row, col))], 2) << what;
    }
  // The smallest per-channel offset must be zero, so the common part is carried in black.
  EXPECT_EQ(*std::min_element(lib->cblack, lib->cblack + 4), 0u) << what;
}

TEST(Cr2RoundTrip, FullSizeDualPixelFramesAreBitExact) {
  const Forged& file = forged("5D Mark IV", forge::Cr2ForgeOptions{});
  for (int frame : {0, 1}) expectFrameDecodesExactly(file, frame, "full size, frame " + std::to_string(frame));
}

TEST(Cr2RoundTrip, ReducedFramesInOtherCodingsAreBitExact) {
  struct Case {
    const char* what;
    int width, height, components, predictor, restartLines;
    forge::Cr2Slices slices;
  } cases[] = {
      {"reduced, default coding", 1720, 1136, 4, 1, 0, {}},
      {"two components, three slices", 1200, 800, 2, 1, 0, {2, 400, 400}},
      {"predictor 6", 960, 640, 4, 6, 0, {}},
      {"restart every five lines", 960, 640, 4, 1, 5, {}},
      {"predictor 6, restart every five lines", 960, 640, 4, 6, 5, {}},
      {"3984 columns (shifted samples)", 3984, 2622, 4, 1, 0, {1, 1992, 1992}},
  };
  for (const Case& c : cases) {
    forge::Cr2ForgeOptions options;
    options.width = c.width;
    options.height = c.height;
    options.components = c.components;
    options.predictor = c.predictor;
    options.restartLines = c.restartLines;
    // A zero slice count leaves the forge's default slicing in place.
    if (c.slices.count) options.slices = c.slices;
    options.seed = 11;
    const Forged& file = forged(c.what, options);
    for (int frame : {0, 1})
      expectFrameDecodesExactly(file, frame, std::string(c.what) + ", frame " + std::to_string(frame));
  }
}

}  // namespace

#endif  // TWINDLE_HAVE_FORGE
