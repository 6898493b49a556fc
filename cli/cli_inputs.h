#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One raw file to handle, with the folder argument it was found in (empty for a
// file named on the command line), which is the root its subfolders mirror from.
struct CliInput {
  QString path;
  QString inputFolder;
};

// The files of the command line's paths, in order: a file as given, whatever its
// name; a folder's raw files sorted by path, its subfolders only when recursing.
// A file met twice is taken once. Paths that name nothing are listed in `missing`.
QList<CliInput> collectInputs(const QStringList& paths, bool recurse, QStringList* missing);
