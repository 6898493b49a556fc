/*
 * Returns the raw file's embedded thumbnail bytes when it is a JPEG, else an empty array.
 */
#include "sensa_exif.h"
#include "twd_processing_thread.h"

namespace {

constexpr int kThumbJpeg = 1;

}  // namespace

QByteArray TWD_ProcessingThread::jpegPreview(Sensa_EXIF* lib) {
  if (lib->unpack_thumb() != 0 || lib->thumbLength == 0 || !lib->thumbData) return QByteArray();
  // Other thumbnail formats also give an empty array.
  if (lib->thumbFormat == kThumbJpeg)
    return QByteArray(reinterpret_cast<const char*>(lib->thumbData), int(lib->thumbLength));
  return QByteArray();
}
