#pragma once
// Reads the TIFF structure of a stream (a CR2 file, the TIFF block of a CR3
// metadata box): IFD0, the EXIF IFD and the GPS IFD, into a dng_exif. Both byte
// orders. Entries of unexpected type or size are skipped; a stream that is not
// TIFF, or IFD offsets that leave the stream, throw dng_error_bad_format.

#include "dng/dng_auto_ptr.h"
#include "dng/dng_exif.h"
#include "dng/dng_host.h"
#include "dng/dng_stream.h"

class dng_info {
 public:
  dng_info() = default;

  // Parses from the stream's start. Throws on a stream that is not TIFF.
  void Parse(dng_host& host, dng_stream& stream);

  // The EXIF read by Parse; take it over with `Reset(info.fExif.Release())`.
  AutoPtr<dng_exif> fExif;
  // The byte order of the parsed stream (true = "MM").
  bool fBigEndian = false;
};
