#pragma once

#include "batch/filename_part_state.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// Frame suffix for a "Frame Suffix:" choice and a frame mark (twindle::FrameMark:
// 0 first, 1 second, 2 both merged, 3 and 4 the views): a separator
// ("-" for even choices, "_" for odd) and a mark (1/2, A/B, a/b; "HR" for the
// merged frame, "VA" and "VB" for the views, whatever the choice).
QString frameSuffix(int choice, int frame);
// A file written beside the views: view A's name with `tail` in place of its
// mark and extension (IMG_0001-VA.dng and "disparity.tif" give
// IMG_0001-disparity.tif).
QString viewsCompanionName(const QString& viewAName, const QString& tail);
// The name's variant numbered n: the text before the extension, "-(n)", the
// extension. The extension is only what follows the last dot, so IMG_1.x.dng
// gives IMG_1.x-(1).dng and dated names such as 2024.06.01_0001-2.dng keep
// their dates.
QString numberedFileName(const QString& fileName, int n);
// The base a source's output names are built from: its file name without the
// extension (the text after the last dot), so 2024.06.01_0001.CR3 and
// 2024.06.01_0002.CR3 keep names of their own.
QString sourceBaseName(const QString& sourcePath);
// The six "Frame Suffix:" items, "-1/-2" to "_a/_b".
QStringList suffixList();

// The naming pattern of the "Output DNG filenames" group: three name parts and the
// file extension (".dng" or ".DNG"); the frame suffix choice is given per call.
struct TWD_FilenamePattern {
  // The parts' texts joined, then the frame suffix, then the extension. When
  // sequenceParts is given it receives how many parts are sequence numbers.
  QString generateFilename(const QString& base, int suffixChoice, int frame, const QDateTime& date, int seq,
                           int* sequenceParts = nullptr) const;

  TWD_FilenamePartState parts[3] = {TWD_FilenamePartState::item(TWD_FilenamePartState::Filename), {}, {}};
  QString extension = QStringLiteral(".dng");
};
