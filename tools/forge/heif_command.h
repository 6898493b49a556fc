// The `heif` command of twindle-forge: a lone HDR PQ HEVC preview block, as
// CR3 files carry it, for seeding the preview decoder's fuzz target.
#pragma once

#include <string>
#include <vector>

#include "hevc_encoder.h"

namespace forge {

struct HeifCommandLine {
  std::string outPath;
  int width = 256;
  int height = 170;
  int bits = 10;
  HevcChroma chroma = HevcChroma::Yuv422;
};

// Parses the arguments after the command name. Throws std::invalid_argument
// with a message fit for the user when they are not understood.
HeifCommandLine parseHeifCommandLine(const std::vector<std::string>& args);

std::string heifUsage();

// argv[0] is the command name ("heif"). Returns 0 written, 2 bad arguments,
// 1 the block could not be written.
int runHeifCommand(int argc, char** argv);

}  // namespace forge
