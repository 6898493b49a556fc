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
  // Some outputs of the file were written but this one was not; the text names
  // it and says why.
  ProgressOutputMissing = 26,
  // The job was cut short when the batch was abandoned; its DNGs may be missing.
  ProgressAbandoned = 27,
  // Both views and a disparity map: view B's DNG, the map's files, view A's DNG last.
  ProgressMeasuringDisparity = 28,
  ProgressWritingViews = 29,
  ProgressDoneViewB = 30,
  ProgressWroteMapFile = 31,
  ProgressDoneViews = 32,
  // The file's outputs took a "-(n)" because an earlier source of the batch has
  // the names the pattern gives: "IMG_0001-2-(1).dng: name taken by a/IMG_0001.CR3".
  ProgressNameTakenInBatch = 33,
};

// End-of-batch counters: files processed to their end, DNG files written, files
// skipped, files with errors, files a stopped batch never started, files it
// abandoned part way, and the disparity map's files written beside the DNGs.
enum CR2_Processing_Stats {
  StatProcessed = 0,
  StatWritten = 1,
  StatSkipped = 2,
  StatErrors = 3,
  StatNotStarted = 4,
  StatAbandoned = 5,
  StatMapFilesWritten = 6,
};

// Message for a progress code, with %1 standing for the reported file name;
// empty for codes that show nothing.
QString progressMessage(int code);

// What a code tells of its file's outcome: a DNG written (StatWritten), an output
// skipped (StatSkipped) or a failure (StatErrors); also StatProcessed for the start.
bool progressCounter(int code, CR2_Processing_Stats* counter);

// Whether the code reports a file written, the file name being its text.
bool progressWroteFile(int code);

// Whether the code adds a remark to the file's outcome that counts as nothing:
// its outputs were named apart from another source's.
bool progressIsNote(int code);
