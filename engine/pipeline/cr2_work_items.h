#pragma once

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

// One file chosen for conversion, with its options already resolved into flag bits.
struct CR2_job_item {
  CR2_job_item();

  int id;
  int flags;
  QString sourcePath;
  QString targetFolder;
  QString frame1Name;
  QString frame2Name;
  QString outputRoot;
  QString relativeFolder;
};

typedef QList<CR2_job_item> CR2_job_list;

// Conversion option bits of CR2_job_item::flags.
enum CR2_job_flag {
  JobCompressed = 0x1,
  JobSubtractBlack = 0x2,
  JobEmbedProfile = 0x4,
  JobSkipExisting = 0x8,
  JobOverwriteExisting = 0x10,
  JobNumberExisting = 0x20,
  JobSecondFrameOnly = 0x40,
  JobBothFrames = 0x80,
  JobSkipNotOverexposed = 0x100,
  JobWhiteNormal = 0x200,
  JobWhiteSpecular = 0x400,
  JobWhiteDataMax = 0x800,
  JobWhiteFormatMax = 0x1000,
  JobHalveFrame2Exposure = 0x2000,
  // Highlight recovery: both frames merged into one DNG; in place of 0x40/0x80.
  JobMergeFrames = 0x4000,
  // Both views (frame 2, frame 1 less frame 2) and a disparity map; in place of 0x40/0x80.
  JobExportViews = 0x8000,
  // With JobExportViews: the two view DNGs only.
  JobNoDisparity = 0x10000,
};

Q_DECLARE_METATYPE(CR2_data_item)
Q_DECLARE_METATYPE(CR2_job_item)
