/*
 * Derives what a job writes and where: the name of each output from its processing mode and
 * options, the folder from its target or its source, and a cleaned absolute key that makes two
 * spellings of one path compare equal.
 */
#include "pipeline/job_outputs.h"

#include "batch/filename_pattern.h"

#include <QDir>
#include <QFileInfo>

std::array<QString, kJobOutputCount> jobOutputNames(const CR2_job_item& job) {
  const twindle::ProcessingMode& mode = twindle::processingMode(job.options.processingType);
  std::array<QString, kJobOutputCount> names;
  if (mode.firstOutput != twindle::NoOutput) names[FirstOutput] = job.frame1Name;
  if (mode.secondOutput != twindle::NoOutput) names[SecondOutput] = job.frame2Name;
  if (mode.writesMapFiles && job.options.writeDisparity) {
    names[DisparityOutput] = viewsCompanionName(job.frame1Name, QStringLiteral("disparity.tif"));
    names[ConfidenceOutput] = viewsCompanionName(job.frame1Name, QStringLiteral("confidence.tif"));
    names[PictureOutput] = viewsCompanionName(job.frame1Name, QStringLiteral("disparity.png"));
  }
  // A variant of 0 means the batch gave no "-(n)"; outputs left empty stay empty, so they still
  // read as not written.
  if (job.nameVariant > 0) {
    for (QString& name : names)
      if (!name.isEmpty()) name = numberedFileName(name, job.nameVariant);
  }
  return names;
}

QString jobOutputFolder(const CR2_job_item& job) {
  return job.targetFolder.isEmpty() ? QFileInfo(job.sourcePath).absolutePath() : job.targetFolder;
}

QString outputPathKey(const QString& path) {
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}
