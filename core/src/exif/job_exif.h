#pragma once

#include <dng/dng_auto_ptr.h>
#include <dng/dng_exif.h>

class Sensa;
class Sensa_EXIF;
class dng_host;
struct EXIF_Directories;

// Whether the library read the file it opened as a CR3 container: it chose the
// CRX decoder, which only CR3 files have.
bool openedAsCr3(const Sensa& lib);

// The EXIF of an opened file, from what the library read while opening it: a
// CR3's from its EXIF and IFD0 blocks, any other file's from its TIFF
// directories. Never throws for damaged data; at worst the record is empty.
AutoPtr<dng_exif> readSourceExif(dng_host& host, Sensa_EXIF& lib);

// The EXIF a CR2 file carries in its own TIFF structure (IFD0, the EXIF and
// GPS IFDs), from the directories captured while the library opened it: the
// record dng_info reads from the file.
AutoPtr<dng_exif> readCr2Exif(const EXIF_Directories& directories);

// The EXIF of an opened CR3 file, from its EXIF block; the identification of its
// IFD0 block fills in what the EXIF block lacks. Each block is read on its own, so
// a block that does not parse loses only its own data (at worst the record is
// empty); never throws.
AutoPtr<dng_exif> readCr3Exif(dng_host& host, Sensa_EXIF& lib);
