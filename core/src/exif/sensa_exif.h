#pragma once

#include "exif/exif_entry.h"

#include <dng/dng_info.h>
#include <sensa/sensa.h>

#include <cstdint>
#include <vector>

// The entries of a TIFF file's IFD0 and of the EXIF and GPS IFDs its IFD0
// points to, each in file order, as the library reported them while opening
// the file: what a CR2's EXIF record is read from, without reading the file
// again. Only the directories dng_info reads are kept, so the record matches
// what it would read from the file.
struct EXIF_Directories {
  std::vector<dng_tiff_entry> ifd0;
  std::vector<dng_tiff_entry> exif;
  std::vector<dng_tiff_entry> gps;
  bool bigEndian = false;  // the byte order of IFD0, which the values keep

  // Which directory the entries reported without directory bits belong to:
  // the library walks the EXIF or GPS IFD right after reporting IFD0's
  // pointer to it, and reports IFD0's next entry when it is done.
  enum class Walking { Other, Exif, Gps };
  Walking walking = Walking::Other;
};

// What the EXIF capture keeps of one opened file. DNG assembly writes the
// maker note from it as "Adobe"/"MakN" private data.
struct EXIF_Table_MN {
  EXIF_Table exifTable;
  EXIF_Directories directories;
  std::vector<uint8_t> makerNoteBytes;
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
