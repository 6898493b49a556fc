/*
 * Implements the heif command: it parses the size, depth and chroma options, renders a synthetic
 * colour ramp, encodes it as an HDR PQ preview block and writes the block to the output path
 * atomically. runForgeCommand receives the parse step and the write step as separate callbacks
 * that share one HeifCommandLine.
 */
#include "heif_command.h"

#include <cstdio>
#include <stdexcept>

#include "command_line.h"
#include "file_output.h"
#include "hdr_pq_preview.h"

namespace forge {

namespace {

// Colour ramps across, brightness down: every code path of the converters sees
// saturated and neutral samples.
RgbImage rampRendering(int width, int height) {
  RgbImage image;
  image.width = width;
  image.height = height;
  image.samples.resize(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint16_t* p = &image.samples[(size_t(y) * width + x) * 3];
      // Brightness falls from 65535 in the top row to 65535/height in the last; with height 170
      // that is 385. The 32-bit products stay clear of overflow for sizes up to 8192.
      const uint32_t level = 65535u * uint32_t(height - y) / uint32_t(height);
      // At x = 0 red is 0 and blue is the full level; red climbs and blue drops toward the right
      // edge, though neither quite reaches its end value.
      p[0] = uint16_t(level * uint32_t(x) / uint32_t(width));
      p[1] = uint16_t(level);
      p[2] = uint16_t(level * uint32_t(width - x) / uint32_t(width));
    }
  }
  return image;
}

}  // namespace

std::string heifUsage() {
  return "usage: twindle-forge heif OUT.BIN [options]\n"
         "  --size WxH        picture size, at least 16x16 (default 256x170)\n"
         "  --bits 8|10       bits per sample (default 10)\n"
         "  --chroma 420|422|444  chroma format (default 422)\n";
}

HeifCommandLine parseHeifCommandLine(const std::vector<std::string>& args) {
  HeifCommandLine line;
  bool truth = false;  // a block has no truth files; --no-truth is accepted and changes nothing
  walkCommandLine(args, line.outPath, truth, [&line](const std::string& arg, const std::string& value) {
    if (arg == "--size") {
      const std::vector<std::string> parts = split(value, 'x');
      if (parts.size() != 2) throw std::invalid_argument("--size takes WxH, not \"" + value + "\"");
      line.width = static_cast<int>(parseInteger(parts[0], arg, 16, 8192));
      line.height = static_cast<int>(parseInteger(parts[1], arg, 16, 8192));
    } else if (arg == "--bits") {
      line.bits = static_cast<int>(parseInteger(value, arg, 8, 10));
      // The range 8 to 10 lets 9 through, so it is refused here.
      if (line.bits == 9) throw std::invalid_argument("--bits must be 8 or 10");
    } else if (arg == "--chroma") {
      if (value == "420")
        line.chroma = HevcChroma::Yuv420;
      else if (value == "422")
        line.chroma = HevcChroma::Yuv422;
      else if (value == "444")
        line.chroma = HevcChroma::Yuv444;
      else
        throw std::invalid_argument("--chroma must be 420, 422 or 444, not \"" + value + "\"");
    } else {
      throw std::invalid_argument("unknown option " + arg);
    }
  });
  return line;
}

int runHeifCommand(int argc, char** argv) {
  // Skips argv[0], the command name. With argc 0 the list is empty rather than starting past the
  // end.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  HeifCommandLine line;
  return runForgeCommand(
      "heif", heifUsage(), [&] { line = parseHeifCommandLine(args); },
      [&] {
        const std::vector<uint8_t> block =
            makeHdrPqPreviewBlock(rampRendering(line.width, line.height), line.bits, line.chroma);
        writeFileAtomically(line.outPath, block);
        std::printf("%s: %d x %d, %d bits, %zu bytes\n", line.outPath.c_str(), line.width, line.height, line.bits,
                    block.size());
      });
}

}  // namespace forge
