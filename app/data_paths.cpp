/*
 * Picks the documents folder, trying the installed layout before the build tree.
 */
#include "data_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString installedDataFolder() {
  const QDir binary(QCoreApplication::applicationDirPath());
  const QString installed = binary.absoluteFilePath(QStringLiteral("../share/doc/twindle"));
  // For a binary in /usr/bin this gives /usr/share/doc/twindle, with ".." removed.
  if (QFileInfo(installed).isDir()) return QDir::cleanPath(installed);
  return binary.absolutePath();
}
