#pragma once

#include <QString>

// Why DNGs cannot be written into `path`: "not a folder", or the system's reason
// ("No such file or directory", "Permission denied"); empty when they can.
QString folderWriteProblem(const QString& path);

// Creates the folder and every missing parent, as `mkdir -p` does. On failure
// `failedPath` names the folder that could not be made (or the file standing in
// its place) and `reason` says why.
bool createFolderPath(const QString& path, QString* failedPath, QString* reason);
