/*
 * Implements the cr2 command. It provides the usage text, parses options into Cr2ForgeOptions
 * through walkCommandLine, and runs parse and write through runForgeCommand, timing writeCr2 and
 * printing a one-line summary. The checks here cover single values only. Cross-checks such as
 * slice coverage of the raw width, component divisibility, restart-interval size and
 * reduced-size-with-truth happen inside writeCr2, so they exit with 2 but print no usage text.
 */
#include "cr2_command.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "command_line.h"

namespace forge {

std::string cr2Usage() {
  // The first piece is made a std::string so that + can join it with sceneUsage. Every description
  // starts at column 24: "  --seed N" is 10 characters plus 14 spaces, the same column passed to
  // sceneUsage.
  return std::string(
             "usage: twindle-forge cr2 OUT.CR2 [options]\n"
             "  --seed N              pixel data seed (default 1)\n"
             "  --camera NAME         body without the maker (default \"EOS 5D Mark IV\"; other names\n"
             "                        get that body's geometry and model number 0)\n"
             "  --size WxH            reduced raw size, even numbers (default: the body's 6880x4544)\n"
             "  --frames 1|2          raw frames (default 2, Dual Pixel)\n"
             "  --make NAME           maker (default Canon; others get no Canon maker note)\n"
             "  --orientation 1|3|6|8 EXIF orientation (default 1)\n"
             "  --software TEXT       Software tag\n"
             "  --predictor 1..7      lossless-JPEG predictor (default 1)\n"
             "  --restart N           restart marker every N lossless-JPEG lines (default none)\n"
             "  --components 2|4      lossless-JPEG components (default 4)\n"
             "  --slices N,W,Wl       slice tag 0xC640 (default 1,W/2,W-W/2)\n") +
         sceneUsage(24) +
         "  --reduced mraw|sraw   one flat 15-bit reduced-size frame instead of the raw frames\n"
         "                        (needs --no-truth)\n"
         "  --no-truth            do not write OUT.truth.json and OUT.frameN.pgm\n";
}

Cr2CommandLine parseCr2CommandLine(const std::vector<std::string>& args) {
  Cr2CommandLine line;
  Cr2ForgeOptions& o = line.options;
  // The lambda fills the options in place through a captured reference, while walkCommandLine
  // itself sets the output path and writeTruth.
  walkCommandLine(args, line.outPath, o.writeTruth, [&o](const std::string& arg, const std::string& value) {
    if (arg == "--seed") {
      // The upper bound is the largest long long, because parseInteger returns a signed value.
      o.seed = static_cast<uint64_t>(parseInteger(value, "--seed", 0, 0x7FFFFFFFFFFFFFFFll));
    } else if (arg == "--scene") {
      o.scene = parseFrameScene(value);
    } else if (arg == "--camera") {
      o.camera = value;
    } else if (arg == "--size") {
      // Splitting on 'x' means hexadecimal sizes cannot be given. "0x100x64" splits into three
      // parts and is refused.
      const std::vector<std::string> parts = split(value, 'x');
      if (parts.size() != 2) throw std::invalid_argument("--size takes WxH, not \"" + value + "\"");
      o.width = static_cast<int>(parseInteger(parts[0], "raw width", 64, 65534));
      o.height = static_cast<int>(parseInteger(parts[1], "raw height", 32, 65534));
    } else if (arg == "--frames") {
      o.frames = static_cast<int>(parseInteger(value, "--frames", 1, 2));
    } else if (arg == "--make") {
      if (value.empty()) throw std::invalid_argument("--make needs a name");
      o.make = value;
    } else if (arg == "--orientation") {
      // The range 1..8 is checked first. Values such as 2 pass it and are then refused by the
      // explicit test.
      o.orientation = static_cast<uint16_t>(parseInteger(value, "--orientation", 1, 8));
      if (o.orientation != 1 && o.orientation != 3 && o.orientation != 6 && o.orientation != 8)
        throw std::invalid_argument("--orientation must be 1, 3, 6 or 8");
    } else if (arg == "--software") {
      o.software = value;
    } else if (arg == "--predictor") {
      o.predictor = static_cast<int>(parseInteger(value, "--predictor", 1, 7));
    } else if (arg == "--restart") {
      // Zero means no restart markers, since the writer multiplies this count by the JPEG width.
      o.restartLines = static_cast<int>(parseInteger(value, "--restart", 0, 65535));
    } else if (arg == "--components") {
      o.components = static_cast<int>(parseInteger(value, "--components", 2, 4));
      // The range 2..4 still lets 3 through, so it is refused separately.
      if (o.components == 3) throw std::invalid_argument("--components must be 2 or 4");
    } else if (arg == "--reduced") {
      if (value == "mraw")
        o.reducedSize = Cr2ReducedSize::MRaw;
      else if (value == "sraw")
        o.reducedSize = Cr2ReducedSize::SRaw;
      else
        throw std::invalid_argument("--reduced must be mraw or sraw");
    } else if (arg == "--slices") {
      const std::vector<std::string> parts = split(value, ',');
      if (parts.size() != 3) throw std::invalid_argument("--slices takes N,W,Wl, not \"" + value + "\"");
      // Each value is range-checked only on its own. Whether N * W + Wl equals the raw width is
      // checked later by sliceProblem in buildCr2.
      o.slices = Cr2Slices{static_cast<int>(parseInteger(parts[0], "slice count", 1, 65535)),
                           static_cast<int>(parseInteger(parts[1], "slice width", 1, 65535)),
                           static_cast<int>(parseInteger(parts[2], "last slice width", 1, 65535))};
    } else {
      throw std::invalid_argument("unknown option " + arg);
    }
  });
  return line;
}

int runCr2Command(int argc, char** argv) {
  // Skips argv[0], the command name. With argc 0 the argument list is empty.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Shared by both lambdas: runForgeCommand calls parse, which fills it, before write reads it.
  Cr2CommandLine line;
  return runForgeCommand(
      "cr2", cr2Usage(), [&] { line = parseCr2CommandLine(args); },
      [&] {
        // The timing covers writeCr2 only, which includes the truth files and the file write.
        const auto start = std::chrono::steady_clock::now();
        const Cr2ForgeResult result = writeCr2(line.options, line.outPath);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The frame count is 0 for reduced-size output, because buildCr2 clears the frames.
        std::printf("%s: %s, %d x %d, %zu frame(s), %.2f s\n", line.outPath.c_str(), result.shot.model.c_str(),
                    result.shot.rawWidth, result.shot.rawHeight, result.frames.size(), seconds);
      });
}

}  // namespace forge
