#pragma once
// Test support for every part that writes DNG files: independent checks of a
// written file. `readDng` walks the file with its own TIFF reader (sharing no
// code with the writer), checks the layout rules DNG readers rely on, and
// decodes the raw image; `exiftoolWarnings` and `tiffinfoWarnings` run the
// Debian tools and return what they complain about (empty = clean).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace twindle_test {

struct DngEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  std::vector<uint8_t> bytes;  // the value bytes as stored (little-endian)

  // Value i as a number: integers as they are, rationals as n/d.
  double number(uint32_t i = 0) const;
  uint32_t unsignedValue(uint32_t i = 0) const;
  // ASCII text up to the first NUL.
  std::string text() const;
  std::vector<double> numbers() const;
};

struct DngDirectory {
  uint32_t offset = 0;
  std::map<uint16_t, DngEntry> entries;
  bool has(uint16_t tag) const { return entries.count(tag) != 0; }
  // Throws std::runtime_error when the tag is missing.
  const DngEntry& at(uint16_t tag) const;
};

struct DngFile {
  std::vector<uint8_t> bytes;
  DngDirectory ifd0;
  std::vector<DngDirectory> subIfds;
  DngDirectory exif;  // empty when there is no EXIF IFD
  DngDirectory gps;   // empty when there is no GPS IFD
  // The directory with NewSubfileType 0.
  const DngDirectory& raw() const;
  // The raw image's samples, row by row, decoded from strips or tiles.
  uint32_t rawWidth = 0;
  uint32_t rawHeight = 0;
  std::vector<uint16_t> rawSamples;
};

// Throws std::runtime_error naming the broken rule: not little-endian TIFF, tags
// out of order, values or IFDs on odd offsets or outside the file, strips and
// tiles in one IFD, tile byte counts that do not end exactly at the JPEG's EOI.
DngFile readDng(const std::string& path);
// The same layout checks and directories for any little-endian TIFF file,
// without decoding an image.
DngFile readTiffStructure(const std::string& path);

// `exiftool -validate -warning -a`: every warning line, plus the Validate line when not "OK".
std::vector<std::string> exiftoolWarnings(const std::string& path);
// `tiffinfo` on IFD0 and on each SubIFD (by offset): every line mentioning a warning or an error.
std::vector<std::string> tiffinfoWarnings(const std::string& path);
// Both tools' complaints together.
std::vector<std::string> validatorWarnings(const std::string& path);

// Runs a program (no shell) and returns its standard output and error together.
std::string runProgram(const std::vector<std::string>& argv);

}  // namespace twindle_test
