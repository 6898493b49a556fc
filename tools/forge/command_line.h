#pragma once
// Argument handling shared by the forge's commands.

#include <functional>
#include <string>
#include <vector>

#include "frame_synth.h"

namespace forge {

// An integer (decimal, or 0x hexadecimal) within [low, high]. Throws
// std::invalid_argument naming `what` otherwise.
long long parseInteger(const std::string& text, const std::string& what, long long low, long long high);

std::vector<std::string> split(const std::string& text, char separator);

// "standard", "highlights", "highlights-top", "highlights-top-misread", "highlights-corner" or "parallax".
// Throws std::invalid_argument otherwise.
FrameScene parseFrameScene(const std::string& text);

// The usage lines of "--scene NAME", its description starting at `column`.
std::string sceneUsage(size_t column);

// Walks "OUT [--option value]... [--no-truth]": the one positional argument is
// the output path, "--no-truth" clears writeTruth, and every other option is
// handed with its value to handleOption. Throws std::invalid_argument when an
// option lacks its value or the output path is missing or given twice.
void walkCommandLine(const std::vector<std::string>& args, std::string& outPath, bool& writeTruth,
                     const std::function<void(const std::string& option, const std::string& value)>& handleOption);

// Runs a command: parse, then write. Bad arguments print the message and the
// usage and give 2; a failed write prints the message and gives 1 (2 when the
// options were refused by the writer); success gives 0.
int runForgeCommand(const char* name, const std::string& usage, const std::function<void()>& parse,
                    const std::function<void()>& write);

}  // namespace forge
