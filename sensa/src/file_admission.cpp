/*
 * Decides whether an input's size lets the library read it. Anything up to kMaxPlainFileSize
 * passes. A larger input passes only when the large-CR3 option is set and bytes 4..11 of its start
 * are the CR3 brand.
 */
#include "file_admission.h"

#include <cstring>

#include "sensa/sensa.h"

bool hasCr3Signature(const unsigned char* first12) {
  return std::memcmp(first12 + 4, "ftypcrx ", 8) == 0;
}

bool sizeAdmitted(int64_t size, const unsigned char* first12, unsigned rawOptions) {
  if (size <= kMaxPlainFileSize) return true;
  return first12 && (rawOptions & SENSA_RAWOPTION_CR3_LARGE_FILES) && hasCr3Signature(first12);
}

bool streamSizeAdmitted(Sensa_abstract_datastream& stream, unsigned rawOptions) {
  const int64_t size = stream.size();
  if (sizeAdmitted(size, nullptr, rawOptions)) return true;
  if (!(rawOptions & SENSA_RAWOPTION_CR3_LARGE_FILES) || !stream.valid()) return false;
  unsigned char first12[12] = {};
  const int64_t position = stream.tell();
  stream.seek(0, 0);
  // A stream shorter than 12 bytes fails here, so it is refused even before its brand is checked.
  const bool complete = stream.read(first12, 1, sizeof(first12)) == int(sizeof(first12));
  stream.seek(position, 0);
  return complete && sizeAdmitted(size, first12, rawOptions);
}
