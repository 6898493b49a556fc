/*
 * Argument helpers shared by the forge's commands: integer and scene parsing, a string splitter,
 * the --scene usage text, and walkCommandLine, which separates the output path and --no-truth from
 * option/value pairs. runForgeCommand runs a command's parse step and then its write step, turning
 * their exceptions into messages on stderr and an exit status. Every parse error is a
 * std::invalid_argument with text meant for the user.
 */
#include "command_line.h"

#include <cstdio>
#include <stdexcept>

namespace forge {

long long parseInteger(const std::string& text, const std::string& what, long long low, long long high) {
  size_t used = 0;
  long long value = 0;
  try {
    // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal, so "010" reads as 8.
    // std::stoll throws when there are no digits or the value is out of range; that failure is
    // folded into used = 0 so every failure yields the same message.
    value = std::stoll(text, &used, 0);
  } catch (const std::exception&) {
    used = 0;
  }
  // Requiring every character to be consumed refuses trailing text such as "12px". The range check
  // then applies to the parsed value.
  if (used == 0 || used != text.size() || value < low || value > high)
    throw std::invalid_argument(what + " must be a number from " + std::to_string(low) + " to " + std::to_string(high) +
                                ", not \"" + text + "\"");
  return value;
}

// Keeps empty parts and never returns an empty vector. "64x" gives {"64", ""}, "" gives {""}, and
// the number of parts is always the separator count plus one.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

FrameScene parseFrameScene(const std::string& text) {
  if (text == "standard") return FrameScene::Standard;
  if (text == "highlights") return FrameScene::Highlights;
  if (text == "highlights-top") return FrameScene::HighlightsTopEdge;
  if (text == "highlights-top-misread") return FrameScene::HighlightsTopEdgeMisread;
  if (text == "highlights-corner") return FrameScene::HighlightsCorner;
  if (text == "parallax") return FrameScene::Parallax;
  throw std::invalid_argument(
      "--scene must be standard, highlights, highlights-top, highlights-top-misread, highlights-corner or parallax, "
      "not \"" +
      text + "\"");
}

// The first line starts with the option text and is padded out to `column`; later lines are
// indented by `column` spaces. With column 24, the 14-character "  --scene NAME" gets 10 spaces.
// If the option already reaches the column, one space is used.
std::string sceneUsage(size_t column) {
  static const char* const lines[] = {
      "standard (default), or for highlight recovery (frame 1 clips,",
      "frame 2 through a drifting split): highlights (bright objects",
      "inside the picture), highlights-top (a sky clipping the whole",
      "top edge), highlights-top-misread (that sky with a patch where",
      "frame 1 reads what frame 2 reads), highlights-corner (a glow",
      "clipping the top-left corner);",
      "or parallax (textured planes of known disparity between the two",
      "views, and a flat one)",
  };
  const std::string option = "  --scene NAME";
  std::string usage;
  for (const char* line : lines) {
    const std::string lead = usage.empty() ? option : std::string();
    usage += lead + std::string(column > lead.size() ? column - lead.size() : 1, ' ') + line + "\n";
  }
  return usage;
}

void walkCommandLine(const std::vector<std::string>& args, std::string& outPath, bool& writeTruth,
                     const std::function<void(const std::string& option, const std::string& value)>& handleOption) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--no-truth") {
      writeTruth = false;
      continue;
    }
    // Any argument not starting with "--" is taken as the output path, including one like "-x".
    if (arg.rfind("--", 0) != 0) {
      if (!outPath.empty()) throw std::invalid_argument("more than one output path: \"" + arg + "\"");
      outPath = arg;
      continue;
    }
    // The next argument is always taken as the value, even if it starts with "--". So "--seed
    // --no-truth" makes "--no-truth" the seed text, which is then refused.
    if (i + 1 >= args.size()) throw std::invalid_argument(arg + " needs a value");
    handleOption(arg, args[++i]);
  }
  // Checked only after the loop, so the path may come anywhere among the options.
  if (outPath.empty()) throw std::invalid_argument("no output path");
}

// From parse, only std::invalid_argument is caught, and it is printed with the usage text. From
// write, std::invalid_argument gives 2 without usage, and any other std::exception gives 1.
int runForgeCommand(const char* name, const std::string& usage, const std::function<void()>& parse,
                    const std::function<void()>& write) {
  try {
    parse();
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "twindle-forge %s: %s\n%s", name, e.what(), usage.c_str());
    return 2;
  }
  try {
    write();
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "twindle-forge %s: %s\n", name, e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "twindle-forge %s: %s\n", name, e.what());
    return 1;
  }
  return 0;
}

}  // namespace forge
