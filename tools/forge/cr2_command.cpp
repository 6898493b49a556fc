#include "cr2_command.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace forge {

namespace {

long long parseInteger(const std::string& text, const std::string& what, long long low, long long high) {
    size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || value < low || value > high)
        throw std::invalid_argument(what + " must be a number from " + std::to_string(low) + " to " +
                                    std::to_string(high) + ", not \"" + text + "\"");
    return value;
}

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

}  // namespace

const char* cr2Usage() {
    return "usage: twindle-forge cr2 OUT.CR2 [options]\n"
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
           "  --slices N,W,Wl       slice tag 0xC640 (default 1,W/2,W-W/2)\n"
           "  --no-truth            do not write OUT.truth.json and OUT.frameN.pgm\n";
}

Cr2CommandLine parseCr2CommandLine(const std::vector<std::string>& args) {
    Cr2CommandLine line;
    Cr2ForgeOptions& o = line.options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--no-truth") {
            o.writeTruth = false;
            continue;
        }
        if (arg.rfind("--", 0) != 0) {
            if (!line.outPath.empty()) throw std::invalid_argument("more than one output path: \"" + arg + "\"");
            line.outPath = arg;
            continue;
        }
        if (i + 1 >= args.size()) throw std::invalid_argument(arg + " needs a value");
        const std::string& value = args[++i];
        if (arg == "--seed") {
            o.seed = static_cast<uint64_t>(parseInteger(value, "--seed", 0, 0x7FFFFFFFFFFFFFFFll));
        } else if (arg == "--camera") {
            o.camera = value;
        } else if (arg == "--size") {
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
            o.orientation = static_cast<uint16_t>(parseInteger(value, "--orientation", 1, 8));
            if (o.orientation != 1 && o.orientation != 3 && o.orientation != 6 && o.orientation != 8)
                throw std::invalid_argument("--orientation must be 1, 3, 6 or 8");
        } else if (arg == "--software") {
            o.software = value;
        } else if (arg == "--predictor") {
            o.predictor = static_cast<int>(parseInteger(value, "--predictor", 1, 7));
        } else if (arg == "--restart") {
            o.restartLines = static_cast<int>(parseInteger(value, "--restart", 0, 65535));
        } else if (arg == "--components") {
            o.components = static_cast<int>(parseInteger(value, "--components", 2, 4));
            if (o.components == 3) throw std::invalid_argument("--components must be 2 or 4");
        } else if (arg == "--slices") {
            const std::vector<std::string> parts = split(value, ',');
            if (parts.size() != 3) throw std::invalid_argument("--slices takes N,W,Wl, not \"" + value + "\"");
            o.slices = Cr2Slices{static_cast<int>(parseInteger(parts[0], "slice count", 1, 65535)),
                                 static_cast<int>(parseInteger(parts[1], "slice width", 1, 65535)),
                                 static_cast<int>(parseInteger(parts[2], "last slice width", 1, 65535))};
        } else {
            throw std::invalid_argument("unknown option " + arg);
        }
    }
    if (line.outPath.empty()) throw std::invalid_argument("no output path");
    return line;
}

int runCr2Command(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    Cr2CommandLine line;
    try {
        line = parseCr2CommandLine(args);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "twindle-forge cr2: %s\n%s", e.what(), cr2Usage());
        return 2;
    }
    try {
        const auto start = std::chrono::steady_clock::now();
        const Cr2ForgeResult result = writeCr2(line.options, line.outPath);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s: %s, %d x %d, %zu frame(s), %.2f s\n", line.outPath.c_str(), result.shot.model.c_str(),
                    result.shot.rawWidth, result.shot.rawHeight, result.frames.size(), seconds);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "twindle-forge cr2: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "twindle-forge cr2: %s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace forge
