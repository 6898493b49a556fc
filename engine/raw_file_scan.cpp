/*
 * Lists the .cr2 and .cr3 entries under a folder, and optionally its subfolders. Each entry,
 * folders included, goes to `visit` first, which can stop the scan. A stop returns an empty list
 * and sets *cancelled.
 */
#include "raw_file_scan.h"

#include <QDirIterator>
#include <QFileInfo>

QStringList scanRawFiles(const QString& folder, bool recurse, bool* cancelled,
                         const std::function<bool(const QString& path)>& visit) {
  if (cancelled) *cancelled = false;
  QStringList files;
  // No entry is visited here, and *cancelled stays false.
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return files;
  QDirIterator it(folder, {QStringLiteral("*.cr2"), QStringLiteral("*.cr3")},
                  QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                  recurse ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
  while (it.hasNext()) {
    const QString path = it.next();
    if (visit && !visit(path)) {
      if (cancelled) *cancelled = true;
      // Files gathered before the stop are dropped.
      return QStringList();
    }
    // A matching folder is visited but not listed.
    if (!it.fileInfo().isDir()) files.append(path);
  }
  return files;
}
