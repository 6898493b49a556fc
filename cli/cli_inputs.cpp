/*
 * Turns the command line's paths into the ordered list of files to handle. A folder is scanned and
 * its files are sorted. A file or a link is taken as given. Any other path goes to `missing` when
 * that list is supplied.
 */
#include "cli_inputs.h"

#include "batch/raw_file_scan.h"
#include "batch/resolved_path.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

QList<CliInput> collectInputs(const QStringList& paths, bool recurse, QStringList* missing) {
  QList<CliInput> inputs;
  QSet<QString> seen;
  auto add = [&](const QString& path, const QString& folder) {
    // Duplicates are found by comparing resolvedPath's results, so a file reached twice is kept
    // once, under the spelling by which it was first met.
    const QString place = resolvedPath(path);
    if (!seen.contains(place)) {
      seen.insert(place);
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
