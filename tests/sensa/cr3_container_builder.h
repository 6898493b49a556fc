#pragma once

// Writes small CR3 files box by box for the container tests, and runs the
// container walk and track selection on them the way identification does.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sensa/sensa.h"

namespace cr3test {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
inline void put32(Bytes& b, uint32_t v) {
  put16(b, v >> 16);
  put16(b, v & 0xFFFF);
}
inline void put64(Bytes& b, uint64_t v) {
  put32(b, uint32_t(v >> 32));
  put32(b, uint32_t(v));
}
inline void putText(Bytes& b, const char* text) {
  b.insert(b.end(), text, text + std::strlen(text));
}
inline void append(Bytes& b, const Bytes& more) {
  b.insert(b.end(), more.begin(), more.end());
}
inline void patch32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}
inline uint32_t read32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// A box with a 32-bit size, or with the 64-bit size form.
inline Bytes box(const char* type, const Bytes& payload = {}) {
  Bytes b;
  put32(b, uint32_t(8 + payload.size()));
  putText(b, type);
  append(b, payload);
  return b;
}
inline Bytes box64(const char* type, const Bytes& payload = {}) {
  Bytes b;
  put32(b, 1);
  putText(b, type);
  put64(b, 16 + payload.size());
  append(b, payload);
  return b;
}
inline Bytes boxes(std::initializer_list<Bytes> list) {
  Bytes b;
  for (const Bytes& item : list) append(b, item);
  return b;
}

// Offset of the type field of the n-th box of that type (searching the bytes).
inline size_t findBox(const Bytes& file, const char* type, int occurrence = 0) {
  for (size_t i = 4; i + 4 <= file.size(); ++i)
    if (std::memcmp(&file[i], type, 4) == 0 && occurrence-- == 0) return i;
  return SIZE_MAX;
}
inline size_t payloadOf(const Bytes& file, const char* type, int occurrence = 0) {
  return findBox(file, type, occurrence) + 4;
}

extern const uint8_t kCanonUuid[16];
extern const uint8_t kXmpUuid[16];
extern const uint8_t kPreviewUuid[16];

inline Bytes uuidBox(const uint8_t* uuid, const Bytes& payload) {
  Bytes inner(uuid, uuid + 16);
  append(inner, payload);
  return box("uuid", inner);
}

// CMP1 fields; the defaults describe an acceptable 14-bit Bayer frame.
struct ImageHeader {
  uint16_t version = 0x100;
  uint32_t width = 64, height = 48, tileWidth = 64, tileHeight = 48;
  uint8_t bits = 14, planes = 4, cfa = 0, coding = 0, levels = 0;
  uint8_t tiledFlags = 0;
  uint32_t frameHeaderSize = 16;
  bool extended = false;  // extended header with the median bit depth
  uint8_t median = 0;
  size_t payloadBytes = 85;
};
Bytes imageHeaderPayload(const ImageHeader& h);

// A tiny baseline JPEG header (SOI, SOF0, SOS, EOI) of the given size.
Bytes jpegHeader(uint16_t width, uint16_t height);
// TIFF block "II*\0" + offset 8 + an empty IFD.
Bytes emptyTiffBlock();

struct Track {
  const char* handler = "vide";
  const char* sampleEntry = "CRAW";
  Bytes cmp1;  // CMP1 payload; none when empty
  Bytes cdi1;  // CDI1 payload; none when empty
  bool jpegBox = false;
  Bytes extraCrawBoxes;  // further children of the CRAW entry, after the others
  size_t crawHeaderBytes = 82;
  std::vector<Bytes> samples;
  std::vector<uint32_t> samplesPerChunk;  // empty: one sample per chunk
  bool uniformSize = false;
  bool writeStsc = true;
  // Chunk offsets used instead of the samples' place in mdat.
  std::vector<uint64_t> chunkOffsets;
  Bytes trailingStblBoxes;
};

inline Track rawTrack(ImageHeader header, std::vector<Bytes> samples) {
  Track t;
  t.cmp1 = imageHeaderPayload(header);
  t.samples = std::move(samples);
  return t;
}
inline Track jpegTrack(std::vector<Bytes> samples) {
  Track t;
  t.jpegBox = true;
  t.samples = std::move(samples);
  return t;
}
inline Track ctmdTrack(std::vector<Bytes> samples) {
  Track t;
  t.handler = "meta";
  t.sampleEntry = "CTMD";
  t.samples = std::move(samples);
  return t;
}

// ftyp, mdat with every track's samples, moov {Canon uuid, mvhd, traks, extra
// boxes}, then further top-level boxes.
struct File {
  Bytes canonBoxes;  // children of the Canon metadata uuid; no uuid when empty
  std::vector<Track> tracks;
  Bytes trailingMoovBoxes;
  Bytes trailingTopLevel;

  Bytes build();
  // Where build() put each sample: sampleOffsets[track][sample].
  std::vector<std::vector<uint64_t>> sampleOffsets;
};

// The container steps of identification: walk the boxes of the whole file,
// keep the last track index, select a track when the walk allows it.
struct Walk {
  explicit Walk(Bytes bytes, unsigned frameIndex = 0, unsigned rawOptions = 0)
      : file(std::move(bytes)),
        lib(std::make_unique<Sensa>(0x2, SENSA_ABI_VERSION)),
        stream(std::make_unique<Sensa_buffer_datastream>(file.data(), file.size())) {
    lib->frameIndex = frameIndex;
    lib->rawOptions = rawOptions;
    lib->inputStream = stream.get();
  }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;
  ~Walk() { lib->inputStream = nullptr; }

  [[nodiscard]] int walk() {
    result = lib->parseCR3(0, file.size(), depth, path, trackIndex, handlerType, file.size());
    lib->crxTrackCount = trackIndex;
    return result;
  }
  [[nodiscard]] int walkAndSelect() {
    static_cast<void>(walk());
    if ((result == SENSA_CR3_WALK_OK || result == SENSA_CR3_WALK_TOO_DEEP) && trackIndex >= 0) lib->selectCRXTrack();
    return result;
  }
  bool decodable() const { return lib->rawDecoder == &Sensa::crxLoadRaw; }

  Bytes file;
  std::unique_ptr<Sensa> lib;
  std::unique_ptr<Sensa_buffer_datastream> stream;
  int result = 0;
  short depth = -1, trackIndex = -1, handlerType = 0;
  char path[136] = {};
};

}  // namespace cr3test
