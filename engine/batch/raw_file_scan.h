#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The raw files of a folder: names matching "*.cr2" or "*.cr3" in any case,
// hidden entries skipped, subfolders only when recursing and never through a
// symbolic link to a folder, in the order the file system delivers them. Broken
// symbolic links and other entries that are no regular file are listed too, so
// their analysis can say why they cannot be read.
// `visit` (optional) hears every entry as it is met and may return false to stop
// the scan, which then sets `cancelled` and returns an empty list.
QStringList scanRawFiles(const QString& folder, bool recurse, bool* cancelled = nullptr,
                         const std::function<bool(const QString& path)>& visit = nullptr);
