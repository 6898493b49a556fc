/*
 * Turns file-system results, raw-library fault flags and writer exceptions into short reasons for
 * status texts, the log and reports. openReadableFile checks the path with lstat, then stat,
 * before opening it, so each refusal gets its own reason. The other reason functions read the
 * library's openFaults in a fixed priority: truncation first, then a damaged frame, then the
 * library's own error text. withReason joins any reason to its subject.
 */
#include "pipeline/failure_reasons.h"

#include <dng/dng_exception.h>
#include <sensa/sensa.h>

#include <QFile>

#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

QString systemReason(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

QString truncatedText() {
  return QStringLiteral("file is truncated");
}

QString notRegularText() {
  return QStringLiteral("not a regular file");
}

QString damagedFrameText(int frame) {
  return QStringLiteral("frame %1 is damaged").arg(frame);
}

bool startsLikeJpeg(const Sensa_shared_file& file) {
  unsigned char head[3] = {};
  return file.read_at(head, sizeof(head), 0) == int64_t(sizeof(head)) && head[0] == 0xFF && head[1] == 0xD8 &&
         head[2] == 0xFF;
}

}  // namespace

std::shared_ptr<Sensa_shared_file> openReadableFile(const QString& path, QString* problem) {
  const QByteArray native = QFile::encodeName(path);
  struct stat st;
  // lstat looks at a link itself, so a link whose target is gone is caught below instead of being
  // told as a missing file.
  if (::lstat(native.constData(), &st) != 0) {
    *problem = systemReason(errno);
    return nullptr;
  }
  // This follows the link with stat, and ENOENT here means the link's target is gone.
  if (S_ISLNK(st.st_mode) && ::stat(native.constData(), &st) != 0) {
    *problem = errno == ENOENT ? QStringLiteral("broken symbolic link") : systemReason(errno);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    *problem = notRegularText();
    return nullptr;
  }
  int openError = 0;
  std::shared_ptr<Sensa_shared_file> file = Sensa_shared_file::open(native.constData(), &openError);
  if (!file) {
    // Replaced by something else since it was looked at.
    *problem = openError != 0 ? systemReason(openError) : notRegularText();
    return nullptr;
  }
  // An empty file is refused here, before the raw library reads it.
  if (file->size() == 0) {
    *problem = QStringLiteral("file is empty");
    return nullptr;
  }
  problem->clear();
  return file;
}

QString openFailureReason(const Sensa_shared_file& file, int code, const Sensa& lib) {
  if (lib.openFaults.truncated) return truncatedText();
  if (lib.openFaults.damagedFrame > 0) return damagedFrameText(int(lib.openFaults.damagedFrame));
  if (startsLikeJpeg(file)) return QStringLiteral("JPEG picture, not a raw file");
  // Too short to be a raw file, and not the start of one: said as of any other file that is none.
  if (lib.openFaults.shortHeader) return QString::fromLatin1(Sensa::strerror(SENSA_FILE_UNSUPPORTED));
  return QString::fromLatin1(Sensa::strerror(code));
}

QString frameFaultReason(const Sensa& lib) {
  // Truncation counts only when fewer than two frames are known or a frame is missing.
  if (lib.openFaults.truncated && (lib.rawCount < 2 || lib.openFaults.missingFrame > 0)) return truncatedText();
  if (lib.openFaults.damagedFrame > 0) return damagedFrameText(int(lib.openFaults.damagedFrame));
  return QString();
}

QString decodeFailureReason(int code, const Sensa& lib, int frame) {
  if (lib.openFaults.truncated) return truncatedText();
  // Code 0 means the frame decoded but reported damage, so both cases name the frame, as in "frame
  // 2 is damaged".
  if (code == 0 || code == SENSA_DATA_ERROR) return damagedFrameText(frame);
  return QString::fromLatin1(Sensa::strerror(code));
}

QString writeFailureReason(const std::exception& failure) {
  // Out of memory is checked before the DNG system error and error code, and any other exception
  // falls back to what().
  if (dynamic_cast<const std::bad_alloc*>(&failure)) return QStringLiteral("out of memory");
  const auto* dngFailure = dynamic_cast<const dng_exception*>(&failure);
  if (dngFailure && dngFailure->SystemError() != 0) return systemReason(dngFailure->SystemError());
  if (dngFailure && dngFailure->ErrorCode() == dng_error_memory) return QStringLiteral("out of memory");
  return QString::fromLocal8Bit(failure.what());
}

QString withReason(const QString& text, const QString& reason) {
  return reason.isEmpty() ? text : QStringLiteral("%1: %2").arg(text, reason);
}
