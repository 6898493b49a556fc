/*
 * Opens a named file, a shared file or a memory buffer by building a heap datastream, checking its
 * size against rawOptions and handing it to sensa_openfile_tail. That tail passes the stream to
 * open_datastream and keeps ownership only when the open succeeds.
 */
#include <new>

#include "file_admission.h"
#include "sensa/sensa.h"

int Sensa::open_file(const char* name) {
  return openFileStream([name] { return new Sensa_bigfile_datastream(name); });
}

// The lambda runs inside openFileStream before this call returns, so capturing file by reference
// stays within its lifetime.
int Sensa::open_shared_file(std::shared_ptr<const Sensa_shared_file> file) {
  return openFileStream([&file] { return new Sensa_bigfile_datastream(std::move(file)); });
}

template <typename MakeStream>
int Sensa::openFileStream(MakeStream makeStream) {
  openFaults = {};
  Sensa_abstract_datastream* stream = nullptr;
  try {
    stream = makeStream();
  } catch (const std::bad_alloc&) {
    recycle();
    return SENSA_UNSUFFICIENT_MEMORY;
  }
  if (!streamSizeAdmitted(*stream, rawOptions)) {
    delete stream;
    return SENSA_TOO_BIG;
  }
  return sensa_openfile_tail(stream);
}

int Sensa::open_buffer(const void* data, size_t size) {
  openFaults = {};
  if (!data || data == reinterpret_cast<const void*>(~uintptr_t(0))) return SENSA_IO_ERROR;
  // Header bytes go to the size check only when the buffer holds more than 12 bytes.
  const auto* first12 = size > 12 ? static_cast<const unsigned char*>(data) : nullptr;
  if (!sizeAdmitted(int64_t(size), first12, rawOptions)) return SENSA_TOO_BIG;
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
  recycle();  // gives back a stream the last open left owned
  const int result = open_datastream(stream);
  if (result != 0) {
    // open_datastream recycled or never took the stream; it is still ours.
    if (inputStream == stream) inputStream = nullptr;
    delete stream;
  }
  // Only after a successful open does a later recycle() delete this stream.
  streamOwned = result == 0 ? 1 : 0;
  return result;
}
