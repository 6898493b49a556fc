#include "pipeline/failure_reasons.h"

#include <dng/dng_exception.h>
#include <sensa/sensa.h>

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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

QString damagedFrameText(int frame) {
  return QStringLiteral("frame %1 is damaged").arg(frame);
}

bool startsLikeJpeg(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = file.read(3);
  return head == QByteArray("\xFF\xD8\xFF", 3);
}

}  // namespace

QString fileAccessProblem(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  struct stat st;
  if (::lstat(native.constData(), &st) != 0) return systemReason(errno);
  if (S_ISLNK(st.st_mode) && ::stat(native.constData(), &st) != 0)
    return errno == ENOENT ? QStringLiteral("broken symbolic link") : systemReason(errno);
  if (!S_ISREG(st.st_mode)) return QStringLiteral("not a regular file");
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return systemReason(errno);
  ::close(fd);
  if (st.st_size == 0) return QStringLiteral("file is empty");
  return QString();
}

QString openFailureReason(const QString& path, int code, const Sensa& lib) {
  const QString access = fileAccessProblem(path);
  if (!access.isEmpty()) return access;
  if (lib.openFaults.truncated) return truncatedText();
  if (lib.openFaults.damagedFrame > 0) return damagedFrameText(int(lib.openFaults.damagedFrame));
  if (startsLikeJpeg(path)) return QStringLiteral("JPEG picture, not a raw file");
  // Too short to be a raw file, and not the start of one: said as of any other file that is none.
  if (lib.openFaults.shortHeader) return QString::fromLatin1(Sensa::strerror(SENSA_FILE_UNSUPPORTED));
  return QString::fromLatin1(Sensa::strerror(code));
}

QString frameFaultReason(const Sensa& lib) {
  if (lib.openFaults.truncated && (lib.rawCount < 2 || lib.openFaults.missingFrame > 0)) return truncatedText();
  if (lib.openFaults.damagedFrame > 0) return damagedFrameText(int(lib.openFaults.damagedFrame));
  return QString();
}

QString decodeFailureReason(int code, const Sensa& lib, int frame) {
  if (lib.openFaults.truncated) return truncatedText();
  if (code == 0 || code == SENSA_DATA_ERROR) return damagedFrameText(frame);
  return QString::fromLatin1(Sensa::strerror(code));
}

QString writeFailureReason(const std::exception& failure) {
  if (dynamic_cast<const std::bad_alloc*>(&failure)) return QStringLiteral("out of memory");
  const auto* dngFailure = dynamic_cast<const dng_exception*>(&failure);
  if (dngFailure && dngFailure->SystemError() != 0) return systemReason(dngFailure->SystemError());
  if (dngFailure && dngFailure->ErrorCode() == dng_error_memory) return QStringLiteral("out of memory");
  return QString::fromLocal8Bit(failure.what());
}

QString withReason(const QString& text, const QString& reason) {
  return reason.isEmpty() ? text : QStringLiteral("%1: %2").arg(text, reason);
}
