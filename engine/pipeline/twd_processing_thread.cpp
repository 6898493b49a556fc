/*
 * Sets up one worker's tools and gives the job code small steps to call in order. openSourceFile
 * opens the source once. openFrame then opens a chosen frame of that file on the current
 * raw-library object, unpackFrame decodes it, and hasUsableSize checks its dimensions. Each step
 * that fails stores the reason in `failure` and logs it. abandon may be called from another
 * thread; it raises the abandon flag and the cancel flag of both raw-library objects.
 */
#include "pipeline/twd_processing_thread.h"

#include "canon_heif_decoder.h"
#include "exif/sensa_exif.h"
#include "heif_transform.h"
#include "pipeline/failure_reasons.h"
#include "pipeline/pool_load.h"

#include <dng/dng_host.h>

#include <QDebug>

namespace {

// Smallest raw frame of any supported camera; anything smaller is not a usable frame.
constexpr int MinRawWidth = 1024;
constexpr int MinRawHeight = 512;

// Damaged data goes to the log instead of the terminal.
void logDataError(void*, const char* file, int64_t offset) {
  // A negative offset stands for the data running out, not for a damaged position.
  if (offset < 0)
    qWarning() << "Unexpected end of file in" << file;
  else
    qWarning() << "Damaged data in" << file << "at" << offset;
}

}  // namespace

// Members are built in declaration order, so rawLib and heldFrame read rawLibs, and claims reads
// ownClaims, only after those exist.
TWD_ProcessingThread::TWD_ProcessingThread(int index, const TWD_PoolLoad* load, TWD_OutputClaims* claims)
    : index(index),
      load(load),
      rawLibs{std::unique_ptr<Sensa_EXIF>(new Sensa_EXIF(0)), std::unique_ptr<Sensa_EXIF>(new Sensa_EXIF(0))},
      rawLib(rawLibs[0].get()),
      heldFrame(rawLibs[1].get()),
      host(new dng_host),
      heifDecoder(new canon_heif_decoder),
      heifTransform(new HeifTransform),
      ownClaims(claims ? nullptr : new TWD_OutputClaims),
      claims(claims ? claims : ownClaims.get()) {
  for (const auto& lib : rawLibs) {
    lib->dataErrorCallback = logDataError;
    lib->keepRawBuffer = 1;
  }
}

TWD_ProcessingThread::~TWD_ProcessingThread() = default;

void TWD_ProcessingThread::abandon() {
  abandoned.store(true);
  // Either object may be decoding, since holdFrame swaps them, so both are cancelled.
  for (const auto& lib : rawLibs) lib->setCancelFlag();
}

int TWD_ProcessingThread::threadsForJob() const {
  if (load) return load->threadsPerWorker();
  // Every worker without a pool shares one default-constructed load, made at the first call.
  static const TWD_PoolLoad alone;
  return alone.threadsPerWorker();
}

bool TWD_ProcessingThread::openSourceFile(const QString& path) {
  sourcePath = path;
  QString reason;
  sourceFile = openReadableFile(path, &reason);
  if (sourceFile) return true;
  failure = twindle::Status::failed(reason.toStdString());
  qWarning() << "Could not open" << path << ":" << reason;
  return false;
}

int TWD_ProcessingThread::openFrame(unsigned frameIndex) {
  // The frame index must be set before the open, so that open_shared_file reads the chosen frame
  // of the shared file.
  rawLib->frameIndex = frameIndex;
  rawLib->recycle();
  const int code = rawLib->open_shared_file(sourceFile);
  if (code != 0) {
    const QString reason = openFailureReason(*sourceFile, code, *rawLib);
    failure = twindle::Status::failed(reason.toStdString(), code);
    qWarning() << "Could not open" << sourcePath << "frame" << frameIndex + 1 << ":" << reason;
  }
  return code;
}

bool TWD_ProcessingThread::unpackFrame() {
  // The thread count is read again for every decode, so a change in the pool's busy count applies
  // from the next frame.
  rawLib->crxDecodeThreads = unsigned(threadsForJob());
  const int code = rawLib->unpack();
  // Damaged compressed data decodes to something, but not to the picture taken.
  if (code == 0 && rawLib->dataErrorCount == 0) return true;
  const QString reason = decodeFailureReason(code, *rawLib, int(rawLib->frameIndex) + 1);
  // Lack of memory keeps its own status rather than a text reason.
  failure = code == SENSA_UNSUFFICIENT_MEMORY ? twindle::Status::outOfMemory(code)
                                              : twindle::Status::failed(reason.toStdString(), code);
  qWarning() << "Could not decode" << sourcePath << ":" << reason;
  return false;
}

bool TWD_ProcessingThread::hasUsableSize() const {
  // Both limits must hold: 1024 by 512 passes, 1023 by 4000 fails.
  return rawLib->rawWidth >= MinRawWidth && rawLib->rawHeight >= MinRawHeight;
}

void TWD_ProcessingThread::report(int code, int groupid, const QString& text) {
  emit itemProgress(index, code, groupid, text);
}
