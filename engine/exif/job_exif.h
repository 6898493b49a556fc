#pragma once

#include <dng/dng_auto_ptr.h>
#include <dng/dng_exif.h>

#include <QString>

class Sensa_EXIF;
class dng_host;

// The EXIF a CR2 file carries in its own TIFF structure. Throws dng_exception when
// the file cannot be read as TIFF.
AutoPtr<dng_exif> readCr2Exif(dng_host& host, const QString& path);

// The EXIF of an opened CR3 file, from its EXIF block; the identification of its
// IFD0 block fills in what the EXIF block lacks. Each block is read on its own, so
// a block that does not parse loses only its own data (at worst the record is
// empty); never throws.
AutoPtr<dng_exif> readCr3Exif(dng_host& host, Sensa_EXIF& lib);
