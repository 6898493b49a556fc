/*
 * Runs one pool worker's two kinds of work on its shared raw-library object: reading a file's
 * maker, model, body serial and raw size for the metadata pass, and checking that a job's source
 * opens at a usable raw size. Both paths open the file through openSource, which resets the object
 * before each file. Results go back only through signals that carry the worker's index.
 */
#include "twd_processing_thread.h"

#include "detection_state.h"
#include "progress_codes.h"

#include <sensa/sensa.h>

#include <QFileInfo>

namespace {

// Smallest raw frame of any supported camera; anything smaller is not a usable frame.
constexpr int MinRawWidth = 1024;
constexpr int MinRawHeight = 512;

// The library's text fields are fixed-size arrays that need not end in a zero byte.
template <size_t N>
QString latin1Field(const char (&field)[N]) {
  // qstrnlen stops at N when no zero byte is found, so a completely full array is read whole
  // without running past its end.
  return QString::fromLatin1(field, int(qstrnlen(field, N)));
}

template <size_t N>
QString utf8Field(const char (&field)[N]) {
  return QString::fromUtf8(field, int(qstrnlen(field, N)));
}

bool isReadableFile(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() && info.isReadable();
}

}  // namespace

TWD_ProcessingThread::TWD_ProcessingThread(int index, const TWD_PoolLoad* load)
    : index(index), load(load), rawLib(new Sensa(0, SENSA_ABI_VERSION)) {}

TWD_ProcessingThread::~TWD_ProcessingThread() = default;

bool TWD_ProcessingThread::openSource(const QString& path, unsigned frameIndex) {
  rawLib->frameIndex = frameIndex;
  // Recycling clears what the previous file left in the shared object before the next open.
  rawLib->recycle();
  // The path is passed as UTF-8 bytes, and any nonzero library code counts as failure.
  return rawLib->open_file(path.toUtf8().constData()) == 0;
}

void TWD_ProcessingThread::report(int code, int groupid, const QString& text) {
  emit itemProgress(index, code, groupid, text);
}

void TWD_ProcessingThread::runMetadataOnce(CR2_data_item item) {
  // An unreadable path is never handed to the library. Either failure still emits the item, marked
  // DetectError, so every item gets an answer.
  if (!isReadableFile(item.path) || !openSource(item.path, 0)) {
    item.detectState = DetectError;
    emit metadataProcessed(index, item);
    return;
  }
  item.detectState = DetectOK;
  item.make = latin1Field(rawLib->make);
  item.model = latin1Field(rawLib->model);
  item.bodySerial = utf8Field(rawLib->bodySerial);
  item.rawWidth = rawLib->rawWidth;
  item.rawHeight = rawLib->rawHeight;
  emit metadataProcessed(index, item);
}

void TWD_ProcessingThread::runOnce(CR2_job_item job) {
  report(ProgressStarted, job.id);
  const QString srcName = QFileInfo(job.sourcePath).fileName();
  // Failing to open and being too small raise the same report, with only the file name.
  // processingFinished is emitted either way.
  if (!openSource(job.sourcePath, 0) || rawLib->rawWidth < MinRawWidth || rawLib->rawHeight < MinRawHeight)
    report(ProgressCannotDecode, job.id, srcName);
  emit processingFinished(index);
}
