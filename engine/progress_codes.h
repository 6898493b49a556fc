#pragma once

#include <QString>

// Steps and outcomes a worker reports for one job.
enum CR2_progress_code {
  ProgressStarted = 1,
  ProgressOutputTo = 2,
  ProgressDecodingFrame1 = 3,
  ProgressDecodedFrame1 = 4,
  ProgressDecodingFrame2 = 5,
  ProgressDecodedFrame2 = 6,
  ProgressWritingFrame1 = 7,
  ProgressWritingFrame2 = 8,
  ProgressDoneFrame1 = 9,
  ProgressDoneFrame2 = 10,
  ProgressJobComplete = 11,
  ProgressOverwriting = 12,
  ProgressBadOutputFolder = 13,
  ProgressFrame1NotOverexposed = 14,
  ProgressFrame2NotOverexposed = 15,
  ProgressAlreadyExists = 16,
  ProgressNamingFailed = 17,
  ProgressCannotCreate = 18,
  ProgressCannotWrite = 19,
  ProgressCannotOpen = 20,
  ProgressCannotDecode = 21,
  ProgressOutOfMemory = 22,
  ProgressNoOutputName = 23,
  // Highlight recovery writes one DNG of both frames.
  ProgressWritingMerged = 24,
  ProgressDoneMerged = 25,
  // Both views and a disparity map: view B's DNG, the map's files, view A's DNG last.
  ProgressMeasuringDisparity = 26,
  ProgressWritingViews = 27,
  ProgressDoneViewB = 28,
  ProgressWroteMapFile = 29,
  ProgressDoneViews = 30,
};

// End-of-batch counters.
enum CR2_Processing_Stats {
  StatProcessed = 0,
  StatWritten = 1,
  StatSkipped = 2,
  StatErrors = 3,
};

// Message for a progress code, with %1 standing for the reported file name;
// empty for codes that show nothing.
QString progressMessage(int code);

// Whether the code counts towards a batch counter, and which one.
bool progressCounter(int code, CR2_Processing_Stats* counter);

// Whether the code reports a file written, the file name being its text.
bool progressWroteFile(int code);
