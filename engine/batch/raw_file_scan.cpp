#include "batch/raw_file_scan.h"

#include <QDirIterator>
#include <QFileInfo>

namespace {

bool isRawName(const QString& name) {
  return name.endsWith(QLatin1String(".cr2"), Qt::CaseInsensitive) ||
         name.endsWith(QLatin1String(".cr3"), Qt::CaseInsensitive);
}

}  // namespace

QStringList scanRawFiles(const QString& folder, bool recurse, bool* cancelled,
                         const std::function<bool(const QString& path)>& visit) {
  if (cancelled) *cancelled = false;
  QStringList files;
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return files;
  // The names are matched here, not by name filters of the iterator: those never
  // match a name that is not valid UTF-8.
  QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot,
                  recurse ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
  while (it.hasNext()) {
    const QString path = it.next();
    if (visit && !visit(path)) {
      if (cancelled) *cancelled = true;
      return QStringList();
    }
    if (isRawName(it.fileName()) && !it.fileInfo().isDir()) files.append(path);
  }
  return files;
}
