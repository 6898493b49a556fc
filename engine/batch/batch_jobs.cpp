/*
 * Resolves each job of a batch in order. resolve fills in the conversion options, the output names
 * from the naming pattern and running sequence number, and the target folder, mirroring the
 * source's subfolders through a per-folder cache when recursion and preservation are both on.
 * keepApartFromEarlierJobs then checks the job's output paths against every path given out earlier
 * in the batch, and raises the job's name variant until none collides. The sequence, the cache and
 * the taken paths live in the builder, so every job of a batch must pass through one builder, in
 * batch order.
 */
#include "batch/batch_jobs.h"

#include "batch/filename_pattern.h"
#include "batch/resolved_path.h"
#include "pipeline/job_outputs.h"

#include <QFileInfo>

// Walks up from dir one parent at a time, prepending each folder name, until it reaches base,
// compared case-insensitively after resolvedPath. For example, base /in with dir /in/a/b gives [a,
// b], and a dir equal to base gives an empty list.
QStringList relativepath(const QDir& base, const QDir& dir) {
  const QString b = resolvedPath(base.absolutePath()).toLower();
  QStringList names;
  QString current = resolvedPath(dir.absolutePath());
  while (!current.isEmpty() && current.toLower() != b) {
    const QFileInfo info(current);
    const QString parent = info.absolutePath();
    // A folder that is its own parent is the file-system root, so dir was not below base and no
    // subfolder is returned.
    if (parent == current) return QStringList();
    names.prepend(info.fileName());
    current = parent;
  }
  return names;
}

TWD_BatchJobBuilder::TWD_BatchJobBuilder(const TWD_BatchOptions& options, const TWD_prefs& prefs)
    : options(options), conversion(ConversionOptions::forBatch(options, prefs)), seq(options.startSequence) {}

void TWD_BatchJobBuilder::setInputFolder(const QString& folder) {
  options.inputFolder = folder;
  // Cached folders were worked out against the old root and would mirror from the wrong place.
  folderCache.clear();
}

bool TWD_BatchJobBuilder::mirrors() const {
  return options.recurseSubfolders && options.preserveSubfolders && !options.inputFolder.isEmpty();
}

TWD_BatchJobBuilder::Folders TWD_BatchJobBuilder::mirroredFolders(const QString& sourcePath) {
  const QString sourceFolder = QFileInfo(sourcePath).absolutePath();
  const QString key = resolvedPath(sourceFolder);
  // Keyed by the resolved source folder, so the files of one folder work out their relative path
  // only once.
  auto cached = folderCache.constFind(key);
  if (cached != folderCache.constEnd()) return *cached;
  Folders folders;
  folders.relativeFolder = relativepath(QDir(options.inputFolder), QDir(sourceFolder)).join(QLatin1Char('/'));
  folders.targetFolder = QDir(options.outputFolder).absoluteFilePath(folders.relativeFolder);
  folders.outputRoot = options.outputFolder;
  folderCache.insert(key, folders);
  return folders;
}

CR2_job_item TWD_BatchJobBuilder::resolve(CR2_job_item job, const QDateTime& shotDate) {
  job.options = conversion;
  const QString base = sourceBaseName(job.sourcePath);
  const twindle::ProcessingMode& mode = twindle::processingMode(job.options.processingType);
  int parts1 = 0;
  int parts2 = 0;
  // The second output is named like the first, with its own mark and the same
  // sequence number.
  if (mode.firstOutput != twindle::NoOutput)
    job.frame1Name =
        options.naming.generateFilename(base, options.suffixChoice, mode.firstOutput, shotDate, seq, &parts1);
  if (mode.secondOutput != twindle::NoOutput)
    job.frame2Name =
        options.naming.generateFilename(base, options.suffixChoice, mode.secondOutput, shotDate, seq, &parts2);

  // A new location without a chosen folder leaves each file beside its source.
  if (options.outputMode == SaveInNewLocation && !options.outputFolder.isEmpty()) {
    if (mirrors()) {
      const Folders folders = mirroredFolders(job.sourcePath);
      job.relativeFolder = folders.relativeFolder;
      job.targetFolder = folders.targetFolder;
      job.outputRoot = folders.outputRoot;
    } else {
      job.targetFolder = options.outputFolder;
    }
  }

  // Runs after the target folder is set, because the collision keys are built from the job's
  // output folder.
  keepApartFromEarlierJobs(job);
  // Uses the first frame's name, or the second's when the mode writes no first output.
  const QString name = job.frame1Name.isEmpty() ? job.frame2Name : job.frame1Name;
  if (name.size() > longest.size()) longest = name;
  // The sequence advances only when a generated name used a sequence part, so a pattern without a
  // counter leaves it unchanged; both outputs of one job share one number.
  if (parts1 > 0 || parts2 > 0) ++seq;
  return job;
}

void TWD_BatchJobBuilder::keepApartFromEarlierJobs(CR2_job_item& job) {
  const QDir folder(jobOutputFolder(job));
  // Keys for each non-empty output name of a job in its folder, recomputed after each nameVariant
  // step.
  const auto pathsOf = [&folder](const CR2_job_item& item) {
    QStringList paths;
    for (const QString& name : jobOutputNames(item))
      if (!name.isEmpty()) paths << outputPathKey(folder.filePath(name));
    return paths;
  };
  const auto heldBy = [this](const QStringList& paths) -> const Source* {
    for (const QString& path : paths) {
      const auto holder = batchOutputs.constFind(path);
      if (holder != batchOutputs.constEnd()) return &*holder;
    }
    return nullptr;
  };
  QStringList paths = pathsOf(job);
  // Only the first holder found is reported in nameTakenBy; the variant then climbs until none of
  // the job's paths is held.
  if (const Source* holder = heldBy(paths)) {
    job.nameTakenBy = sourceLabel(*holder);
    do {
      ++job.nameVariant;
      paths = pathsOf(job);
    } while (heldBy(paths));
  }
  // The final paths are recorded, so a later job with the same names moves on to a further
  // variant.
  for (const QString& path : paths) batchOutputs.insert(path, {job.sourcePath, options.inputFolder});
}

QString TWD_BatchJobBuilder::sourceLabel(const Source& source) const {
  // A source from another input folder, or from a list of files, is shown by its full path.
  if (source.inputFolder.isEmpty() || source.inputFolder != options.inputFolder) return source.path;
  const QString relative = QDir(source.inputFolder).relativeFilePath(source.path);
  // Falls back to the full path when the source does not lie below the input folder.
  return relative.startsWith(QLatin1String("../")) || QDir::isAbsolutePath(relative) ? source.path : relative;
}
