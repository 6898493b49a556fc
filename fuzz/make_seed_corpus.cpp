// Writes the seed inputs of every fuzz target from the forge into OUT/<target>/:
// CR2 and CR3 files (both CR3 layouts, lossless and wavelet frames, JPEG and
// HEVC previews), the TIFF blocks of CR3 metadata boxes, HEVC preview blocks and
// lossless-JPEG frames with the setup bytes their target expects.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cr2_writer.h"
#include "cr3_writer.h"
#include "hdr_pq_preview.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Root output folder, set once in main before any seed is written.
fs::path gOut;

// Creates OUT/target as needed and overwrites any existing seed of that name. A failed open or
// write throws, which main reports and turns into exit code 1.
void put(const std::string& target, const std::string& name, const uint8_t* data, size_t size) {
  const fs::path dir = gOut / target;
  fs::create_directories(dir);
  std::ofstream file(dir / name, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  if (!file) throw std::runtime_error("cannot write " + (dir / name).string());
}

void put(const std::string& target, const std::string& name, const Bytes& bytes) {
  put(target, name, bytes.data(), bytes.size());
}

// Reads a big-endian 32-bit value, the form box sizes are stored in; the bytes 00 00 01 00 give
// 256.
uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The payload of the first box of type `type` anywhere in the file.
Bytes boxPayload(const Bytes& file, const char* type) {
  // Tries every byte offset for the four type bytes, so a match may also fall inside another box's
  // data. Starting at 4 leaves room for the size field in front of the type.
  for (size_t at = 4; at + 4 <= file.size(); ++at) {
    if (std::memcmp(&file[at], type, 4) != 0) continue;
    const uint32_t size = be32(&file[at - 4]);
    // A candidate whose size is below the 8-byte header or runs past the file's end is skipped,
    // and the scan goes on. For example, type bytes at 104 with size 20 give the payload bytes 108
    // to 119.
    if (size < 8 || at - 4 + size > file.size()) continue;
    return Bytes(file.begin() + long(at + 4), file.begin() + long(at - 4 + size));
  }
  // Empty when no box of that type is found; the caller then writes no seed.
  return {};
}

void cr2Seeds() {
  struct Case {
    const char* name;
    int frames, predictor, restart, components;
    forge::Cr2ReducedSize reduced;
  };
  // The cases vary frame count, predictor, restart interval in lines and component count, and one
  // uses the sRAW reduced-size layout.
  const Case cases[] = {
      {"dual.cr2", 2, 1, 0, 4, forge::Cr2ReducedSize::None},
      {"single.cr2", 1, 1, 0, 4, forge::Cr2ReducedSize::None},
      {"predictor6_restart.cr2", 2, 6, 8, 2, forge::Cr2ReducedSize::None},
      {"sraw.cr2", 2, 1, 0, 4, forge::Cr2ReducedSize::SRaw},
  };
  for (const Case& c : cases) {
    forge::Cr2ForgeOptions options;
    options.width = 256;
    options.height = 128;
    options.frames = c.frames;
    options.predictor = c.predictor;
    options.restartLines = c.restart;
    options.components = c.components;
    options.reducedSize = c.reduced;
    options.writeTruth = false;
    Bytes bytes;
    const forge::Cr2ForgeResult result = forge::buildCr2(options, bytes);
    // The same whole file seeds every target that opens whole CR2 files.
    for (const char* target : {"fuzz_open_buffer", "fuzz_tiff", "fuzz_exif_capture", "fuzz_dng_info", "fuzz_convert"})
      put(target, c.name, bytes);
    // The first raw frame with the geometry bytes fuzz_ljpeg reads in front of it.
    if (result.rawFrames.empty()) continue;
    const forge::Cr2ImagePlacement& frame = result.rawFrames[0];
    Bytes ljpeg(10, 0);
    auto word = [&ljpeg](size_t at, int v) {
      ljpeg[at] = uint8_t(v);
      ljpeg[at + 1] = uint8_t(v >> 8);
    };
    // The 10 setup bytes mirror what fuzz_ljpeg reads. It adds 1 to the stored width and height,
    // so 255 and 127 give back 256 x 128. Byte 4 holds the slice count, and the words at 5 and 7
    // hold the slice widths.
    word(0, options.width - 1);
    word(2, options.height - 1);
    ljpeg[4] = uint8_t(result.slices.count);
    word(5, result.slices.width);
    word(7, result.slices.lastWidth);
    // The frame's bytes follow the setup bytes, at the offset where fuzz_ljpeg starts its data.
    ljpeg.insert(ljpeg.end(), bytes.begin() + frame.offset, bytes.begin() + frame.offset + frame.size);
    put("fuzz_ljpeg", c.name, ljpeg);
  }
}

void cr3Seeds() {
  struct Case {
    const char* name;
    const char* camera;
    forge::Cr3FrameLayout layout;
    int levels;
    forge::Cr3PreviewCoding preview;
  };
  // The cases cover both frame layouts, 0, 1 and 3 wavelet levels, and JPEG and HEVC previews.
  const Case cases[] = {
      {"traks_lossless.cr3", "EOS R5", forge::Cr3FrameLayout::Traks, 0, forge::Cr3PreviewCoding::Jpeg},
      {"samples_wavelet.cr3", "EOS R6 Mark II", forge::Cr3FrameLayout::Samples, 3, forge::Cr3PreviewCoding::Jpeg},
      {"traks_hevc.cr3", "EOS R5 Mark II", forge::Cr3FrameLayout::Traks, 1, forge::Cr3PreviewCoding::Hevc},
  };
  for (const Case& c : cases) {
    forge::Cr3ForgeOptions options;
    options.camera = c.camera;
    options.width = 256;
    options.height = 128;
    options.layout = c.layout;
    options.levels = c.levels;
    options.previewCoding = c.preview;
    options.writeTruth = false;
    Bytes bytes;
    forge::buildCr3(options, bytes);
    for (const char* target : {"fuzz_open_buffer", "fuzz_cr3", "fuzz_exif_capture", "fuzz_convert"})
      put(target, c.name, bytes);
    // Each metadata box's TIFF block seeds fuzz_dng_info under the file name plus the box type. A
    // box the file lacks is skipped.
    for (const char* box : {"CMT1", "CMT2", "CMT3"}) {
      const Bytes block = boxPayload(bytes, box);
      if (!block.empty()) put("fuzz_dng_info", std::string(c.name) + "." + box, block);
    }
  }
}

void heifSeeds() {
  struct Case {
    const char* name;
    int width, height, bits;
    forge::HevcChroma chroma;
  };
  const Case cases[] = {
      {"preview_422_10.bin", 64, 48, 10, forge::HevcChroma::Yuv422},
      {"preview_420_8.bin", 48, 32, 8, forge::HevcChroma::Yuv420},
      {"preview_444_10.bin", 32, 32, 10, forge::HevcChroma::Yuv444},
  };
  for (const Case& c : cases) {
    forge::RgbImage image;
    image.width = c.width;
    image.height = c.height;
    image.samples.resize(size_t(c.width) * c.height * 3);
    // i * 977 truncated to 16 bits wraps through the whole sample range, so neighbouring samples
    // differ widely rather than forming a flat image.
    for (size_t i = 0; i < image.samples.size(); ++i) image.samples[i] = uint16_t(i * 977);
    // Encoded at the case's bit depth and chroma sampling, so each seed takes a different HEVC
    // decoding path.
    put("fuzz_heif_preview", c.name, forge::makeHdrPqPreviewBlock(image, c.bits, c.chroma));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument, the output folder, is accepted; anything else prints the usage and exits
  // with code 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seed_corpus OUT_DIR\n");
    return 2;
  }
  gOut = argv[1];
  // An exception from any generator, such as a failed write, stops the run with exit code 1. Seeds
  // already written stay on disk.
  try {
    cr2Seeds();
    cr3Seeds();
    heifSeeds();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_seed_corpus: %s\n", e.what());
    return 1;
  }
  return 0;
}
