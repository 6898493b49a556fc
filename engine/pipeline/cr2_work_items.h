#pragma once

#include "batch/conversion_options.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

// One scanned raw file and the result of its metadata analysis.
struct CR2_data_item {
  CR2_data_item();

  int id;
  int detectState;
  QString path;
  QString fileName;
  QString folder;
  QString suffix;
  QString make;
  QString model;
  QString bodySerial;
  int rawWidth;
  int rawHeight;
  QDateTime shotDate;
  // Why the file is in the "Error" state ("file is empty", "frame 2 is damaged");
  // empty in every other state.
  QString reason;
};

// One file chosen for conversion, with its options already resolved.
struct CR2_job_item {
  CR2_job_item();

  int id;
  ConversionOptions options;
  QString sourcePath;
  QString targetFolder;
  QString frame1Name;
  QString frame2Name;
  QString outputRoot;
  QString relativeFolder;
  // When an earlier source of the batch has the names the pattern gives, the
  // "-(n)" every output of this one takes instead (0: none), and that source as
  // the report names it.
  int nameVariant;
  QString nameTakenBy;
};

typedef QList<CR2_job_item> CR2_job_list;

Q_DECLARE_METATYPE(CR2_data_item)
Q_DECLARE_METATYPE(CR2_job_item)
