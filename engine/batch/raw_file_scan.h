#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The raw files of a folder: names matching "*.cr2" or "*.cr3" in any case,
// hidden entries skipped, subfolders only when recursing, each folder's entries
// in name order. Symbolic links to folders are followed, and each folder is read
// once however many ways lead to it: through its own path when it lies in the
// tree, else through the first link found. Broken symbolic links and other
// entries that are no regular file are listed too, so their analysis can say why
// they cannot be read.
// `visit` (optional) hears every entry as it is met and may return false to stop
// the scan, which then sets `cancelled` and returns an empty list.
QStringList scanRawFiles(const QString& folder, bool recurse, bool* cancelled = nullptr,
                         const std::function<bool(const QString& path)>& visit = nullptr);
