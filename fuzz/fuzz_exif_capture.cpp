// EXIF capture of the engine's library object: every entry the raw library
// reports while it opens a CR2 or CR3 file goes through exif_entry_parser, then
// the capture is read as analysis and conversion read it (entry texts, the
// EXIF record from the CR3 blocks or the TIFF directories). The same bytes also feed the callback directly, with
// the entry's tag, type, count and byte order taken from the first 12 bytes and
// the stream over the whole input, so that counts and types the library would
// never report are tried too.
#include <cstddef>
#include <cstdint>

#include "exif/cr3_exif_blocks.h"
#include "exif/exif_entry.h"
#include "exif/exif_entry_parser.h"
#include "exif/job_exif.h"
#include "exif/sensa_exif.h"

#include <dng/dng_host.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Sensa_EXIF* lib = [] {
    auto* created = new Sensa_EXIF(0);
    created->maxRawMemoryMb = 256;
    return created;
  }();
  lib->frameIndex = 0;
  lib->recycle();
  if (lib->open_buffer(data, size) == 0) {
    for (const auto& entry : lib->exifTable) exifEntryText(lib->exifTable, entry.first);
    dng_host host;
    readSourceExif(host, *lib);
    cr3TiffBlock(lib);
  }
  lib->recycle();

  constexpr size_t kHeaderBytes = 12;
  if (size < kHeaderBytes) return 0;
  auto word = [data](size_t at) { return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8; };
  const int tag = int(word(0) | uint32_t(data[2]) << 16);
  const int type = data[3];
  const int count = int(word(4) | word(6) << 16);
  const unsigned order = (data[8] & 1) ? 0x4949 : 0x4D4D;
  const int64_t base = int64_t(word(9) % (size + 1));
  EXIF_Table_MN capture;
  Sensa_buffer_datastream stream(data, size);
  stream.seek(int64_t(kHeaderBytes), 0);
  exif_entry_parser(&capture, tag, type, count, order, &stream, base);
  for (const auto& entry : capture.exifTable) exifEntryText(capture.exifTable, entry.first);
  readCr2Exif(capture.directories);
  return 0;
}
