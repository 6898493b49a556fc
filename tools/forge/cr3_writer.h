// Writes synthetic Dual Pixel CR3 files: the brand box, moov with Canon's
// metadata box (CNCV, CCTP, CTBO, CMT1..CMT4, THMB), mvhd and the tracks
// (full-size JPEG, small raw, main raw, timed metadata, and for the default
// Dual Pixel layout a fifth track with the second frame), the XMP and
// preview uuid boxes, and mdat with the samples. Raw frames are CRX coded.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "crx_frame_encoder.h"
#include "forge_shot.h"
#include "frame_synth.h"
#include "heif_preview_block.h"
#include "parallax_scene.h"

namespace forge {

// Where a Dual Pixel file keeps its second frame.
enum class Cr3FrameLayout {
  Traks,    // a fifth track after the timed-metadata track (what the bodies write)
  Samples,  // the second sample of the main raw track
};

// How the pictures for display are coded.
enum class Cr3PreviewCoding {
  Jpeg,  // JPEG preview and full-size JPEG track
  Hevc,  // HDR PQ HEVC preview block and an HEVC full-size track, as bodies recording HDR PQ write them
};

struct Cr3ForgeOptions {
  std::string camera = "EOS R5";  // without the maker
  int width = 0;                  // raw size; 0 = the body's full size
  int height = 0;
  int frames = 2;
  Cr3FrameLayout layout = Cr3FrameLayout::Traks;
  int tilesAcross = 0;  // 0 = two tiles across where the frame is wide enough, else one
  int tilesDown = 1;
  int levels = 0;
  int qstep = 1;
  int headerVersion = 0x100;
  Cr3PreviewCoding previewCoding = Cr3PreviewCoding::Jpeg;
  // With HEVC pictures: where the preview block and the picture track's sample
  // keep the parameter sets.
  HevcParameterSetPlacement hevcParameterSets = HevcParameterSetPlacement::Configuration;
  uint64_t seed = 1;
  FrameScene scene = FrameScene::Standard;
  bool writeTruth = true;
  // Applied to the shot before frames are made and anything is written.
  std::function<void(ForgeShot&)> adjustShot;
};

struct Cr3Placement {
  uint64_t offset = 0;
  uint64_t size = 0;
  int width = 0;
  int height = 0;
};

struct Cr3ForgeResult {
  ForgeShot shot;
  std::vector<ForgeFrame> frames;  // exactly what a decoder must return
  bool exact = true;               // frames equal the synthesised input
  CrxEncodeOptions coding;         // tile size in raw pixels as written
  int tilesAcross = 0;
  int tilesDown = 0;
  uint32_t frameHeaderSize = 0;
  int highBandQp = 4;
  uint32_t highBandStep = 1;
  std::string compressorVersion;  // CNCV
  int trakCount = 0;
  std::vector<Cr3Placement> rawFrames;  // samples of frame 1 and 2
  Cr3Placement smallRaw, jpeg, timedMetadata, preview, thumbnail, xmp, mdat;
  Cr3PreviewCoding previewCoding = Cr3PreviewCoding::Jpeg;  // of `preview` and the `jpeg` track
  HighlightDisk highlight;
  std::optional<ParallaxScene> parallax;  // the planes of the parallax scene
};

// Builds the file in memory. Throws std::invalid_argument for inconsistent
// options (with the reason as its message).
Cr3ForgeResult buildCr3(const Cr3ForgeOptions& options, std::vector<uint8_t>& bytes);

// Builds and writes the file, and unless disabled its truth files beside it.
// Throws std::invalid_argument for inconsistent options and std::runtime_error
// when a file cannot be written; nothing is left under `path` then.
Cr3ForgeResult writeCr3(const Cr3ForgeOptions& options, const std::string& path);

}  // namespace forge
