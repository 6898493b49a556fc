#pragma once

// The entry loop shared by every TIFF-style directory the library reads:
// TIFF IFDs, the EXIF, GPS and interoperability IFDs and the Canon maker note.

#include <climits>
#include <cstdint>

#include "sensa/sensa.h"
#include "tiff_entry.h"

// Who hears of each entry before the library interprets it.
struct ifd_report_t {
  exif_parser_callback callback = nullptr;
  void* data = nullptr;
  unsigned tagBits = 0;     // OR-ed into the 16-bit tag handed to the callback
  bool everyEntry = false;  // also entries whose values run past the end of the file
};

// Walks the directory at the stream position. Each entry is first offered to
// the report callback (the stream at its value, the position restored after),
// then, when its values lie inside the file, to `interpret(tag, type, count)`
// with the stream at its value. An entry whose count does not fit an int is
// offered to neither. Returns false, reading no entry, when the directory
// claims more than `maxEntries` entries.
template <typename Interpret>
bool walkIfd(Sensa& lib, int64_t base, unsigned maxEntries, const ifd_report_t& report, Interpret interpret) {
  Sensa_abstract_datastream* stream = lib.inputStream;
  const int64_t fileSize = stream->size();
  const unsigned entries = lib.get2();
  if (entries > maxEntries) return false;
  for (unsigned entry = 0; entry < entries; ++entry) {
    unsigned tag, type, count;
    int64_t next;
    lib.tiff_get(base, &tag, &type, &count, &next);
    const int64_t valuePos = stream->tell();
    const bool fits = tiffEntryFits(type, count, valuePos, fileSize);
    if (report.callback && count <= unsigned(INT_MAX) && (fits || report.everyEntry)) {
      report.callback(report.data, int(tag | report.tagBits), int(type), int(count), unsigned(lib.byteOrder), stream,
                      base);
      stream->seek(valuePos, 0);
    }
    if (fits) interpret(tag, type, count);
    stream->seek(next, 0);
  }
  return true;
}
