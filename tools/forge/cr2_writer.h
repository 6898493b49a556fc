#pragma once
// Writes synthetic Dual Pixel CR2 files: a TIFF structure with the Canon header
// ("II", 42, IFD0 at 16, "CR" 2.0, raw IFD offset), IFD0 with a JPEG preview and
// the EXIF and GPS directories (the EXIF one holding the Canon maker note), IFD1
// with a 160 x 120 JPEG thumbnail, IFD2 with a small uncompressed RGB image, and
// IFD3 (plus IFD4 for the second frame) with the raw frames as lossless JPEG in
// vertical slices.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cr2_reduced_size.h"
#include "cr2_slices.h"
#include "dng/lossless_jpeg_encoder.h"
#include "forge_shot.h"
#include "frame_synth.h"
#include "parallax_scene.h"

namespace forge {

struct Cr2ForgeOptions {
  std::string camera = "EOS 5D Mark IV";  // without the maker
  std::string make = "Canon";             // the Model tag is make + " " + camera
  int width = 0;                          // raw size; 0 = the body's full size
  int height = 0;
  int frames = 2;
  uint64_t seed = 1;
  FrameScene scene = FrameScene::Standard;
  uint16_t orientation = 1;             // EXIF orientation; the CameraInfo byte follows it
  std::optional<std::string> software;  // replaces the default Software tag
  int predictor = 1;
  int restartLines = 0;             // lossless-JPEG lines per restart interval; 0 = none
  int components = 4;               // 2 or 4
  std::optional<Cr2Slices> slices;  // default: two halves
  // One flat reduced-size frame (luma half the raw size each way) instead of
  // the raw frames; such a file has no frame truth, so writeTruth must be off.
  Cr2ReducedSize reducedSize = Cr2ReducedSize::None;
  bool writeTruth = true;
  // Applied to the shot before frames are made and anything is written.
  std::function<void(ForgeShot&)> adjustShot;
};

struct Cr2ImagePlacement {
  int width = 0, height = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
};

struct Cr2ForgeResult {
  ForgeShot shot;
  std::vector<ForgeFrame> frames;  // exactly what a decoder must return; none for a reduced-size frame
  Cr2Slices slices;
  twindle::LosslessJpegParams jpeg;  // each raw frame's stream geometry
  std::vector<Cr2ImagePlacement> rawFrames;
  Cr2ImagePlacement preview, thumbnail, rgbImage;
  HighlightDisk highlight;
  std::optional<ParallaxScene> parallax;  // the planes of the parallax scene
};

// Builds the file in memory. Throws std::invalid_argument for inconsistent
// options (with the reason as its message).
Cr2ForgeResult buildCr2(const Cr2ForgeOptions& options, std::vector<uint8_t>& bytes);

// Builds and writes the file, and unless disabled its truth files beside it.
// Throws std::invalid_argument for inconsistent options and std::runtime_error
// when a file cannot be written; nothing is left under `path` then.
Cr2ForgeResult writeCr2(const Cr2ForgeOptions& options, const std::string& path);

}  // namespace forge
