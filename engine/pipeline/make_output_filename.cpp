// TWD_ProcessingThread::claimOutputNames: the output files of a job, claimed against
// the batch and the disk when the job starts.

#include "batch/output_folders.h"
#include "pipeline/failure_reasons.h"
#include "pipeline/job_outputs.h"
#include "pipeline/progress_codes.h"
#include "pipeline/twd_processing_thread.h"

#include <dng/dng_temporary_file.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

// Mirrored folders are remembered by their absolute path, never by the relative
// subfolder alone: a later batch into another output folder, or from another input
// tree with the same subfolder names, must not land in an earlier batch's folder.
QVector<TWD_OutputName> TWD_ProcessingThread::claimOutputNames(CR2_job_item job, QStringList fileNames) {
  // The names of one job differ only in their frame mark, so one stands for all here.
  const QString fileName = fileNames.value(0);
  QString folder;
  if (job.outputRoot.isEmpty()) {
    folder = jobOutputFolder(job);
  } else if (job.relativeFolder.isEmpty()) {
    folder = job.targetFolder;
  } else {
    const QString key = QDir::cleanPath(QFileInfo(job.targetFolder).absoluteFilePath());
    if (!createdFolders.contains(key) || !QFileInfo(key).isDir()) {
      // The output folder itself is the user's: made again it would hide that it went away.
      QString failedPath = job.outputRoot;
      QString reason = folderWriteProblem(job.outputRoot);
      const bool made = reason.isEmpty() && createFolderPath(key, &failedPath, &reason);
      if (!made) {
        report(ProgressCannotCreate, job.id, withReason(failedPath, reason));
        return {};
      }
      createdFolders.insert(key);
    }
    folder = job.targetFolder;
  }

  const QString problem = fileName.size() <= 4 ? QStringLiteral("no file name") : folderWriteProblem(folder);
  if (!problem.isEmpty()) {
    report(ProgressBadOutputFolder, job.id, withReason(folder, problem));
    return {};
  }

  if (claims->firstWriteInto(folder)) {
    const int removed = dng_remove_orphaned_temporaries(QFile::encodeName(folder).toStdString());
    if (removed > 0) qDebug() << "Removed" << removed << "temporary files of ended conversions from" << folder;
  }
  const QVector<TWD_OutputName> names = claims->claim(folder, fileNames, job.options.existingFile, job.sourcePath);
  if (names.isEmpty()) {
    report(ProgressNamingFailed, job.id, fileName);
    return {};
  }
  for (const TWD_OutputName& name : names) {
    if (name.taken) report(ProgressAlreadyExists, job.id, QFileInfo(name.path).fileName());
    if (name.replaces) report(ProgressOverwriting, job.id, QFileInfo(name.path).fileName());
  }
  if (std::all_of(names.begin(), names.end(), [](const TWD_OutputName& name) { return name.taken; })) return {};
  return names;
}
