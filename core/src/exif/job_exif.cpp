#include "exif/job_exif.h"
#include "exif/cr3_exif_blocks.h"

#include "exif/sensa_exif.h"

#include <dng/dng_exception.h>
#include <dng/dng_host.h>
#include <dng/dng_info.h>
#include <dng/dng_stream.h>

#include <cstdio>
#include <functional>
#include <new>
#include <vector>

namespace {

// One CR3 TIFF block, read and parsed on its own: a block that cannot be read or
// parsed gives nothing and leaves the other blocks to stand.
AutoPtr<dng_exif> parseBlock(dng_host& host, const std::function<std::vector<uint8_t>()>& read, const char* name) {
  try {
    const std::vector<uint8_t> block = read();
    if (block.empty()) return AutoPtr<dng_exif>();
    dng_stream stream(block.data(), uint32(block.size()));
    dng_info info;
    info.Parse(host, stream);
    return AutoPtr<dng_exif>(info.fExif.Release());
  } catch (const dng_exception& e) {
    std::fprintf(stderr, "CR3 %s block not read: %s\n", name, e.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "CR3 %s block not read: out of memory\n", name);
  }
  return AutoPtr<dng_exif>();
}

// Identification from the IFD0 block where the EXIF block has none.
void completeFromIfd0(dng_exif& exif, const dng_exif& ifd0) {
  exif.fMake = ifd0.fMake;
  exif.fModel = ifd0.fModel;
  if (exif.fDateTime.NotValid() && ifd0.fDateTime.IsValid()) exif.fDateTime = ifd0.fDateTime;
  if (exif.fArtist.empty() && !ifd0.fArtist.empty()) exif.fArtist = ifd0.fArtist;
  if (exif.fCopyright.empty() && !ifd0.fCopyright.empty()) exif.fCopyright = ifd0.fCopyright;
  if (exif.fCopyright2.empty() && !ifd0.fCopyright2.empty()) exif.fCopyright2 = ifd0.fCopyright2;
}

}  // namespace

bool openedAsCr3(const Sensa& lib) {
  return lib.container == Sensa_container::Cr3;
}

AutoPtr<dng_exif> readSourceExif(dng_host& host, Sensa_EXIF& lib) {
  return openedAsCr3(lib) ? readCr3Exif(host, lib) : readCr2Exif(lib.directories);
}

AutoPtr<dng_exif> readCr2Exif(const EXIF_Directories& directories) {
  AutoPtr<dng_exif> exif(new dng_exif);
  // In dng_info's order: IFD0, then the EXIF IFD, whose entries replace IFD0's
  // of the same tag, then the GPS IFD.
  for (const dng_tiff_entry& entry : directories.ifd0) dng_info::ParseExifEntry(*exif, entry, directories.bigEndian);
  for (const dng_tiff_entry& entry : directories.exif) dng_info::ParseExifEntry(*exif, entry, directories.bigEndian);
  for (const dng_tiff_entry& entry : directories.gps) dng_info::ParseGpsEntry(*exif, entry, directories.bigEndian);
  return exif;
}

AutoPtr<dng_exif> readCr3Exif(dng_host& host, Sensa_EXIF& lib) {
  AutoPtr<dng_exif> exif = parseBlock(
      host, [&] { return lib.cr3exifdata(); }, "EXIF");
  if (!exif) exif.Reset(new dng_exif);
  if (exif->fMake.empty()) {
    const AutoPtr<dng_exif> ifd0 = parseBlock(
        host, [&] { return cr3TiffBlock(&lib); }, "IFD0");
    if (ifd0) completeFromIfd0(*exif, *ifd0);
  }
  return exif;
}
