#pragma once
// The `cr2` command of twindle-forge.

#include <string>
#include <vector>

#include "cr2_writer.h"

namespace forge {

struct Cr2CommandLine {
  std::string outPath;
  Cr2ForgeOptions options;
};

// Parses the arguments after the command name. Throws std::invalid_argument
// with a message fit for the user when they are not understood.
Cr2CommandLine parseCr2CommandLine(const std::vector<std::string>& args);

std::string cr2Usage();

// argv[0] is the command name ("cr2"), the arguments follow. Returns the exit
// status: 0 written, 2 bad arguments, 1 the file could not be written.
int runCr2Command(int argc, char** argv);

}  // namespace forge
