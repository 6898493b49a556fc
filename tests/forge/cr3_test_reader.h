// A tiny ISO base media file reader for the CR3 writer's tests: it parses the
// box tree (both size forms), checks that every box fits its parent, and
// offers lookups by path.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace cr3_test {

struct Box {
  std::string type;
  uint64_t offset = 0;   // of the box header in the file
  uint64_t size = 0;     // whole box
  uint64_t payload = 0;  // file offset of the payload
  std::vector<Box> children;

  uint64_t payloadSize() const { return offset + size - payload; }
  const Box& child(const std::string& t, int nth = 0) const {
    for (const Box& c : children)
      if (c.type == t && nth-- == 0) return c;
    throw std::runtime_error("no child box " + t + " in " + type);
  }
  std::vector<std::string> childTypes() const {
    std::vector<std::string> out;
    for (const Box& c : children) out.push_back(c.type);
    return out;
  }
};

inline uint32_t be32(const std::vector<uint8_t>& f, uint64_t at) {
  if (at + 4 > f.size()) throw std::runtime_error("read past the end of the file");
  return (uint32_t(f[at]) << 24) | (uint32_t(f[at + 1]) << 16) | (uint32_t(f[at + 2]) << 8) | f[at + 3];
}
inline uint16_t be16(const std::vector<uint8_t>& f, uint64_t at) {
  return uint16_t(be32(f, at) >> 16);
}
inline uint64_t be64(const std::vector<uint8_t>& f, uint64_t at) {
  return (uint64_t(be32(f, at)) << 32) | be32(f, at + 4);
}
inline std::string fourcc(const std::vector<uint8_t>& f, uint64_t at) {
  if (at + 4 > f.size()) throw std::runtime_error("read past the end of the file");
  return std::string(f.begin() + at, f.begin() + at + 4);
}

// Where the children of a box start within its payload, for the boxes that
// have children in a CR3 file; -1 for leaves.
inline int childOffset(const std::string& path, const std::string& type) {
  if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl" || type == "dinf")
    return 0;
  if (type == "uuid" && path == "/moov") return 16;
  if (type == "CCTP") return 12;
  if (type == "stsd") return 8;
  if (type == "CRAW") return 82;
  return -1;
}

inline std::vector<Box> parseBoxes(const std::vector<uint8_t>& f, uint64_t start, uint64_t end,
                                   const std::string& path) {
  std::vector<Box> boxes;
  uint64_t pos = start;
  while (pos < end) {
    if (end - pos < 8) throw std::runtime_error("trailing bytes in " + path);
    Box b;
    b.offset = pos;
    b.size = be32(f, pos);
    b.type = fourcc(f, pos + 4);
    b.payload = pos + 8;
    if (b.size == 1) {
      b.size = be64(f, pos + 8);
      b.payload = pos + 16;
    }
    if (b.size < b.payload - pos || pos + b.size > end) throw std::runtime_error("box " + b.type + " overruns " + path);
    int offset = childOffset(path, b.type);
    // Only a CRAW sample entry is walked into.
    if (b.type == "stsd" && fourcc(f, b.payload + 12) != "CRAW") offset = -1;
    if (offset >= 0) b.children = parseBoxes(f, b.payload + offset, pos + b.size, path + "/" + b.type);
    boxes.push_back(b);
    pos += b.size;
  }
  return boxes;
}

}  // namespace cr3_test
