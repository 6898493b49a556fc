#pragma once
// Crafted Canon TIFF files (the CR2 structure without real frame data): IFD0
// with make, model, orientation and the EXIF pointer, the EXIF IFD with the
// maker note, then one raw IFD per frame with explicit geometry tags.

#include <memory>
#include <string>
#include <vector>

#include "sensa/sensa.h"
#include "tiff_fixture.h"

namespace tiff_fixture {

struct CanonTiffLayout {
  std::string make = "Canon";
  std::string model = "Canon EOS 5D Mark IV";
  std::string software;  // no tag when empty
  std::string dateTime = "2023:05:01 10:20:30";
  uint16_t orientation = 1;
  uint16_t rawWidth = 6880, rawHeight = 4544, bps = 14;
  int rawFrames = 2;
  std::vector<Entry> makerNote;  // in file order
};

struct CanonTiffFile {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> rawDataOffsets;
  uint32_t makerNoteOffset = 0;
};

inline CanonTiffFile buildCanonTiff(const CanonTiffLayout& layout, bool bigEndian = false) {
  Writer w(bigEndian);
  CanonTiffFile file;
  for (int frame = 0; frame < layout.rawFrames; ++frame)
    file.rawDataOffsets.push_back(w.blob(std::vector<uint8_t>(64, uint8_t(0x10 + frame))));

  file.makerNoteOffset = w.ifd(layout.makerNote);
  const uint32_t makerNoteBytes = uint32_t(w.size()) - file.makerNoteOffset;
  const uint32_t exif = w.ifd({w.rational(0x829A, 1, 125), w.shorts(0x8827, {400}), w.ascii(0x9003, layout.dateTime),
                               Writer::pointerTo(0x927C, UNDEFINED, makerNoteBytes, file.makerNoteOffset)});

  uint32_t next = 0;
  for (int frame = layout.rawFrames - 1; frame >= 0; --frame)
    next = w.ifd({w.shorts(0x100, {layout.rawWidth}), w.shorts(0x101, {layout.rawHeight}),
                  w.shorts(0x102, {layout.bps}), w.shorts(0x103, {6}),
                  w.longs(0x111, {file.rawDataOffsets[size_t(frame)]}), w.shorts(0x115, {1}), w.longs(0x117, {64})},
                 next);

  std::vector<Entry> ifd0 = {w.ascii(0x10F, layout.make), w.ascii(0x110, layout.model),
                             w.shorts(0x112, {layout.orientation})};
  if (!layout.software.empty()) ifd0.push_back(w.ascii(0x131, layout.software));
  ifd0.push_back(w.ascii(0x132, layout.dateTime));
  ifd0.push_back(Writer::pointerTo(0x8769, LONG, 1, exif));
  w.setFirstIfd(w.ifd(ifd0, next));
  // Identification needs a 64-byte header at least; real files are far larger.
  if (w.size() < 64) w.bytes().resize(64);
  file.bytes = w.bytes();
  return file;
}

// A ColorData record of `words` 16-bit words with values set at byte offsets.
class ColorData {
 public:
  ColorData(unsigned words, uint16_t subVersion) : words_(words, 0) { words_[0] = subVersion; }
  ColorData& at(unsigned byteOffset, std::initializer_list<uint16_t> values) {
    unsigned index = byteOffset / 2;
    for (uint16_t v : values) words_.at(index++) = v;
    return *this;
  }
  Entry entry(const Writer& w) const { return w.shortArray(0x4001, words_); }

 private:
  std::vector<uint16_t> words_;
};

inline std::unique_ptr<Sensa> newLibrary() {
  return std::make_unique<Sensa>(0x2, SENSA_ABI_VERSION);
}

// Parses bytes directly with the TIFF parser, without identification.
class DirectParse {
 public:
  explicit DirectParse(const std::vector<uint8_t>& bytes) : lib(newLibrary()), stream_(bytes.data(), bytes.size()) {
    lib->inputStream = &stream_;
  }
  ~DirectParse() { lib->inputStream = nullptr; }
  DirectParse(const DirectParse&) = delete;
  DirectParse& operator=(const DirectParse&) = delete;

  std::unique_ptr<Sensa> lib;

 private:
  Sensa_buffer_datastream stream_;
};

}  // namespace tiff_fixture
