#pragma once

#include "pipeline/cr2_work_items.h"

#include <QString>

#include <array>

// Every file a job may write, in the order they are claimed and reported.
enum JobOutput {
  FirstOutput,      // frame 1, the merged DNG or view A
  SecondOutput,     // frame 2 or view B
  DisparityOutput,  // the disparity map's files beside the views
  ConfidenceOutput,
  PictureOutput,
  kJobOutputCount
};

// The names of the job's outputs, with the "-(n)" the batch gave it; empty for
// the outputs its processing type does not write.
std::array<QString, kJobOutputCount> jobOutputNames(const CR2_job_item& job);

// The folder the job writes into: its target folder, or its source's folder.
QString jobOutputFolder(const CR2_job_item& job);

// One text for every spelling of a path ("a/./b.dng", "a//b.dng"), to tell
// whether two outputs are one file.
QString outputPathKey(const QString& path);
