#pragma once
// A tiny TIFF writer for crafted test inputs: IFDs with inline or out-of-line
// values, pointers between structures patched after the fact, either byte
// order. Offsets are absolute (the TIFF base is 0).

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tiff_fixture {

enum Type : uint16_t { BYTE = 1, ASCII = 2, SHORT = 3, LONG = 4, RATIONAL = 5, UNDEFINED = 7 };

struct Entry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  std::vector<uint8_t> value;  // in file byte order; used when `pointer` is unset
  bool pointer = false;        // the value field holds `target`, an absolute offset
  uint32_t target = 0;
};

class Writer {
 public:
  explicit Writer(bool bigEndian = false) : big_(bigEndian) {
    bytes_ = {uint8_t(big_ ? 'M' : 'I'), uint8_t(big_ ? 'M' : 'I'), 0, 0, 0, 0, 0, 0};
    patch16(2, 42);
  }

  std::vector<uint8_t>& bytes() { return bytes_; }
  size_t size() const { return bytes_.size(); }

  void patch16(size_t at, uint16_t v) {
    if (big_) {
      bytes_[at] = uint8_t(v >> 8), bytes_[at + 1] = uint8_t(v);
    } else {
      bytes_[at] = uint8_t(v), bytes_[at + 1] = uint8_t(v >> 8);
    }
  }
  void patch32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at + i] = uint8_t(v >> (big_ ? 24 - 8 * i : 8 * i));
  }

  std::vector<uint8_t> pack16(std::initializer_list<uint16_t> values) const {
    std::vector<uint8_t> out;
    for (uint16_t v : values) {
      if (big_) out.push_back(uint8_t(v >> 8));
      out.push_back(uint8_t(v));
      if (!big_) out.push_back(uint8_t(v >> 8));
    }
    return out;
  }
  std::vector<uint8_t> pack32(std::initializer_list<uint32_t> values) const {
    std::vector<uint8_t> out;
    for (uint32_t v : values)
      for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (big_ ? 24 - 8 * i : 8 * i)));
    return out;
  }

  Entry shorts(uint16_t tag, std::initializer_list<uint16_t> values) const {
    return {tag, SHORT, uint32_t(values.size()), pack16(values)};
  }
  Entry shortArray(uint16_t tag, const std::vector<uint16_t>& values) const {
    Entry e{tag, SHORT, uint32_t(values.size()), {}};
    for (uint16_t v : values) {
      auto b = pack16({v});
      e.value.insert(e.value.end(), b.begin(), b.end());
    }
    return e;
  }
  Entry longs(uint16_t tag, std::initializer_list<uint32_t> values) const {
    return {tag, LONG, uint32_t(values.size()), pack32(values)};
  }
  Entry rational(uint16_t tag, uint32_t numerator, uint32_t denominator) const {
    return {tag, RATIONAL, 1, pack32({numerator, denominator})};
  }
  Entry ascii(uint16_t tag, const std::string& text) const {
    Entry e{tag, ASCII, uint32_t(text.size() + 1), {}};
    e.value.assign(text.begin(), text.end());
    e.value.push_back(0);
    return e;
  }
  static Entry pointerTo(uint16_t tag, uint16_t type, uint32_t count, uint32_t target) {
    Entry e{tag, type, count, {}};
    e.pointer = true;
    e.target = target;
    return e;
  }

  // Appends raw bytes on an even offset; returns their offset.
  uint32_t blob(const std::vector<uint8_t>& data) {
    if (bytes_.size() & 1) bytes_.push_back(0);
    const uint32_t at = uint32_t(bytes_.size());
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return at;
  }

  // Appends an IFD (its out-of-line values follow it) with the given next
  // pointer; returns its offset. `entryCount` overrides the stored count.
  uint32_t ifd(const std::vector<Entry>& entries, uint32_t next = 0, int entryCount = -1) {
    if (bytes_.size() & 1) bytes_.push_back(0);
    const uint32_t at = uint32_t(bytes_.size());
    bytes_.resize(at + 2 + 12 * entries.size() + 4);
    patch16(at, uint16_t(entryCount >= 0 ? entryCount : int(entries.size())));
    for (size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      const size_t field = at + 2 + 12 * i;
      patch16(field, e.tag);
      patch16(field + 2, e.type);
      patch32(field + 4, e.count);
      if (e.pointer) {
        patch32(field + 8, e.target);
      } else if (e.value.size() <= 4) {
        // An empty value has no data to copy (and may have no buffer at all).
        if (!e.value.empty()) std::memcpy(&bytes_[field + 8], e.value.data(), e.value.size());
      } else {
        const uint32_t data = blob(e.value);
        patch32(field + 8, data);
      }
    }
    patch32(at + 2 + 12 * entries.size(), next);
    return at;
  }

  // Points the header at IFD0.
  void setFirstIfd(uint32_t offset) { patch32(4, offset); }

  // Offset of the next-IFD pointer of the IFD at `ifdOffset`.
  uint32_t nextPointerOf(uint32_t ifdOffset) const {
    const uint16_t count = big_ ? uint16_t(bytes_[ifdOffset] << 8 | bytes_[ifdOffset + 1])
                                : uint16_t(bytes_[ifdOffset] | bytes_[ifdOffset + 1] << 8);
    return ifdOffset + 2 + 12 * count;
  }

 private:
  bool big_;
  std::vector<uint8_t> bytes_;
};

}  // namespace tiff_fixture
