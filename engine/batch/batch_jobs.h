#pragma once

#include "batch/batch_options.h"
#include "pipeline/cr2_work_items.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QString>
#include <QStringList>

class TWD_prefs;

// The folder names from just below base down to dir. A dir that does not lie
// inside base gets no subfolder: the walk ends at the file-system root.
QStringList relativepath(const QDir& base, const QDir& dir);

// Turns the chosen files of a batch into jobs with every option resolved: conversion options,
// output names with the running sequence number, and output folders, the source's
// subfolder structure reproduced under the output folder when asked. Two sources
// that the pattern gives one name (a/IMG_0001.CR3 and b/IMG_0001.CR3 into one
// folder) never share it: the later one in the batch's order takes a "-(n)", so
// which source keeps the plain name never depends on the workers' timing.
class TWD_BatchJobBuilder {
 public:
  TWD_BatchJobBuilder(const TWD_BatchOptions& options, const TWD_prefs& prefs);

  // Resolves the batch's next job: the jobs of a batch go through here one by one,
  // in the batch's order. shotDate is the source's capture date (null when unknown).
  CR2_job_item resolve(CR2_job_item job, const QDateTime& shotDate);

  // The command line converts several folders in one batch, each mirrored from its own root.
  void setInputFolder(const QString& folder);

  // The sequence number the next job would get; the window carries it to its next batch.
  int nextSequence() const { return seq; }
  // The longest output file name so far, for sizing the status column.
  const QString& longestName() const { return longest; }

 private:
  struct Folders {
    QString relativeFolder;
    QString targetFolder;
    QString outputRoot;
  };

  bool mirrors() const;
  Folders mirroredFolders(const QString& sourcePath);
  // Gives the job the first "-(n)" for its outputs when an earlier job of the
  // batch has their names, and records the names it ends with.
  void keepApartFromEarlierJobs(CR2_job_item& job);
  struct Source {
    QString path;
    QString inputFolder;
  };
  // A source as the report of a later job names it: its path below the input
  // folder when both come from that folder, else its path.
  QString sourceLabel(const Source& source) const;

  TWD_BatchOptions options;
  const ConversionOptions conversion;
  int seq;
  QString longest;
  QHash<QString, Folders> folderCache;
  // Every output path of the batch's jobs so far, and the source it was given to.
  QHash<QString, Source> batchOutputs;
};
