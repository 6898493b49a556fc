#include "pipeline/job_outputs.h"

#include "batch/filename_pattern.h"

#include <QDir>
#include <QFileInfo>

std::array<QString, kJobOutputCount> jobOutputNames(const CR2_job_item& job) {
  const TWD_ProcessingType type = job.options.processingType;
  std::array<QString, kJobOutputCount> names;
  if (type != ExtractSecondFrame) names[FirstOutput] = job.frame1Name;
  if (type != MergeBothFrames) names[SecondOutput] = job.frame2Name;
  if (type == ExportViews && job.options.writeDisparity) {
    names[DisparityOutput] = viewsCompanionName(job.frame1Name, QStringLiteral("disparity.tif"));
    names[ConfidenceOutput] = viewsCompanionName(job.frame1Name, QStringLiteral("confidence.tif"));
    names[PictureOutput] = viewsCompanionName(job.frame1Name, QStringLiteral("disparity.png"));
  }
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
