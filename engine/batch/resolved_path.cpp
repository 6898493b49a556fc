/*
 * The canonical path when the target exists, else the cleaned absolute path.
 */
#include "batch/resolved_path.h"

#include <QDir>
#include <QFileInfo>

QString resolvedPath(const QString& path) {
  const QFileInfo info(path);
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}
