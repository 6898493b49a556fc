/*
 * Decides for the view which rows of the file table are shown and whether its processing status
 * column is. It reads the detection state that the table gives under Qt::UserRole in its detection
 * column.
 */
#include "twd_file_filter.h"

#include "pipeline/detection_state.h"
#include "twd_files_list.h"

bool TWD_FileFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  if (filterMode == AllFiles) return true;
  const QModelIndex cell = sourceModel()->index(sourceRow, TWD_FilesList::DetectionColumn, sourceParent);
  const int state = sourceModel()->data(cell, Qt::UserRole).toInt();
  // A row still being analysed stays visible in every mode, and an unknown mode hides every other
  // row.
  if (state == DetectAnalyzing) return true;
  switch (filterMode) {
    case CanonFiles:
      return state != DetectUnsupportedCamera && state != DetectError;
    case DualPixelFiles:
      return state != DetectUnsupportedCamera && state != DetectNotDualPixel && state != DetectError;
    default:
      return false;
  }
}

bool TWD_FileFilter::filterAcceptsColumn(int sourceColumn, const QModelIndex&) const {
  return sourceColumn != TWD_FilesList::StatusColumn || showStatusColumn;
}
