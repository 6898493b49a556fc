#include "failure_reasons.h"
#include "output_folders.h"
#include "progress_codes.h"
#include "twd_processing_thread.h"

#include <QDir>
#include <QFileInfo>

// Mirrored folders are remembered by their absolute path, never by the relative
// subfolder alone: a later batch into another output folder, or from another input
// tree with the same subfolder names, must not land in an earlier batch's folder.
QString TWD_ProcessingThread::makeOutputFilename(CR2_job_item job, QString fileName) {
  QString folder;
  if (job.outputRoot.isEmpty()) {
    folder = job.targetFolder.isEmpty() ? QFileInfo(job.sourcePath).absolutePath() : job.targetFolder;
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
        return QString();
      }
      createdFolders.insert(key);
    }
    folder = job.targetFolder;
  }

  const QString problem = fileName.size() <= 4 ? QStringLiteral("no file name") : folderWriteProblem(folder);
  if (!problem.isEmpty()) {
    report(ProgressBadOutputFolder, job.id, withReason(folder, problem));
    return QString();
  }

  const QDir dir(folder);
  const QString path = dir.filePath(fileName);
  if (!QFileInfo::exists(path)) return path;

  switch (job.flags & (JobSkipExisting | JobOverwriteExisting | JobNumberExisting)) {
    case JobSkipExisting:
      report(ProgressAlreadyExists, job.id, fileName);
      return QString();
    case JobOverwriteExisting:
      report(ProgressOverwriting, job.id, fileName);
      return path;
    case JobNumberExisting: {
      const QFileInfo name(fileName);
      for (int n = 1; n <= 9; ++n) {
        const QString candidate =
            dir.filePath(QStringLiteral("%1-(%2).%3").arg(name.baseName(), QString::number(n), name.suffix()));
        if (!QFileInfo::exists(candidate)) return candidate;
      }
      report(ProgressNamingFailed, job.id, fileName);
      return QString();
    }
    default:
      return QString();
  }
}
