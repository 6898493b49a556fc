/*
 * Implements the cr3 subcommand: its usage text, parsing arguments into Cr3ForgeOptions, and the
 * run that writes the file. parseCr3CommandLine passes each option and its value to a lambda that
 * checks the value at once and throws std::invalid_argument with a readable message. A bad option
 * is therefore reported before any writing starts. runCr3Command gives runForgeCommand one closure
 * that parses and one that calls writeCr3, times it and prints a one-line summary; the second
 * closure reads the Cr3CommandLine the first one filled in.
 */
#include "cr3_command.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "command_line.h"
#include "cr3_cameras.h"

namespace forge {

namespace {

// "AxB" as two integers within the given bounds.
std::pair<int, int> parsePair(const std::string& option, const std::string& text, long long low, long long high) {
  // Splits at the first 'x', so "6000x4000" gives {6000, 4000}; parseInteger checks each half
  // against the same bounds.
  const size_t x = text.find('x');
  if (x == std::string::npos) throw std::invalid_argument(option + " takes AxB, not \"" + text + "\"");
  return {static_cast<int>(parseInteger(text.substr(0, x), option, low, high)),
          static_cast<int>(parseInteger(text.substr(x + 1), option, low, high))};
}

}  // namespace

// The camera list is built from the table each time this is called, so new bodies show up without
// editing this text.
std::string cr3Usage() {
  return "usage: twindle-forge cr3 OUT.CR3 [options]\n"
         "  --camera NAME           body without the maker (default \"EOS R5\"; known: " +
         cr3CameraNames() +
         ")\n"
         "  --size WxH              reduced raw size, even numbers (default: the body's full size)\n"
         "  --frames 1|2            raw frames (default 2, Dual Pixel)\n"
         "  --layout traks|samples  second frame in a fifth track (default) or as the main track's second sample\n"
         "  --tiles CxR             CRX tiles across and down (default 2x1, or 1x1 for narrow frames)\n"
         "  --levels 0..3           wavelet levels (default 0: lossless coding)\n"
         "  --qstep N               quantisation step of the high-pass bands (default 1: exact)\n"
         "  --header 0x100|0x200    CRX header version (default 0x100)\n"
         "  --preview jpeg|hevc     preview and full-size picture as JPEG (default) or HDR PQ HEVC\n"
         "  --hevc-parameter-sets configuration|picture\n"
         "                          HEVC parameter sets in the decoder configuration (default) or in the\n"
         "                          picture data, with a configuration that lists none\n"
         "  --seed N                pixel data seed (default 1)\n" +
         sceneUsage(26) + "  --no-truth              do not write OUT.truth.json and OUT.frameN.pgm\n";
}

Cr3CommandLine parseCr3CommandLine(const std::vector<std::string>& args) {
  Cr3CommandLine line;
  Cr3ForgeOptions& o = line.options;
  walkCommandLine(args, line.outPath, o.writeTruth, [&o](const std::string& arg, const std::string& value) {
    if (arg == "--camera") {
      // Checked here so an unknown name fails during parsing with the option named; the options
      // keep the name, not the table entry.
      if (!findCr3Camera(value)) throw std::invalid_argument("unknown camera \"" + value + "\"");
      o.camera = value;
    } else if (arg == "--size") {
      // Parsing checks only that each side lies in the range 44 to 65534.
      std::tie(o.width, o.height) = parsePair(arg, value, 44, 65534);
    } else if (arg == "--frames") {
      o.frames = static_cast<int>(parseInteger(value, arg, 1, 2));
    } else if (arg == "--layout") {
      if (value == "traks")
        o.layout = Cr3FrameLayout::Traks;
      else if (value == "samples")
        o.layout = Cr3FrameLayout::Samples;
      else
        throw std::invalid_argument("--layout must be traks or samples, not \"" + value + "\"");
    } else if (arg == "--tiles") {
      std::tie(o.tilesAcross, o.tilesDown) = parsePair(arg, value, 1, 255);
    } else if (arg == "--levels") {
      o.levels = static_cast<int>(parseInteger(value, arg, 0, 3));
    } else if (arg == "--qstep") {
      o.qstep = static_cast<int>(parseInteger(value, arg, 1, 4096));
    } else if (arg == "--header") {
      // The range check admits any value from 0x100 to 0x200, such as 0x180, so the two allowed
      // values are checked exactly afterwards.
      o.headerVersion = static_cast<int>(parseInteger(value, arg, 0x100, 0x200));
      if (o.headerVersion != 0x100 && o.headerVersion != 0x200)
        throw std::invalid_argument("--header must be 0x100 or 0x200");
    } else if (arg == "--scene") {
      o.scene = parseFrameScene(value);
    } else if (arg == "--preview") {
      if (value == "jpeg")
        o.previewCoding = Cr3PreviewCoding::Jpeg;
      else if (value == "hevc")
        o.previewCoding = Cr3PreviewCoding::Hevc;
      else
        throw std::invalid_argument("--preview must be jpeg or hevc, not \"" + value + "\"");
    } else if (arg == "--hevc-parameter-sets") {
      if (value == "configuration")
        o.hevcParameterSets = HevcParameterSetPlacement::Configuration;
      else if (value == "picture")
        o.hevcParameterSets = HevcParameterSetPlacement::PictureData;
      else
        throw std::invalid_argument("--hevc-parameter-sets must be configuration or picture, not \"" + value + "\"");
    } else if (arg == "--seed") {
      // The upper bound keeps the value within a signed 64-bit integer before the cast to
      // uint64_t.
      o.seed = static_cast<uint64_t>(parseInteger(value, arg, 0, 0x7FFFFFFFFFFFFFFFll));
    } else {
      // Every option without a branch above ends up here.
      throw std::invalid_argument("unknown option " + arg);
    }
  });
  return line;
}

int runCr3Command(int argc, char** argv) {
  // Drops the program name in argv[0]; with argc 0 the list is empty instead of starting past the
  // end.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  Cr3CommandLine line;
  return runForgeCommand(
      "cr3", cr3Usage(), [&] { line = parseCr3CommandLine(args); },
      [&] {
        // Only the writeCr3 call is timed, not the parsing.
        const auto start = std::chrono::steady_clock::now();
        const Cr3ForgeResult result = writeCr3(line.options, line.outPath);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The summary shows the shot's model and raw size, the number of frames returned, and the
        // wavelet level count taken from the result's coding.
        std::printf("%s: %s, %d x %d, %zu frame(s), %d level(s), %.2f s\n", line.outPath.c_str(),
                    result.shot.model.c_str(), result.shot.rawWidth, result.shot.rawHeight, result.frames.size(),
                    result.coding.levels, seconds);
      });
}

}  // namespace forge
