// TWD_ProcessingThread::jpegPreview: the JPEG preview a DNG carries, taken from the
// source file (CR2 JPEG, CR3 HEVC turned into JPEG).

#include "exif/sensa_exif.h"
#include "heif_preview_jpeg.h"
#include "pipeline/twd_processing_thread.h"

namespace {

constexpr int kThumbJpeg = 1;
constexpr int kThumbHevc = 6;  // the HEVC-coded preview block of CR3 files

}  // namespace

std::vector<uint8_t> TWD_ProcessingThread::jpegPreview(Sensa_EXIF* lib) {
  if (lib->unpack_thumb() != 0 || lib->thumbLength == 0 || !lib->thumbData) return {};
  if (lib->thumbFormat == kThumbJpeg) return std::vector<uint8_t>(lib->thumbData, lib->thumbData + lib->thumbLength);
  if (lib->thumbFormat == kThumbHevc)
    return heifPreviewToJpeg(*heifDecoder, *heifTransform, lib->thumbData, lib->thumbLength);
  return {};
}
