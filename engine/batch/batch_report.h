#pragma once

#include "pipeline/progress_codes.h"

#include <QMap>
#include <QString>

typedef QMap<CR2_Processing_Stats, int> CR2_Processing_Counters;

// The "Processing status" text a progress report shows: the code's message with
// the file for %1; empty when the code shows nothing (the row keeps its text).
QString progressStatusText(int code, const QString& file);

// "%1 sec" with 3, 2, 1 or 0 decimals as the time grows past 1, 10 and 100 seconds.
QString elapsedText(qint64 ms);

// The line shown when a batch ends: "<b>Conversion finished</b>: 2 files processed
// in 1.50 sec, 4 DNGs written, 0 files skipped, 0 files with errors", with the map
// files written beside the DNGs ("4 DNGs and 3 map files written") and the files
// abandoned and not started when a stopped batch left some. Without rich text the
// bold tags are left out.
QString resultMessage(const CR2_Processing_Counters& counters, const QString& elapsed, bool richText = true);

// The text with each control character shown as \xNN (ESC as \x1b), so that a
// file name read from disk can neither colour nor move a terminal's text, ring
// its bell or break a line of a report. Other characters stay as they are.
QString escapeControlCharacters(const QString& text);
