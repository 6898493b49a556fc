#include "cli_inputs.h"

#include "batch/raw_file_scan.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

QString identity(const QString& path) {
  const QFileInfo info(path);
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

}  // namespace

QList<CliInput> collectInputs(const QStringList& paths, bool recurse, QStringList* missing) {
  QList<CliInput> inputs;
  QSet<QString> seen;
  auto add = [&](const QString& path, const QString& folder) {
    if (!seen.contains(identity(path))) {
      seen.insert(identity(path));
      inputs.append({path, folder});
    }
  };
  for (const QString& arg : paths) {
    const QFileInfo info(arg);
    if (info.isDir()) {
      const QString folder = QDir::cleanPath(info.absoluteFilePath());
      QStringList files = scanRawFiles(folder, recurse);
      files.sort();
      for (const QString& file : files) add(file, folder);
    } else if (info.exists() || info.isSymLink()) {  // a broken link is analysed, and says so
      add(QDir::cleanPath(info.absoluteFilePath()), QString());
    } else if (missing) {
      missing->append(arg);
    }
  }
  return inputs;
}
