/*
 * Checks whether a folder can take new files and creates a folder path the way mkdir -p does, with
 * system errors given as strerror text.
 */
#include "batch/output_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace {

const QString kNotAFolder = QStringLiteral("not a folder");

QString systemReason(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

QString folderWriteProblem(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  struct stat st;
  // stat follows links, so a link to a folder passes; a missing path gives the system's reason.
  if (::stat(native.constData(), &st) != 0) return systemReason(errno);
  if (!S_ISDIR(st.st_mode)) return kNotAFolder;
  // Creating entries needs both write and search permission on the folder.
  if (::access(native.constData(), W_OK | X_OK) != 0) return systemReason(errno);
  return QString();
}

bool createFolderPath(const QString& path, QString* failedPath, QString* reason) {
  const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  // The path is made absolute and cleaned first, so each step below is an absolute prefix:
  // /home/a/b is built as /home, /home/a, /home/a/b.
  const QStringList names = target.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QString current;
  for (const QString& name : names) {
    current += QLatin1Char('/') + name;
    const QByteArray native = QFile::encodeName(current);
    struct stat st;
    if (::stat(native.constData(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      *failedPath = current;
      *reason = kNotAFolder;
      return false;
    }
    // Another process may make the same folder at the same moment; that is success.
    if (::mkdir(native.constData(), 0777) != 0 && !(errno == EEXIST && QFileInfo(current).isDir())) {
      const int error = errno;
      *failedPath = current;
      *reason = error == EEXIST ? kNotAFolder : systemReason(error);
      return false;
    }
  }
  return true;
}
