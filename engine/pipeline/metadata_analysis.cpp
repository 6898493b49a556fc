// TWD_ProcessingThread::runMetadataOnce: the metadata analysis of one scanned file,
// which decides whether it is a Dual Pixel raw file.

#include "assembly/camera_tables.h"
#include "exif/exif_entry.h"
#include "exif/sensa_exif.h"
#include "pipeline/detection_state.h"
#include "pipeline/failure_reasons.h"
#include "pipeline/twd_processing_thread.h"

#include <QDebug>

namespace {

// The library's text fields are fixed-size arrays that need not end in a zero byte.
template <size_t N>
QString latin1Field(const char (&field)[N]) {
  return QString::fromLatin1(field, int(qstrnlen(field, N)));
}

template <size_t N>
QString utf8Field(const char (&field)[N]) {
  return QString::fromUtf8(field, int(qstrnlen(field, N)));
}

// The capture date: DateTimeOriginal, else DateTimeDigitized, else DateTime, taking
// the first that is longer than 9 characters; the epoch when none is. The EXIF form
// "yyyy:MM:dd hh:mm:ss" is read first, an ISO 8601 text when that fails.
QDateTime shotDate(const EXIF_Table& exif) {
  const auto entryText = [&exif](int tag) { return QString::fromStdString(exifEntryText(exif, tag)); };
  QString text = entryText(0x9003);
  if (text.size() <= 9) text = entryText(0x9004);
  if (text.size() <= 9) text = entryText(0x0132);
  if (text.size() < 10) return QDateTime::fromTime_t(0);
  const QDateTime date = QDateTime::fromString(text, QStringLiteral("yyyy:MM:dd hh:mm:ss"));
  return date.isValid() ? date : QDateTime::fromString(text, Qt::ISODate);
}

bool isDualPixelDecoder(const char* name) {
  return name && (qstrcmp(name, "lossless_jpeg_load_raw()") == 0 || qstrcmp(name, "crxLoadRaw()") == 0);
}

}  // namespace

void TWD_ProcessingThread::runMetadataOnce(CR2_data_item item) {
  item.reason.clear();
  if (!openSourceFile(item.path) || openFrame(0) != 0) item.reason = QString::fromStdString(failure.reason());
  if (item.reason.isEmpty()) {
    item.make = latin1Field(rawLib->make);
    item.model = latin1Field(rawLib->model);
    item.bodySerial = utf8Field(rawLib->bodySerial);
    // A damaged Canon raw file is an error whatever the body: its frames cannot be counted or read.
    if (item.make == QLatin1String("Canon")) item.reason = frameFaultReason(*rawLib);
  }

  sensa_decoder_info_t decoder{};
  if (!item.reason.isEmpty()) {
    qWarning() << "Could not analyse" << item.path << ":" << item.reason;
    item.detectState = DetectError;
  } else if (item.make != QLatin1String("Canon") ||
             !lookup_camera(QStringLiteral("%1 %2").arg(item.make, item.model).toStdString())) {
    item.detectState = DetectUnsupportedCamera;
  } else if (rawLib->get_decoder_info(&decoder) != 0 || !isDualPixelDecoder(decoder.decoderName) ||
             rawLib->rawCount != 2) {
    item.detectState = DetectNotDualPixel;
  } else {
    item.detectState = DetectDualPixel;
    item.shotDate = shotDate(rawLib->exifTable);
    item.rawWidth = rawLib->rawWidth;
    item.rawHeight = rawLib->rawHeight;
  }
  emit metadataProcessed(index, item);
}
