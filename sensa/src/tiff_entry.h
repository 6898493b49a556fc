#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "sensa/sensa_datastream.h"

// Bytes per value of each TIFF field type 0..19.
extern const unsigned char tagtype_dataunit_bytes[20];

// Bytes per value of a field type; types above 18 count as type 0.
inline unsigned tiffTypeBytes(unsigned type) {
  return tagtype_dataunit_bytes[type > 18 ? 0 : type];
}

// Total bytes of an entry's values, in 64 bits so that absurd counts cannot wrap.
inline uint64_t tiffEntryBytes(unsigned type, unsigned count) {
  return uint64_t(count) * tiffTypeBytes(type);
}

// An entry is usable when its count is a plausible int (callbacks take it as
// one) and its values, inline or out of line at `valuePos`, lie in the file.
inline bool tiffEntryFits(unsigned type, unsigned count, int64_t valuePos, int64_t fileSize) {
  if (count > 0x7FFFFFFFu) return false;
  const uint64_t bytes = tiffEntryBytes(type, count);
  if (bytes <= 4) return true;
  return valuePos >= 0 && valuePos <= fileSize && bytes <= uint64_t(fileSize - valuePos);
}

// Reads a text value of `count` bytes into `dst`, cut to fit and always terminated.
inline void readTiffText(Sensa_abstract_datastream* stream, char* dst, size_t dstSize, unsigned count) {
  std::memset(dst, 0, dstSize);
  const size_t bytes = std::min<size_t>(count, dstSize - 1);
  if (bytes) stream->read(dst, 1, bytes);
}
