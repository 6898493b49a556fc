#pragma once

#include "batch/filename_pattern.h"

#include <twindle/core/processing_modes.h>

#include <QString>

// "Processing type:" choices, one row each in the table of processing modes.
using TWD_ProcessingType = twindle::ProcessingType;
using twindle::ExportViews;
using twindle::ExtractBothFrames;
using twindle::ExtractSecondFrame;
using twindle::MergeBothFrames;

// "Output location" choices.
enum TWD_OutputMode {
  SaveInSameLocation = 0,
  SaveInNewLocation = 1,
};

// "If destination file already exists:" choices.
enum TWD_ExistingFilePolicy {
  SkipExisting = 0,
  OverwriteExisting = 1,
  NumberExisting = 2,
};

// Everything a conversion batch takes from the main window's controls (or the
// command line's options); the preferences come separately.
struct TWD_BatchOptions {
  QString inputFolder;  // the scanned folder; empty for a list of files
  QString outputFolder;
  int outputMode = SaveInSameLocation;
  bool recurseSubfolders = false;
  bool preserveSubfolders = false;
  int existingFile = SkipExisting;
  int processingType = ExtractSecondFrame;
  bool skipNotOverexposed = false;
  bool halveFrame2Exposure = false;
  bool writeDisparity = true;  // with ExportViews: the disparity map's files beside the views
  TWD_FilenamePattern naming;
  int suffixChoice = 0;
  int startSequence = 0;
};
