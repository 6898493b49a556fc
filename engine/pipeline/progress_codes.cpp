/*
 * Maps progress codes to display texts and sorts them: which statistic a code counts toward,
 * whether it means a file was written, and whether it is only a note. The message table is a
 * function-local static, built once on first use, and its texts holding %1 leave one argument to
 * be filled in. Codes that a switch does not list fall to its default, so a new code counts toward
 * no statistic and reports no written file until it is added there.
 */
#include "pipeline/progress_codes.h"

#include <QMap>

namespace {

const QMap<int, QString>& messages() {
  static const QMap<int, QString> table = {
      {ProgressStarted, QStringLiteral("Processing started")},
      {ProgressOutputTo, QStringLiteral("Output to: %1")},
      {ProgressDecodingFrame1, QStringLiteral("Decoding %1 (#1)")},
      {ProgressDecodedFrame1, QStringLiteral("Decoded %1 (#1)")},
      {ProgressDecodingFrame2, QStringLiteral("Decoding %1 (#2)")},
      {ProgressDecodedFrame2, QStringLiteral("Decoded %1 (#2)")},
      {ProgressWritingFrame1, QStringLiteral("Writing #1: %1")},
      {ProgressWritingFrame2, QStringLiteral("Writing #2: %1")},
      {ProgressDoneFrame1, QStringLiteral("Done #1: %1")},
      {ProgressDoneFrame2, QStringLiteral("Done #2: %1")},
      {ProgressWritingMerged, QStringLiteral("Writing merged: %1")},
      {ProgressDoneMerged, QStringLiteral("Done merged: %1")},
      {ProgressOverwriting, QStringLiteral("Overwriting %1")},
      {ProgressOutputMissing, QStringLiteral("%1")},
      {ProgressMeasuringDisparity, QStringLiteral("Measuring disparity: %1")},
      {ProgressWritingViews, QStringLiteral("Writing views: %1")},
      {ProgressDoneViewB, QStringLiteral("Done view B: %1")},
      {ProgressWroteMapFile, QStringLiteral("Wrote %1")},
      {ProgressDoneViews, QStringLiteral("Done views: %1")},
      {ProgressNameTakenInBatch, QStringLiteral("%1")},
      {ProgressBadOutputFolder, QStringLiteral("Bad output folder %1")},
      {ProgressFrame1NotOverexposed, QStringLiteral("%1 not overexposed")},
      {ProgressFrame2NotOverexposed, QStringLiteral("%1 not overexposed")},
      {ProgressAlreadyExists, QStringLiteral("%1 already exists")},
      {ProgressNamingFailed, QStringLiteral("Output filename generation failed")},
      {ProgressCannotCreate, QStringLiteral("Could not create %1")},
      {ProgressCannotWrite, QStringLiteral("Could not write %1")},
      {ProgressCannotOpen, QStringLiteral("Could not open %1")},
      {ProgressCannotDecode, QStringLiteral("Could not decode %1")},
      {ProgressOutOfMemory, QStringLiteral("Could not allocate memory for decode")},
      {ProgressAbandoned, QStringLiteral("Abandoned")},
  };
  return table;
}

}  // namespace

// Returns an empty string for a code missing from the table, since QMap::value gives a
// default-constructed value.
QString progressMessage(int code) {
  return messages().value(code);
}

// Sets *counter, when given, to the statistic the code adds to and returns true. For codes that
// count toward none, such as ProgressOutputTo or ProgressNameTakenInBatch, it returns false and
// leaves *counter untouched.
bool progressCounter(int code, CR2_Processing_Stats* counter) {
  CR2_Processing_Stats stat;
  switch (code) {
    case ProgressStarted:
      stat = StatProcessed;
      break;
    case ProgressDoneFrame1:
    case ProgressDoneFrame2:
    case ProgressDoneMerged:
    case ProgressDoneViewB:
    case ProgressDoneViews:
      stat = StatWritten;
      break;
    case ProgressFrame1NotOverexposed:
    case ProgressFrame2NotOverexposed:
    case ProgressAlreadyExists:
      stat = StatSkipped;
      break;
    // Nothing can be written where the user asked: an error, not a skip.
    case ProgressBadOutputFolder:
    case ProgressNamingFailed:
    case ProgressCannotCreate:
    case ProgressCannotWrite:
    case ProgressCannotOpen:
    case ProgressCannotDecode:
    case ProgressOutOfMemory:
    case ProgressOutputMissing:
      stat = StatErrors;
      break;
    default:
      return false;
  }
  if (counter) *counter = stat;
  return true;
}

// ProgressWroteMapFile counts as a written file here but toward no statistic in progressCounter,
// so map files do not raise the written count.
bool progressWroteFile(int code) {
  switch (code) {
    case ProgressDoneFrame1:
    case ProgressDoneFrame2:
    case ProgressDoneMerged:
    case ProgressDoneViewB:
    case ProgressWroteMapFile:
    case ProgressDoneViews:
      return true;
    default:
      return false;
  }
}

// Only ProgressNameTakenInBatch is a note, and it also counts toward no statistic.
bool progressIsNote(int code) {
  return code == ProgressNameTakenInBatch;
}
