// TIFF structure as the DNG layer reads it for a DNG's EXIF: whole CR2 files
// and the TIFF blocks (CMT1, CMT2) of CR3 metadata boxes. The parsed EXIF then
// goes through what conversion does with it for the second frame: a clone
// with its exposure time halved.
#include <cstddef>
#include <cstdint>

#include "dng/dng_exception.h"
#include "dng/dng_host.h"
#include "dng/dng_info.h"
#include "dng/dng_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  static dng_host host;
  try {
    dng_stream stream(data, uint32(size));
    dng_info info;
    info.Parse(host, stream);
    if (!info.fExif.Get()) return 0;
    AutoPtr<dng_exif> second(info.fExif->Clone());
    second->SetExposureTime(second->fExposureTime.As_real64() * 0.5, true);
  } catch (const dng_exception&) {
  }
  return 0;
}
