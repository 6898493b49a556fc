#pragma once

#include "progress_codes.h"

#include <QMap>
#include <QString>

typedef QMap<CR2_Processing_Stats, int> CR2_Processing_Counters;

// The "Processing status" text a progress report shows: the code's message with
// the file for %1; empty when the code shows nothing (the row keeps its text).
QString progressStatusText(int code, const QString& file);

// Adds a report to the batch counters when its code counts.
void countProgress(CR2_Processing_Counters& counters, int code);

// "%1 sec" with 3, 2, 1 or 0 decimals as the time grows past 1, 10 and 100 seconds.
QString elapsedText(qint64 ms);

// The line shown when a batch ends: "<b>Conversion finished</b>: 2 files processed
// in 1.50 sec, 4 written, 0 skipped, 0 errors". Without rich text the bold tags are left out.
QString resultMessage(const CR2_Processing_Counters& counters, const QString& elapsed, bool richText = true);
