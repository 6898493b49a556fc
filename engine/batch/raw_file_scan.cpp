#include "batch/raw_file_scan.h"

#include "batch/resolved_path.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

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
  // Each folder is read once, by its resolved path: a link back up the tree ends
  // there, and two links to one folder do not list its files twice. The real
  // subfolders are read before any link is followed, so a link into the tree
  // never gives its files a second name.
  QSet<QString> visited{resolvedPath(folder)};
  QStringList realFolders{folder};
  QStringList linkedFolders;
  while (!realFolders.isEmpty() || !linkedFolders.isEmpty()) {
    QString current;
    if (!realFolders.isEmpty()) {
      current = realFolders.takeLast();
    } else {
      current = linkedFolders.takeFirst();
      const QString place = resolvedPath(current);
      if (visited.contains(place)) continue;
      visited.insert(place);
    }
    // The names are matched here, not by name filters: those never match a name
    // that is not valid UTF-8.
    const QFileInfoList entries =
        QDir(current).entryInfoList(QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
      const QString path = entry.filePath();
      if (visit && !visit(path)) {
        if (cancelled) *cancelled = true;
        return QStringList();
      }
      if (!entry.isDir()) {
        if (isRawName(entry.fileName())) files.append(path);
      } else if (recurse) {
        if (entry.isSymLink()) {
          linkedFolders.append(path);
        } else {
          const QString place = resolvedPath(path);
          if (visited.contains(place)) continue;
          visited.insert(place);
          realFolders.append(path);
        }
      }
    }
  }
  return files;
}
