// Identification of Dual Pixel CR2 files written by the forge, which carries
// its own lossless JPEG encoder and Canon maker note.
#ifdef TWINDLE_HAVE_FORGE

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "cr2_writer.h"
#include "sensa/sensa.h"

namespace {

// Pairs the forged file bytes with the forge's own record of what it wrote: the raw frame offsets,
// the shot's levels and sensor area, the preview and the per-frame samples that the tests compare
// against.
struct ForgedCr2 {
  std::vector<uint8_t> bytes;
  forge::Cr2ForgeResult result;
};

ForgedCr2 forgeCr2(int width, int height, uint16_t orientation = 1,
                   forge::Cr2ReducedSize reducedSize = forge::Cr2ReducedSize::None) {
  forge::Cr2ForgeOptions options;
  options.width = width;
  options.height = height;
  options.orientation = orientation;
  options.reducedSize = reducedSize;
  options.writeTruth = false;
  ForgedCr2 forged;
  forged.result = forge::buildCr2(options, forged.bytes);
  return forged;
}

// frameIndex has to be set before open_buffer, which identifies the frame it selects. The open's
// code is checked only with EXPECT, so the object is returned even when the open fails.
std::unique_ptr<Sensa> openFrame(const ForgedCr2& forged, unsigned frameIndex) {
  auto lib = std::make_unique<Sensa>(0x2, SENSA_ABI_VERSION);
  lib->frameIndex = frameIndex;
  EXPECT_EQ(lib->open_buffer(forged.bytes.data(), forged.bytes.size()), 0);
  return lib;
}

TEST(IdentifyForgedCr2, ReducedSizeFilesAreCanonRawButNotDualPixel) {
  for (const auto kind : {forge::Cr2ReducedSize::MRaw, forge::Cr2ReducedSize::SRaw}) {
    // Both reduced kinds report half the requested size in each dimension, 688 x 454 from 1376 x
    // 908, as a single 15-bit frame.
    const ForgedCr2 forged = forgeCr2(1376, 908, 1, kind);
    auto lib = openFrame(forged, 0);
    EXPECT_STREQ(lib->model, "EOS 5D Mark IV");
    EXPECT_EQ(lib->rawCount, 1u);
    EXPECT_EQ(lib->rawBitsPerSample, 15u);
    EXPECT_EQ(lib->rawWidth, 688);
    EXPECT_EQ(lib->rawHeight, 454);
    sensa_decoder_info_t info{};
    ASSERT_EQ(lib->get_decoder_info(&info), 0);
    EXPECT_STREQ(info.decoderName, "canon_sraw_load_raw()");
    EXPECT_EQ(lib->unpack(), SENSA_NOT_IMPLEMENTED);
  }
}

TEST(IdentifyForgedCr2, BothFramesShareGeometryAndLevelsButNotTheirData) {
  // A reduced size is not in the sensor table: geometry and blacks come from the maker note.
  const ForgedCr2 forged = forgeCr2(1376, 908);
  const forge::ForgeShot& shot = forged.result.shot;
  auto first = openFrame(forged, 0);
  auto second = openFrame(forged, 1);
  for (Sensa* lib : {first.get(), second.get()}) {
    EXPECT_STREQ(lib->make, "Canon");
    EXPECT_STREQ(lib->model, "EOS 5D Mark IV");
    EXPECT_EQ(lib->rawCount, 2u);
    EXPECT_EQ(lib->rawWidth, 1376);
    EXPECT_EQ(lib->rawHeight, 908);
    // Margins are the sensor area's start rounded up to even: a left of 131 gives 132 and 136
    // stays 136. The visible width runs from the margin to the area's right edge.
    EXPECT_EQ(lib->leftMargin, (shot.sensorArea.left + 1) & ~1);
    EXPECT_EQ(lib->topMargin, (shot.sensorArea.top + 1) & ~1);
    EXPECT_EQ(lib->width, shot.sensorArea.right - lib->leftMargin);
    EXPECT_EQ(lib->height, shot.sensorArea.bottom - lib->topMargin);
    EXPECT_EQ(lib->canonSpecularWhite, shot.specularWhite);
    EXPECT_EQ(lib->canonNormalWhite, shot.normalWhite);
    EXPECT_EQ(lib->cblack[0], shot.blacks[0]);
    EXPECT_EQ(lib->cblack[2], shot.blacks[3]);  // B
    EXPECT_EQ(lib->cblack[3], shot.blacks[2]);  // G2
    EXPECT_EQ(lib->asShotMultipliers[0], shot.asShot.rggb[0]);
    EXPECT_EQ(lib->asShotMultipliers[2], shot.asShot.rggb[3]);
    EXPECT_NEAR(lib->shutter, 1.0 / 125, 1e-6);
    EXPECT_EQ(lib->isoSpeed, shot.iso);
    EXPECT_EQ(lib->thumbOffset, forged.result.preview.offset);
    EXPECT_EQ(lib->thumbWidth, forged.result.preview.width);
    sensa_decoder_info_t info{};
    ASSERT_EQ(lib->get_decoder_info(&info), 0);
    EXPECT_STREQ(info.decoderName, "lossless_jpeg_load_raw()");
  }
  ASSERT_EQ(forged.result.rawFrames.size(), 2u);
  EXPECT_EQ(first->dataOffset, forged.result.rawFrames[0].offset);
  EXPECT_EQ(second->dataOffset, forged.result.rawFrames[1].offset);
  // The two frames agree on every identified field above but point at different data.
  EXPECT_NE(first->dataOffset, second->dataOffset);
}

TEST(IdentifyForgedCr2, OrientationReachesFlip) {
  const struct {
    uint16_t orientation;
    int flip;
  } cases[] = {{1, 0}, {3, 3}, {6, 6}, {8, 5}};
  for (const auto& c : cases) {
    const ForgedCr2 forged = forgeCr2(688, 454, c.orientation);
    EXPECT_EQ(openFrame(forged, 0)->flip, c.flip) << c.orientation;
  }
}

TEST(IdentifyForgedCr2, UnpackedFramesMatchTheForgedSamples) {
  const ForgedCr2 forged = forgeCr2(688, 454);
  for (unsigned frame = 0; frame < 2; ++frame) {
    auto lib = openFrame(forged, frame);
    ASSERT_EQ(lib->unpack(), 0) << frame;
    const forge::ForgeFrame& truth = forged.result.frames[frame];
    ASSERT_EQ(truth.width, lib->rawWidth);
    ASSERT_EQ(truth.height, lib->rawHeight);
    // rawPitch counts bytes per row, so half of it is the row stride in 16-bit samples.
    size_t mismatches = 0;
    for (int row = 0; row < truth.height; ++row)
      for (int col = 0; col < truth.width; ++col)
        mismatches += lib->rawImage[size_t(row) * lib->rawPitch / 2 + col] != truth.at(row, col);
    EXPECT_EQ(mismatches, 0u) << frame;
  }
}

TEST(IdentifyForgedCr2, RawDataSnapshotsKeepTheStateOfOpeningAndOfUnpacking) {
  const ForgedCr2 forged = forgeCr2(688, 454);
  auto lib = openFrame(forged, 1);
  // A reference to the object's snapshot, not a copy, so each check below sees the snapshot as it
  // stands after open, after unpack and after recycle.
  const sensa_rawdata_t& snapshot = lib->rawData;
  EXPECT_EQ(snapshot.sizes.rawWidth, 688);
  EXPECT_EQ(snapshot.sizes.leftMargin, lib->leftMargin);
  EXPECT_STREQ(snapshot.iparams.model, "EOS 5D Mark IV");
  EXPECT_EQ(snapshot.iparams.rawCount, 2u);
  EXPECT_EQ(snapshot.color.maximum, lib->maximum);
  // Opened: the maker note's per-channel blacks, nothing common yet.
  EXPECT_EQ(snapshot.color.black, 0u);
  EXPECT_EQ(snapshot.color.cblack[0], forged.result.shot.blacks[0]);

  ASSERT_EQ(lib->unpack(), 0);
  // Unpacked: the common part moved into black.
  EXPECT_NE(lib->black, 0u);
  EXPECT_EQ(snapshot.color.black, lib->black);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(snapshot.color.cblack[c], lib->cblack[c]) << c;

  // recycle clears the snapshot along with the rest of the object.
  lib->recycle();
  EXPECT_EQ(snapshot.sizes.rawWidth, 0);
  EXPECT_EQ(snapshot.color.black, 0u);
}

}  // namespace

// What an open finds wrong with the structure stays readable after a failed open
// and is cleared by the next one.
TEST(IdentifyForgedCr2, OpenFaultsOfCutAndDamagedFiles) {
  const ForgedCr2 forged = forgeCr2(1376, 908);
  // Byte offsets of the two raw frames, used below to cut the file at chosen points.
  const size_t frame1 = size_t(forged.result.rawFrames.at(0).offset);
  const size_t frame2 = size_t(forged.result.rawFrames.at(1).offset);
  std::vector<uint8_t> noMarker = forged.bytes;
  // Zeroing the second byte of frame 2's data breaks the marker that the frame starts with.
  noMarker[frame2 + 1] = 0;
  const struct {
    const char* file;
    std::vector<uint8_t> bytes;
    int code;
    bool truncated;
    unsigned damagedFrame;
    unsigned rawCount;
  } cases[] = {
      {"sound", forged.bytes, 0, false, 0, 2},
      {"cut before frame 2", {forged.bytes.begin(), forged.bytes.begin() + long(frame1) + 4096}, 0, true, 0, 1},
      {"cut before frame 1",
       {forged.bytes.begin(), forged.bytes.begin() + long(frame1) / 2},
       SENSA_FILE_UNSUPPORTED,
       true,
       0,
       0},
      {"cut inside frame 2", {forged.bytes.begin(), forged.bytes.begin() + long(frame2) + 4096}, 0, false, 0, 2},
      {"frame 2 without its start marker", noMarker, 0, false, 2, 1},
  };
  // damagedFrame numbers frames from 1, with 0 for none. A cut 4096 bytes into frame 1 keeps one
  // frame and flags truncation, a cut before frame 1 leaves no frame and is refused, and a cut
  // inside frame 2 keeps both frames unflagged while frame 0 is selected.
  auto lib = std::make_unique<Sensa>(0x2, SENSA_ABI_VERSION);
  for (const auto& c : cases) {
    // As the engine does: each open starts on a recycled object, which frees the last stream.
    lib->recycle();
    EXPECT_EQ(lib->open_buffer(c.bytes.data(), c.bytes.size()), c.code) << c.file;
    EXPECT_EQ(lib->openFaults.truncated, c.truncated) << c.file;
    EXPECT_EQ(lib->openFaults.damagedFrame, c.damagedFrame) << c.file;
    EXPECT_EQ(lib->rawCount, c.rawCount) << c.file;
  }
  // Frame 2's data runs past the end of the file cut inside it.
  lib->recycle();
  // With the second frame selected, the same cut inside it is flagged as truncated, because the
  // selected frame's data runs past the end.
  lib->frameIndex = 1;
  const std::vector<uint8_t> cut(forged.bytes.begin(), forged.bytes.begin() + long(frame2) + 4096);
  EXPECT_EQ(lib->open_buffer(cut.data(), cut.size()), 0);
  EXPECT_TRUE(lib->openFaults.truncated);
}

// An open on an object still holding an open file gives that file back first,
// whichever way the next one is opened; the file's handle shows it.
TEST(IdentifyForgedCr2, OpeningAgainWithoutRecycleClosesTheLastFile) {
  const ForgedCr2 forged = forgeCr2(1376, 908);
  // mkdtemp fills in the XXXXXX in place, which the non-const data() of a C++17 string allows.
  std::string folder = (std::filesystem::temp_directory_path() / "sensa-reopen-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string path = folder + "/IMG_1.CR2";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(forged.bytes.data()), forged.bytes.size());
  // Counts the process's open descriptors through /proc/self/fd on Linux. The iterator holds one
  // descriptor of its own while it counts, and that one cancels out between the two counts
  // compared.
  const auto openHandles = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
  };
  const auto before = openHandles();
  auto lib = std::make_unique<Sensa>(0x2, SENSA_ABI_VERSION);
  // Three opens of the same file leave only one extra handle, so each open gives back the file
  // held before it.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(lib->open_file(path.c_str()), 0);
  EXPECT_EQ(openHandles(), before + 1);
  ASSERT_EQ(lib->open_buffer(forged.bytes.data(), forged.bytes.size()), 0);
  // Opening a buffer gives back the last file as well.
  EXPECT_EQ(openHandles(), before);
  EXPECT_EQ(lib->rawCount, 2u);
  lib.reset();
  std::filesystem::remove_all(folder);
}

#endif  // TWINDLE_HAVE_FORGE
