#include "exif/cr3_exif_blocks.h"
#include "exif/sensa_exif.h"

#include <algorithm>

namespace {

// Reads a TIFF block the CR3 walk recorded, leaving the stream where it was.
// The walk already cut the length to the file; a short read keeps what came.
std::vector<uint8_t> readRecordedBlock(Sensa* lib, int64_t offset, int64_t length) {
  Sensa_abstract_datastream* stream = lib->inputStream;
  if (!stream || offset <= 0 || length <= 0) return {};
  const int64_t available = stream->size() - offset;
  if (available <= 0) return {};
  std::vector<uint8_t> bytes(size_t(std::min(length, available)));
  const int64_t saved = stream->tell();
  stream->seek(offset, 0);
  const int got = stream->read(bytes.data(), 1, bytes.size());
  stream->seek(saved, 0);
  bytes.resize(got > 0 ? size_t(got) : 0);
  return bytes;
}

}  // namespace

std::vector<uint8_t> Sensa_EXIF::cr3exifdata() {
  if (!exifBase || !cr3ExifLength) return {};
  return readRecordedBlock(this, exifBase, cr3ExifLength);
}

std::vector<uint8_t> cr3TiffBlock(Sensa* lib) {
  if (lib->firstTiffBase <= 0 || !lib->cr3TiffLength) return {};
  return readRecordedBlock(lib, lib->firstTiffBase, lib->cr3TiffLength);
}
