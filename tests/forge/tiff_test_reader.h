/*
 * Parses a little-endian TIFF held in a byte vector into its chain of directories and reads entry
 * values as numbers, text or rationals, throwing std::runtime_error when a checked rule fails. The
 * constructor checks the header. chain() reads the first directory offset at byte 4 and follows
 * each next pointer through directory(), which records where every value lies. The value readers
 * then read from those recorded positions. Reads go through u16/u32 and need(), so a truncated
 * buffer throws instead of being read past its end.
 */
#pragma once
// A tiny little-endian TIFF reader for checking what the forge writes. It knows
// nothing of the forge's writer; it follows TIFF 6.0 and checks the rules the
// forge promises on the way: tags ascending, IFDs and out-of-line values on even
// offsets inside the data.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace forge_test {

// byteSize is count times the size of the entry's type. valuePosition is always an absolute offset
// into the buffer, whether the value sits inside the entry or elsewhere.
struct TiffEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint32_t valuePosition = 0;  // where the value bytes are (inline or out of line)
  uint32_t byteSize = 0;
};

struct TiffDirectory {
  uint32_t offset = 0;
  // Keyed by tag. directory() rejects duplicate tags before anything is inserted here.
  std::map<uint16_t, TiffEntry> entries;
  uint32_t next = 0;

  bool has(uint16_t tag) const { return entries.count(tag) != 0; }
  const TiffEntry& at(uint16_t tag) const {
    auto it = entries.find(tag);
    if (it == entries.end()) throw std::runtime_error("missing tag " + std::to_string(tag));
    return it->second;
  }
};

class TiffReader {
 public:
  // The reader keeps only a reference to bytes, so the vector must outlive it. The 8-byte minimum
  // covers the byte-order mark, the 42 and the first directory offset that chain() reads.
  explicit TiffReader(const std::vector<uint8_t>& bytes) : b_(bytes) {
    if (b_.size() < 8 || b_[0] != 'I' || b_[1] != 'I' || u16(2) != 42)
      throw std::runtime_error("not a little-endian TIFF");
  }

  uint16_t u16(size_t at) const {
    need(at, 2);
    return static_cast<uint16_t>(b_[at] | (b_[at + 1] << 8));
  }
  uint32_t u32(size_t at) const {
    need(at, 4);
    return static_cast<uint32_t>(b_[at]) | (static_cast<uint32_t>(b_[at + 1]) << 8) |
           (static_cast<uint32_t>(b_[at + 2]) << 16) | (static_cast<uint32_t>(b_[at + 3]) << 24);
  }

  // Entries lie 12 bytes apart after the 2-byte count, and the next pointer follows the last one.
  // With 3 entries at offset 8, the entries sit at 10, 22 and 34, and next is read at 46.
  TiffDirectory directory(uint32_t offset) const {
    if (offset % 2 != 0) throw std::runtime_error("IFD on an odd offset");
    TiffDirectory dir;
    dir.offset = offset;
    const uint16_t count = u16(offset);
    // Starting at -1 lets tag 0 come first. The <= test below rejects both descending and repeated
    // tags.
    int previousTag = -1;
    for (uint16_t i = 0; i < count; ++i) {
      const size_t at = offset + 2 + 12u * i;
      TiffEntry e;
      e.tag = u16(at);
      e.type = u16(at + 2);
      e.count = u32(at + 4);
      if (e.tag <= previousTag) throw std::runtime_error("tags not ascending");
      previousTag = e.tag;
      e.byteSize = e.count * typeSize(e.type);
      // Values of up to 4 bytes sit in the entry's last field; larger ones sit at the offset
      // stored there. Two SHORTs (4 bytes) are inline, while three (6 bytes) are out of line and
      // must lie wholly inside the data.
      if (e.byteSize <= 4) {
        e.valuePosition = static_cast<uint32_t>(at + 8);
      } else {
        e.valuePosition = u32(at + 8);
        if (e.valuePosition % 2 != 0) throw std::runtime_error("value on an odd offset");
        need(e.valuePosition, e.byteSize);
      }
      dir.entries[e.tag] = e;
    }
    dir.next = u32(offset + 2 + 12u * count);
    return dir;
  }

  std::vector<TiffDirectory> chain() const {
    std::vector<TiffDirectory> dirs;
    // The cap of 64 directories ends the walk when next pointers loop back.
    for (uint32_t offset = u32(4); offset != 0 && dirs.size() < 64; offset = dirs.back().next)
      dirs.push_back(directory(offset));
    return dirs;
  }

  // SHORT or LONG values as numbers.
  std::vector<uint32_t> numbers(const TiffEntry& e) const {
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < e.count; ++i) {
      if (e.type == 3)
        v.push_back(u16(e.valuePosition + 2 * i));
      else if (e.type == 4)
        v.push_back(u32(e.valuePosition + 4 * i));
      else
        throw std::runtime_error("not SHORT or LONG");
    }
    return v;
  }
  uint32_t number(const TiffEntry& e) const { return numbers(e).at(0); }

  std::string ascii(const TiffEntry& e) const {
    if (e.type != 2) throw std::runtime_error("not ASCII");
    // The count includes the terminating NUL, which is checked and then removed.
    std::string s(b_.begin() + e.valuePosition, b_.begin() + e.valuePosition + e.count);
    if (s.empty() || s.back() != '\0') throw std::runtime_error("ASCII not NUL-terminated");
    s.pop_back();
    return s;
  }

  std::pair<uint32_t, uint32_t> rational(const TiffEntry& e) const {
    if (e.type != 5) throw std::runtime_error("not RATIONAL");
    return {u32(e.valuePosition), u32(e.valuePosition + 4)};
  }

  const std::vector<uint8_t>& bytes() const { return b_; }

  static uint32_t typeSize(uint16_t type) {
    switch (type) {
      case 1:
      case 2:
      case 6:
      case 7:
        return 1;
      case 3:
      case 8:
        return 2;
      case 4:
      case 9:
      case 11:
        return 4;
      case 5:
      case 10:
      case 12:
        return 8;
      default:
        throw std::runtime_error("unknown TIFF type");
    }
  }

 private:
  void need(size_t at, size_t size) const {
    // at is compared with the size first, so the subtraction cannot wrap around.
    if (at > b_.size() || b_.size() - at < size) throw std::runtime_error("read past the data");
  }
  const std::vector<uint8_t>& b_;
};

}  // namespace forge_test
