#include "pipeline/twd_processing_thread.h"

#include "canon_heif_decoder.h"
#include "exif/sensa_exif.h"
#include "heif_transform.h"
#include "pipeline/failure_reasons.h"
#include "pipeline/pool_load.h"

#include <dng/dng_exception.h>
#include <dng/dng_host.h>

#include <QDebug>
#include <QFile>

#include <new>

namespace {

// Smallest raw frame of any supported camera; anything smaller is not a usable frame.
constexpr int MinRawWidth = 1024;
constexpr int MinRawHeight = 512;

// Damaged data goes to the log instead of the terminal.
void logDataError(void*, const char* file, int64_t offset) {
  if (offset < 0)
    qWarning() << "Unexpected end of file in" << file;
  else
    qWarning() << "Damaged data in" << file << "at" << offset;
}

}  // namespace

TWD_ProcessingThread::TWD_ProcessingThread(int index, const TWD_PoolLoad* load, TWD_OutputClaims* claims)
    : index(index),
      load(load),
      rawLib(new Sensa_EXIF(0)),
      host(new dng_host),
      heifDecoder(new canon_heif_decoder),
      heifTransform(new HeifTransform),
      ownClaims(claims ? nullptr : new TWD_OutputClaims),
      claims(claims ? claims : ownClaims.get()) {
  rawLib->dataErrorCallback = logDataError;
  rawLib->keepRawBuffer = 1;
}

TWD_ProcessingThread::~TWD_ProcessingThread() = default;

void TWD_ProcessingThread::abandon() {
  abandoned.store(true);
  rawLib->setCancelFlag();
}

int TWD_ProcessingThread::threadsForJob() const {
  if (load) return load->threadsPerWorker();
  static const TWD_PoolLoad alone;
  return alone.threadsPerWorker();
}

int TWD_ProcessingThread::openSource(const QString& path, unsigned frameIndex) {
  rawLib->frameIndex = frameIndex;
  rawLib->recycle();
  const int code = rawLib->open_file(QFile::encodeName(path).constData());
  if (code != 0) {
    failureReason = openFailureReason(path, code, *rawLib);
    qWarning() << "Could not open" << path << "frame" << frameIndex + 1 << ":" << failureReason;
  }
  return code;
}

bool TWD_ProcessingThread::unpackFrame(const QString& path) {
  rawLib->crxDecodeThreads = unsigned(threadsForJob());
  const int code = rawLib->unpack();
  // Damaged compressed data decodes to something, but not to the picture taken.
  if (code == 0 && rawLib->dataErrorCount == 0) return true;
  failureReason = decodeFailureReason(code, *rawLib, int(rawLib->frameIndex) + 1);
  qWarning() << "Could not decode" << path << ":" << failureReason;
  return false;
}

bool TWD_ProcessingThread::hasUsableSize() const {
  return rawLib->rawWidth >= MinRawWidth && rawLib->rawHeight >= MinRawHeight;
}

bool TWD_ProcessingThread::allocateDNGBufferIfNeeded() {
  const uint32 rows = rawLib->rawHeight;
  const uint32 cols = rawLib->rawWidth;
  if (dngImage && dngImage->Height() == rows && dngImage->Width() == cols) return true;
  dngImage.Reset();
  try {
    dngImage.Reset(new dng_simple_image(dng_rect(rows, cols), 1, ttShort, host->Allocator()));
  } catch (const dng_exception& e) {
    qWarning() << "Could not allocate the DNG image:" << e.what();
  } catch (const std::bad_alloc&) {
    qWarning() << "Could not allocate the DNG image: out of memory";
  }
  return bool(dngImage);
}

void TWD_ProcessingThread::report(int code, int groupid, const QString& text) {
  emit itemProgress(index, code, groupid, text);
}
