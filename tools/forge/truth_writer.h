#pragma once
// The truth beside a forged file: `<out>.truth.json` with the metadata put in,
// and `<out>.frame1.pgm` / `<out>.frame2.pgm` with the exact samples a decoder
// must return (binary P5, maxval 65535, big-endian 16-bit, rawHeight x rawWidth).

#include <string>
#include <vector>

#include "forge_shot.h"
#include "frame_synth.h"
#include "json_writer.h"
#include "parallax_scene.h"

namespace forge {

// Writes the shot's fields as keys of the JSON object currently open.
void writeShotFields(JsonWriter& json, const ForgeShot& shot);

// Writes the keys every forged file shares about its frames: the mean black of
// the masked columns left of the picture (what a reader measures for bodies
// whose borders it knows) and the highlight disk.
void writeFrameTruthFields(JsonWriter& json, const ForgeShot& shot, const std::vector<ForgeFrame>& frames,
                           const HighlightDisk& highlight);

// Writes the key "parallax": the planes of the parallax scene in raw-sensor
// coordinates with their disparities, and the disk where frame 1 clips.
void writeParallaxTruthFields(JsonWriter& json, const ParallaxScene& scene);

// Writes one frame as a 16-bit binary PGM. Throws std::runtime_error on I/O failure.
void writePgm(const std::string& path, const ForgeFrame& frame);

// Reads a PGM written by writePgm. Throws std::runtime_error when it is not one.
ForgeFrame readPgm(const std::string& path);

// Writes `<outPath>.truth.json` (the given document) and one PGM per frame.
// Each file is written under a temporary name and renamed when complete.
void writeTruthFiles(const std::string& outPath, const std::string& json, const std::vector<ForgeFrame>& frames);

std::string truthJsonPath(const std::string& outPath);
std::string truthFramePath(const std::string& outPath, int frameNumber);  // 1-based

}  // namespace forge
