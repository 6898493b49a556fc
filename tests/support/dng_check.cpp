/*
 * Loads a little-endian TIFF or DNG file into memory and parses it with readers of its own.
 * readTiffStructure checks the header, then parses IFD0 and any SubIFD, EXIF and GPS directories
 * that IFD0 points to, each through readDirectory, which enforces ascending tags, even offsets and
 * values that lie inside the file. readDng then runs decodeRaw, which picks the NewSubfileType-0
 * directory and fills rawSamples from 16-bit uncompressed strips or from lossless JPEG tiles.
 * Entry values are kept as little-endian bytes and converted by DngEntry on demand. The validator
 * functions run exiftool and tiffinfo through runProgram and keep only the lines that look like
 * complaints.
 */
#include "dng_check.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "ljpeg_test_decoder.h"

// Passed to posix_spawnp so the child gets this process's environment.
extern char** environ;

namespace twindle_test {

namespace {

// These are bounds-checked reads, and every structural read goes through them, so a truncated file
// throws instead of reading past the vector.
uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
  if (at + 2 > b.size()) throw std::runtime_error("read past the end of the file");
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  if (at + 4 > b.size()) throw std::runtime_error("read past the end of the file");
  return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 3]} << 24);
}

// Gives the byte size of one value for field types 1 to 13. The type number is the table index and
// slot 0 is unused, so type 0 and anything above 13 are rejected.
uint32_t typeSize(uint16_t type) {
  static const uint32_t sizes[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  if (type == 0 || type > 13) throw std::runtime_error("unknown field type " + std::to_string(type));
  return sizes[type];
}

// An IFD is a 16-bit entry count followed by 12-byte entries, so entry i starts at offset + 2 +
// 12*i (offset 8, i = 1 gives 22). The next-IFD offset that follows the entries is never read.
DngDirectory readDirectory(const std::vector<uint8_t>& b, uint32_t offset) {
  if (offset % 2 != 0) throw std::runtime_error("IFD on an odd offset");
  DngDirectory dir;
  dir.offset = offset;
  const uint16_t count = le16(b, offset);
  // Starting at -1 lets tag 0 come first. Each later tag must be strictly greater, which also
  // rejects duplicate tags.
  int previous = -1;
  for (uint16_t i = 0; i < count; ++i) {
    const size_t at = offset + 2 + 12u * i;
    DngEntry e;
    e.tag = le16(b, at);
    e.type = le16(b, at + 2);
    e.count = le32(b, at + 4);
    if (static_cast<int>(e.tag) <= previous) throw std::runtime_error("tags not in ascending order");
    previous = e.tag;
    // Computed in 64 bits so that a huge count cannot wrap around before the end-of-file check.
    const uint64_t size = uint64_t{typeSize(e.type)} * e.count;
    size_t value = at + 8;
    // Values of up to four bytes sit inline in the entry, and larger ones sit at the offset stored
    // there. For example, type 3 with count 3 is 6 bytes, so it is read through the offset.
    if (size > 4) {
      value = le32(b, at + 8);
      if (value % 2 != 0) throw std::runtime_error("value of tag " + std::to_string(e.tag) + " on an odd offset");
    }
    if (value + size > b.size()) throw std::runtime_error("value of tag " + std::to_string(e.tag) + " past the end");
    // The entry keeps its own copy of the value, so DngEntry never needs the file bytes again.
    e.bytes.assign(b.begin() + value, b.begin() + value + size);
    dir.entries[e.tag] = std::move(e);
  }
  // 0x0111 and 0x0144 are the TIFF StripOffsets and TileOffsets tags.
  if (dir.has(0x0111) && dir.has(0x0144)) throw std::runtime_error("strips and tiles in one IFD");
  return dir;
}

// Requires width, height, BitsPerSample 16 and Compression in the raw directory. rawSamples is
// sized width*height and filled row by row.
void decodeRaw(DngFile& f) {
  const DngDirectory& raw = f.raw();
  f.rawWidth = raw.at(0x0100).unsignedValue();
  f.rawHeight = raw.at(0x0101).unsignedValue();
  if (raw.at(0x0102).unsignedValue() != 16) throw std::runtime_error("raw BitsPerSample is not 16");
  f.rawSamples.assign(size_t{f.rawWidth} * f.rawHeight, 0);
  const uint32_t compression = raw.at(0x0103).unsignedValue();
  // Each strip holds rowsPerStrip rows except the last, which may be shorter. With height 10 and 4
  // rows per strip, the strips hold 4, 4 and 2 rows.
  if (compression == 1) {
    const uint32_t rowsPerStrip = raw.at(0x0116).unsignedValue();
    const DngEntry& offsets = raw.at(0x0111);
    const DngEntry& counts = raw.at(0x0117);
    uint32_t row = 0;
    for (uint32_t s = 0; s < offsets.count; ++s) {
      const uint32_t rows = std::min(rowsPerStrip, f.rawHeight - row);
      // The byte count must be exactly rows * width * 2, i.e. two bytes per sample with nothing
      // extra.
      if (counts.unsignedValue(s) != rows * f.rawWidth * 2) throw std::runtime_error("strip byte count is wrong");
      const uint32_t at = offsets.unsignedValue(s);
      for (uint32_t i = 0; i < rows * f.rawWidth; ++i)
        f.rawSamples[size_t{row} * f.rawWidth + i] = le16(f.bytes, at + 2 * i);
      row += rows;
    }
    if (row != f.rawHeight) throw std::runtime_error("strips do not cover the image");
    return;
  }
  if (compression != 7) throw std::runtime_error("raw compression is neither 1 nor 7");
  const uint32_t tw = raw.at(0x0142).unsignedValue(), th = raw.at(0x0143).unsignedValue();
  // Tile counts are rounded up. Width 6000 with 512-wide tiles gives 12 tiles across, and the last
  // tile reaches past the image edge.
  const uint32_t across = (f.rawWidth + tw - 1) / tw, down = (f.rawHeight + th - 1) / th;
  const DngEntry& offsets = raw.at(0x0144);
  const DngEntry& counts = raw.at(0x0145);
  if (offsets.count != across * down || counts.count != across * down) throw std::runtime_error("tile count is wrong");
  for (uint32_t t = 0; t < offsets.count; ++t) {
    const uint32_t at = offsets.unsignedValue(t), size = counts.unsignedValue(t);
    if (uint64_t{at} + size > f.bytes.size()) throw std::runtime_error("tile past the end of the file");
    const forge_test::DecodedLosslessJpeg jpeg =
        forge_test::LosslessJpegTestDecoder(f.bytes.data() + at, size).decode();
    // A tile JPEG may spread a row over several components, so width times components must equal
    // the tile width; a 256-wide, 2-component JPEG fits a 512-wide tile.
    if (jpeg.width * jpeg.components != static_cast<int>(tw) || jpeg.height != static_cast<int>(th))
      throw std::runtime_error("tile JPEG size does not match the tile");
    // Tiles run row by row. With 12 tiles across, tile 13 has top = th and left = tw.
    const uint32_t top = (t / across) * th, left = (t % across) * tw;
    // The loop limits skip the parts of edge tiles that lie outside the image.
    for (uint32_t r = 0; r < th && top + r < f.rawHeight; ++r) {
      for (uint32_t c = 0; c < tw && left + c < f.rawWidth; ++c)
        f.rawSamples[size_t{top + r} * f.rawWidth + left + c] = jpeg.samples[size_t{r} * tw + c];
    }
  }
}

// libtiff names only part of the DNG tags; its notice about the others (DNG 1.2
// and later, e.g. ProfileName) says nothing about the file.
bool unknownDngTag(const std::string& line) {
  // strtol stops at the first non-digit and returns 0 when no digits follow, and 0 fails the range
  // test.
  const std::string marker = "Unknown field with tag ";
  const size_t at = line.find(marker);
  if (at == std::string::npos) return false;
  const long tag = std::strtol(line.c_str() + at + marker.size(), nullptr, 10);
  return tag >= 50706 && tag <= 52553;
}

}  // namespace

double DngEntry::number(uint32_t i) const {
  switch (type) {
    case 5: {
      const uint32_t n = le32(bytes, 8 * i), d = le32(bytes, 8 * i + 4);
      return d ? static_cast<double>(n) / d : 0.0;
    }
    case 10: {
      const auto n = static_cast<int32_t>(le32(bytes, 8 * i)), d = static_cast<int32_t>(le32(bytes, 8 * i + 4));
      return d ? static_cast<double>(n) / d : 0.0;
    }
    // The 32 bits are copied into a float with memcpy, so they are read as a single-precision
    // value.
    case 11: {
      const uint32_t bits = le32(bytes, 4 * i);
      float v;
      std::memcpy(&v, &bits, 4);
      return v;
    }
    case 8:
      return static_cast<int16_t>(le16(bytes, 2 * i));
    case 9:
      return static_cast<int32_t>(le32(bytes, 4 * i));
    // Any other type falls through to unsignedValue, which throws for type 12 and for unknown
    // types.
    default:
      return unsignedValue(i);
  }
}

// Signed types 6, 8 and 9 come back as their raw bit pattern without sign extension. The
// byte-sized case checks the index itself because it does not go through le16 or le32.
uint32_t DngEntry::unsignedValue(uint32_t i) const {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
      if (i >= bytes.size()) throw std::runtime_error("value index out of range");
      return bytes[i];
    case 3:
    case 8:
      return le16(bytes, 2 * i);
    case 4:
    case 9:
    case 13:
      return le32(bytes, 4 * i);
    default:
      throw std::runtime_error("tag " + std::to_string(tag) + " is not an integer");
  }
}

// Uses every byte when there is no NUL.
std::string DngEntry::text() const {
  std::string s(bytes.begin(), bytes.end());
  return s.substr(0, s.find('\0'));
}

std::vector<double> DngEntry::numbers() const {
  std::vector<double> v;
  for (uint32_t i = 0; i < count; ++i) v.push_back(number(i));
  return v;
}

const DngEntry& DngDirectory::at(uint16_t tag) const {
  auto it = entries.find(tag);
  if (it == entries.end()) throw std::runtime_error("missing tag " + std::to_string(tag));
  return it->second;
}

// IFD0 wins over the SubIFDs. Among the SubIFDs, the first match in file order is returned.
const DngDirectory& DngFile::raw() const {
  if (ifd0.has(0x00FE) && ifd0.at(0x00FE).unsignedValue() == 0) return ifd0;
  for (const DngDirectory& d : subIfds) {
    if (d.has(0x00FE) && d.at(0x00FE).unsignedValue() == 0) return d;
  }
  throw std::runtime_error("no raw IFD");
}

DngFile readTiffStructure(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  DngFile f;
  f.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Only "II" byte order with the value 42 is accepted. Big-endian files and files carrying any
  // other value throw.
  if (f.bytes.size() < 8 || f.bytes[0] != 'I' || f.bytes[1] != 'I' || le16(f.bytes, 2) != 42)
    throw std::runtime_error("not a little-endian TIFF file");
  f.ifd0 = readDirectory(f.bytes, le32(f.bytes, 4));
  if (f.ifd0.has(0x014A)) {
    const DngEntry& sub = f.ifd0.at(0x014A);
    // Each SubIFD offset is parsed as a full directory. SubIFDs nested inside SubIFDs are not
    // followed.
    for (uint32_t i = 0; i < sub.count; ++i) f.subIfds.push_back(readDirectory(f.bytes, sub.unsignedValue(i)));
  }
  // exif and gps stay default-constructed (offset 0, no entries) when IFD0 lacks the pointer tag.
  if (f.ifd0.has(0x8769)) f.exif = readDirectory(f.bytes, f.ifd0.at(0x8769).unsignedValue());
  if (f.ifd0.has(0x8825)) f.gps = readDirectory(f.bytes, f.ifd0.at(0x8825).unsignedValue());
  return f;
}

DngFile readDng(const std::string& path) {
  DngFile f = readTiffStructure(path);
  decodeRaw(f);
  return f;
}

// argv[0] is found by a PATH search. The child's stdout and stderr both go to the pipe's write
// end, and the child closes its copy of the read end.
std::string runProgram(const std::vector<std::string>& argv) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write end; otherwise read would never see end-of-file after the
  // child exits.
  close(pipeFds[1]);
  if (rc != 0) {
    close(pipeFds[0]);
    throw std::runtime_error("cannot run " + argv[0]);
  }
  std::string output;
  char buffer[4096];
  // An interrupted read is retried. End-of-file or any other error ends the loop and keeps the
  // output gathered so far.
  for (;;) {
    const ssize_t n = read(pipeFds[0], buffer, sizeof(buffer));
    if (n > 0) {
      output.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipeFds[0]);
  int status = 0;
  // Reaps the child. Its exit status is not looked at, so callers judge by the output alone.
  waitpid(pid, &status, 0);
  return output;
}

// A line starting with "Validate" is kept only when it lacks ": OK", and every other non-empty
// line counts as a warning. Output with no Validate line at all becomes a single warning that
// holds the whole output.
std::vector<std::string> exiftoolWarnings(const std::string& path) {
  const std::string out = runProgram({"exiftool", "-validate", "-warning", "-a", path});
  std::vector<std::string> warnings;
  std::istringstream lines(out);
  bool sawValidate = false;
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 is a starts-with test.
    if (line.rfind("Validate", 0) == 0) {
      sawValidate = true;
      if (line.find(": OK") == std::string::npos) warnings.push_back(line);
    } else if (!line.empty()) {
      warnings.push_back(line);
    }
  }
  if (!sawValidate) warnings.push_back("exiftool did not validate: " + out);
  return warnings;
}

std::vector<std::string> tiffinfoWarnings(const std::string& path) {
  // The first run covers IFD0. Each SubIFD gets its own run with -o at the offset found by
  // readTiffStructure, so a file with two SubIFDs gives three runs.
  std::vector<std::vector<std::string>> runs{{"tiffinfo", path}};
  for (const DngDirectory& d : readTiffStructure(path).subIfds)
    runs.push_back({"tiffinfo", "-o", std::to_string(d.offset), path});
  std::vector<std::string> warnings;
  for (const auto& argv : runs) {
    std::istringstream lines(runProgram(argv));
    for (std::string line; std::getline(lines, line);) {
      // Matching the word stems without their first letter catches both "Warning" and "warning",
      // "Error" and "error".
      const bool complaint = line.find("arning") != std::string::npos || line.find("rror") != std::string::npos ||
                             line.find("annot") != std::string::npos;
      if (complaint && !unknownDngTag(line)) warnings.push_back(line);
    }
  }
  return warnings;
}

// exiftool lines come first as they are, followed by tiffinfo lines with a prefix.
std::vector<std::string> validatorWarnings(const std::string& path) {
  std::vector<std::string> all = exiftoolWarnings(path);
  for (std::string& w : tiffinfoWarnings(path)) all.push_back("tiffinfo: " + w);
  return all;
}

}  // namespace twindle_test
