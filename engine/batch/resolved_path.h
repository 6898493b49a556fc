#pragma once

#include <QString>

// The real path of a file or folder that exists (symbolic links resolved, so a
// link and its target agree), else the cleaned absolute path: one name for each
// place, whichever way it was named.
QString resolvedPath(const QString& path);
