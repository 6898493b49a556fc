#pragma once
// Reads the TIFF structure of a stream (a CR2 file, the TIFF block of a CR3
// metadata box): IFD0, the EXIF IFD and the GPS IFD, into a dng_exif. Both byte
// orders. Entries of unexpected type or size are skipped; a stream that is not
// TIFF, or IFD offsets that leave the stream, throw dng_error_bad_format.

#include "dng/dng_auto_ptr.h"
#include "dng/dng_exif.h"
#include "dng/dng_host.h"
#include "dng/dng_stream.h"

#include <cstddef>
#include <vector>

// One directory entry with its values as the file stores them (in its byte
// order), as many of them as an EXIF field keeps.
struct dng_tiff_entry {
  uint16 tag = 0;
  uint32 type = 0;
  uint32 count = 0;
  std::vector<uint8> values;

  // Bytes of the values an entry of this type and count keeps: at most 65536
  // values; 0 for types outside 1..12.
  static size_t StoredBytes(uint32 type, uint32 count);
};

class dng_info {
 public:
  dng_info() = default;

  // Parses from the stream's start. Throws on a stream that is not TIFF.
  void Parse(dng_host& host, dng_stream& stream);

  // Reads one entry of IFD0 or of the EXIF IFD (they share one tag space), or
  // of the GPS IFD, into `exif` as Parse does. Entries of no known tag, of an
  // unknown type or without values change nothing. A later entry of a tag
  // replaces what an earlier one set, so IFD0 goes before the EXIF IFD.
  static void ParseExifEntry(dng_exif& exif, const dng_tiff_entry& entry, bool bigEndian);
  static void ParseGpsEntry(dng_exif& exif, const dng_tiff_entry& entry, bool bigEndian);

  // The EXIF read by Parse; take it over with `Reset(info.fExif.Release())`.
  AutoPtr<dng_exif> fExif;
  // The byte order of the parsed stream (true = "MM").
  bool fBigEndian = false;
};
