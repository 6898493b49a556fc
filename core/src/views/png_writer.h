#pragma once

// A small PNG encoder for 8-bit palette pictures: no filtering, one zlib stream
// cut into IDAT chunks of 8 KiB, optional resolution and text chunks. It lays
// the file out as libpng does with its default settings, so a picture comes
// out with the same bytes whichever writer made it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace twindle {

// One byte per pixel, row by row, each an index into an opaque palette.
struct IndexedPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> indices;
  std::vector<std::array<uint8_t, 3>> palette;  // 1 to 256 RGB colours
};

struct PngText {
  std::string keyword;  // 1 to 79 printable Latin-1 characters
  std::string text;     // UTF-8
};

struct PngSettings {
  int level = 6;                // zlib compression level of the pixels, 0 to 9
  uint32_t pixelsPerMetre = 0;  // written as a pHYs chunk when not 0
  std::vector<PngText> texts;
};

// The PNG file's bytes. Throws std::invalid_argument for a picture or text PNG
// cannot hold, std::bad_alloc when memory runs out, std::runtime_error when zlib
// fails otherwise.
std::vector<uint8_t> encodeIndexedPng(const IndexedPicture& picture, const PngSettings& settings);

}  // namespace twindle
