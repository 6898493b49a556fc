/*
 * Serves a caller's memory block as a stream. Every access copies from the block at a position
 * kept between 0 and size, and no call throws or reads past the end. Only the pointer is stored,
 * so the block must outlive the stream. seek never fails and clamps instead, and eof is true
 * whenever the position has reached the end.
 */
#include <algorithm>
#include <cstring>

#include "sensa/sensa_datastream.h"

namespace {
// scanf_one converts from a fixed window of this many bytes.
constexpr uint64_t kScanWindow = 24;
}  // namespace

Sensa_buffer_datastream::Sensa_buffer_datastream(const void* data, size_t size)
    : data_(static_cast<const unsigned char*>(data)), size_(size) {}

int Sensa_buffer_datastream::valid() {
  return data_ != nullptr;
}

int Sensa_buffer_datastream::read(void* dst, size_t size, size_t count) {
  if (position_ >= size_) return 0;
  const uint64_t left = size_ - position_;
  // size * count cannot be trusted not to overflow on crafted inputs.
  uint64_t wanted = uint64_t(size) * uint64_t(count);
  // If the product wrapped, dividing it back does not give size, and the request then takes all
  // that is left.
  if (count != 0 && wanted / count != size) wanted = left;
  const uint64_t copied = std::min(wanted, left);
  if (copied) std::memcpy(dst, data_ + position_, size_t(copied));
  position_ += copied;
  const uint64_t itemSize = size ? size : 1;
  // A partly copied item is counted as one. For example, size 4, count 3 and 10 bytes left copies
  // 10 bytes and returns 3. Size 0 copies nothing and returns 0.
  return int((copied + itemSize - 1) / itemSize);
}

int Sensa_buffer_datastream::seek(int64_t offset, int whence) {
  switch (whence) {
    case 0:
      position_ = offset < 0 ? 0 : std::min<uint64_t>(uint64_t(offset), size_);
      break;
    case 1: {
      if (offset < 0) {
        // Writing it as -(offset+1)+1 takes the magnitude without negating INT64_MIN, which would
        // overflow.
        const uint64_t back = uint64_t(-(offset + 1)) + 1;
        position_ = back > position_ ? 0 : position_ - back;
      } else {
        // Compares the offset against the room left, so the sum never passes size_; a far jump
        // stops at the end.
        position_ = uint64_t(offset) > size_ - std::min(position_, size_) ? size_ : position_ + uint64_t(offset);
      }
      break;
    }
    case 2:
      if (offset <= 0) {
        const uint64_t back = uint64_t(-(offset + 1)) + 1;
        position_ = offset == 0 ? size_ : (back > size_ ? 0 : size_ - back);
      } else {
        position_ = size_;
      }
      break;
    default:
      break;
  }
  return 0;
}

int64_t Sensa_buffer_datastream::tell() {
  return int64_t(position_);
}

int64_t Sensa_buffer_datastream::size() {
  return int64_t(size_);
}

int Sensa_buffer_datastream::get_char() {
  if (position_ >= size_) return -1;
  return data_[position_++];
}

char* Sensa_buffer_datastream::gets(char* buf, int size) {
  if (size < 1 || position_ >= size_) return nullptr;
  int copied = 0;
  while (copied < size - 1 && position_ < size_) {
    const unsigned char c = data_[position_++];
    buf[copied++] = char(c);
    if (c == '\n') break;
  }
  buf[copied] = '\0';
  return buf;
}

int Sensa_buffer_datastream::scanf_one(const char* fmt, void* out) {
  // With fewer than 24 bytes left it converts nothing and returns 0, not EOF.
  if (position_ >= size_ || size_ - position_ < kScanWindow) return 0;
  char window[kScanWindow + 1];
  std::memcpy(window, data_ + position_, kScanWindow);
  window[kScanWindow] = '\0';
  const int converted = std::sscanf(window, fmt, out);
  if (converted > 0) {
    // The position moves to the next blank, tab, NUL or newline, at most 25 bytes, and never onto
    // the last byte. It does not depend on how much sscanf consumed.
    for (int step = 0; step < 25 && position_ + 1 < size_; ++step) {
      const unsigned char c = data_[position_];
      if (c == ' ' || c == '\t' || c == '\0' || c == '\n') break;
      ++position_;
    }
  }
  return converted;
}

int Sensa_buffer_datastream::eof() {
  return position_ >= size_;
}

size_t Sensa_buffer_datastream::read_at(void* dst, size_t bytes, int64_t offset) {
  // Reads at an absolute offset without moving the position; an offset at or past the end copies
  // nothing.
  if (offset < 0 || uint64_t(offset) >= size_) return 0;
  const size_t n = size_t(std::min<uint64_t>(bytes, size_ - uint64_t(offset)));
  std::memcpy(dst, data_ + offset, n);
  return n;
}
