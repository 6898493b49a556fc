/*
 * Keeps the batch's claimed output paths, the names reserved per source and the folders already
 * written into, all behind one mutex. Every entry is keyed by outputPathKey, so different
 * spellings of one path collide. Names are first given out with reserve. claim and
 * claimNextNumbered then test each candidate against the claims, other sources' reservations and
 * the disk, and record what they hand out in the same locked step. release drops one claimed path,
 * and clear empties all three sets.
 */
#include "pipeline/output_claims.h"

#include "batch/filename_pattern.h"
#include "pipeline/job_outputs.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>

namespace {

// claim tries the plain name and variants 1 to 9, while claimNextNumbered tries only 1 to 9.
constexpr int kMaxNumberedVariant = 9;

// A name is in use when anything has it, a dangling symbolic link included.
bool existsOnDisk(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

}  // namespace

bool TWD_OutputClaims::reservedByOther(const QString& key, const QString& source) const {
  const auto holder = reserved.constFind(key);
  return holder != reserved.constEnd() && *holder != source;
}

bool TWD_OutputClaims::inUse(const QString& path, const QString& source) const {
  const QString key = outputPathKey(path);
  return claimed.contains(key) || reservedByOther(key, source) || existsOnDisk(path);
}

void TWD_OutputClaims::reserve(const QString& path, const QString& source) {
  QMutexLocker lock(&mutex);
  // The first source queued keeps the name.
  const QString key = outputPathKey(path);
  if (!reserved.contains(key)) reserved.insert(key, source);
}

QVector<TWD_OutputName> TWD_OutputClaims::claim(const QString& folder, const QStringList& fileNames,
                                                TWD_ExistingFilePolicy policy, const QString& source) {
  QMutexLocker lock(&mutex);
  const QDir dir(folder);
  QVector<TWD_OutputName> names;
  if (policy == NumberExisting) {
    for (int n = 0; n <= kMaxNumberedVariant; ++n) {
      QStringList paths;
      for (const QString& fileName : fileNames)
        paths << dir.filePath(n == 0 ? fileName : numberedFileName(fileName, n));
      // One busy output rejects the whole variant. For outputs a.dng and b.dng where only b.dng
      // exists, variant 1 is tried for both, so the pair keeps matching numbers.
      if (std::any_of(paths.begin(), paths.end(), [&](const QString& path) { return inUse(path, source); })) continue;
      for (const QString& path : paths) {
        claimed.insert(outputPathKey(path));
        names.append({path, false, false});
      }
      return names;
    }
    return names;
  }
  for (const QString& fileName : fileNames) {
    TWD_OutputName name;
    name.path = dir.filePath(fileName);
    const bool onDisk = existsOnDisk(name.path);
    const QString key = outputPathKey(name.path);
    // The source's own reservation does not block it. A file on disk blocks only when the policy
    // is not overwrite, and in that case replaces records that it gets replaced.
    if (claimed.contains(key) || reservedByOther(key, source) || (onDisk && policy != OverwriteExisting)) {
      name.taken = true;
    } else {
      name.replaces = onDisk;
      claimed.insert(key);
    }
    names.append(name);
  }
  return names;
}

QString TWD_OutputClaims::claimNextNumbered(const QString& folder, const QString& fileName, const QString& source) {
  QMutexLocker lock(&mutex);
  const QDir dir(folder);
  for (int n = 1; n <= kMaxNumberedVariant; ++n) {
    const QString path = dir.filePath(numberedFileName(fileName, n));
    if (inUse(path, source)) continue;
    claimed.insert(outputPathKey(path));
    return path;
  }
  return QString();
}

void TWD_OutputClaims::release(const QString& path) {
  QMutexLocker lock(&mutex);
  claimed.remove(outputPathKey(path));
}

bool TWD_OutputClaims::firstWriteInto(const QString& folder) {
  QMutexLocker lock(&mutex);
  const QString key = outputPathKey(folder);
  // Later calls for the same folder, in any spelling, return false until clear.
  if (folders.contains(key)) return false;
  folders.insert(key);
  return true;
}

void TWD_OutputClaims::clear() {
  QMutexLocker lock(&mutex);
  claimed.clear();
  reserved.clear();
  folders.clear();
}
