#pragma once

#include "batch/batch_options.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

// One output file of a source, decided when its job starts.
struct TWD_OutputName {
  QString path;           // the full path the DNG is to get
  bool taken = false;     // a file or another source of the batch has the name: not written
  bool replaces = false;  // the overwrite policy replaces a file that was there before the batch
};

// The output names of one batch, shared by its workers. A name is decided and
// claimed in one step under one lock, against the names the other sources of
// the batch hold (written or still being written) and the files on disk, so
// that no two sources get one name, whatever the number of workers.
class TWD_OutputClaims {
 public:
  // The sources of a batch hold the names the batch gave them from the start, so
  // that the numbered policy never hands one source's name to another that
  // happens to start first; of two sources given one name, the first queued
  // holds it.
  void reserve(const QString& path, const QString& source);
  // Names for the outputs fileNames of `source` in folder, by the existing-file
  // policy. Skip and overwrite decide each output on its own; a
  // name another source of the batch holds is never overwritten. The numbered
  // policy gives all outputs of the source the same first free "-(n)", so a pair
  // stays a pair; empty when no variant up to 9 is free for all of them.
  QVector<TWD_OutputName> claim(const QString& folder, const QStringList& fileNames, TWD_ExistingFilePolicy policy,
                                const QString& source);
  // For the numbered policy, when a file took a claimed name before the DNG got
  // it: the next free variant of fileName, claimed; empty when none is left.
  QString claimNextNumbered(const QString& folder, const QString& fileName, const QString& source);
  // Gives up a name whose file was not written.
  void release(const QString& path);
  // True the first time the batch writes into folder.
  bool firstWriteInto(const QString& folder);
  // The batch is over: its files are ordinary existing files from now on.
  void clear();

 private:
  bool inUse(const QString& path, const QString& source) const;
  bool reservedByOther(const QString& key, const QString& source) const;

  mutable QMutex mutex;
  QSet<QString> claimed;
  QHash<QString, QString> reserved;  // path key -> the source it was given to
  QSet<QString> folders;
};
