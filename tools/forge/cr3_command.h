// The `cr3` command of twindle-forge.
#pragma once

#include <string>
#include <vector>

#include "cr3_writer.h"

namespace forge {

struct Cr3CommandLine {
  std::string outPath;
  Cr3ForgeOptions options;
};

// Parses the arguments after the command name. Throws std::invalid_argument
// with a message fit for the user when they are not understood.
Cr3CommandLine parseCr3CommandLine(const std::vector<std::string>& args);

std::string cr3Usage();

// argv[0] is the command name ("cr3"), the arguments follow. Returns the exit
// status: 0 written, 2 bad arguments, 1 the file could not be written.
int runCr3Command(int argc, char** argv);

}  // namespace forge
