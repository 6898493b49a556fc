#include <cstring>
#include <new>

#include "sensa/sensa.h"

namespace {
constexpr int64_t kMaxPlainFileSize = 0x7FFFFFFF;

bool isCr3Signature(const unsigned char* header12) {
  return std::memcmp(header12 + 4, "ftypcrx ", 8) == 0;
}
}  // namespace

int Sensa::open_file(const char* name) {
  Sensa_abstract_datastream* stream = nullptr;
  try {
    stream = new Sensa_bigfile_datastream(name);
  } catch (const std::bad_alloc&) {
    recycle();
    return SENSA_UNSUFFICIENT_MEMORY;
  }
  bool admittedCr3 = false;
  if (stream->valid() && stream->size() >= 13 && (rawOptions & SENSA_RAWOPTION_CR3_LARGE_FILES)) {
    unsigned char header[12] = {};
    const int64_t position = stream->tell();
    admittedCr3 = stream->read(header, 1, 12) == 12 && isCr3Signature(header);
    stream->seek(position, 0);
  }
  if (stream->size() > kMaxPlainFileSize && !admittedCr3) {
    delete stream;
    return SENSA_TOO_BIG;
  }
  return sensa_openfile_tail(stream);
}

int Sensa::open_buffer(const void* data, size_t size) {
  if (!data || data == reinterpret_cast<const void*>(~uintptr_t(0))) return SENSA_IO_ERROR;
  if (size > 12) {
    const bool admittedCr3 =
        (rawOptions & SENSA_RAWOPTION_CR3_LARGE_FILES) && isCr3Signature(static_cast<const unsigned char*>(data));
    if (uint64_t(size) > uint64_t(kMaxPlainFileSize) && !admittedCr3) return SENSA_TOO_BIG;
  }
  Sensa_abstract_datastream* stream = nullptr;
  try {
    stream = new Sensa_buffer_datastream(data, size);
  } catch (const std::bad_alloc&) {
    recycle();
    return SENSA_UNSUFFICIENT_MEMORY;
  }
  return sensa_openfile_tail(stream);
}

int Sensa::sensa_openfile_tail(Sensa_abstract_datastream* stream) {
  if (!stream->valid()) {
    delete stream;
    return SENSA_IO_ERROR;
  }
  streamOwned = 0;
  const int result = open_datastream(stream);
  if (result != 0) {
    // open_datastream recycled or never took the stream; it is still ours.
    if (inputStream == stream) inputStream = nullptr;
    delete stream;
  }
  streamOwned = result == 0 ? 1 : 0;
  return result;
}
