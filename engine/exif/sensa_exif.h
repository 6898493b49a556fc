#pragma once

#include "exif/exif_entry.h"

#include <sensa/sensa.h>

#include <QByteArray>
#include <QHash>

#include <cstdint>
#include <vector>

// What the EXIF capture keeps of one opened file. DNG assembly writes the
// maker note from it as "Adobe"/"MakN" private data.
struct EXIF_Table_MN {
  QHash<int, EXIF_Entry> exifTable;
  QByteArray makerNoteBytes;
  // Where the maker note starts, counted from the TIFF header its internal
  // offsets refer to: the file position for a CR2, the position inside the
  // CMT3 block for a CR3. A reader moves the maker note's offsets by this.
  int makerNoteOffset = 0;
  bool makerNoteBigEndian = false;
};

// The engine's raw-library object: a Sensa that records every EXIF entry the
// library reports while it opens a file, and the Canon maker note.
class Sensa_EXIF : public Sensa, public EXIF_Table_MN {
 public:
  explicit Sensa_EXIF(unsigned flags = 0);

  // Clears the capture, then the library state.
  void recycle();

  // The CR3 EXIF block (CMT2) as bytes; empty for files without one.
  std::vector<uint8_t> cr3exifdata();
};
