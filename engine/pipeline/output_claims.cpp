#include "pipeline/output_claims.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>

namespace {

constexpr int kMaxNumberedVariant = 9;

QString claimKey(const QString& path) {
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// A name is in use when anything has it, a dangling symbolic link included.
bool existsOnDisk(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

// The base name is the text before the first "." and the suffix the text after
// the last one, so IMG_1.x.dng gives IMG_1-(1).dng.
QString numberedName(const QString& fileName, int n) {
  const QFileInfo name(fileName);
  return QStringLiteral("%1-(%2).%3").arg(name.baseName(), QString::number(n), name.suffix());
}

}  // namespace

bool TWD_OutputClaims::inUse(const QString& path) const {
  return claimed.contains(claimKey(path)) || existsOnDisk(path);
}

QVector<TWD_OutputName> TWD_OutputClaims::claim(const QString& folder, const QStringList& fileNames,
                                                TWD_ExistingFilePolicy policy) {
  QMutexLocker lock(&mutex);
  const QDir dir(folder);
  QVector<TWD_OutputName> names;
  if (policy == NumberExisting) {
    for (int n = 0; n <= kMaxNumberedVariant; ++n) {
      QStringList paths;
      for (const QString& fileName : fileNames) paths << dir.filePath(n == 0 ? fileName : numberedName(fileName, n));
      if (std::any_of(paths.begin(), paths.end(), [this](const QString& path) { return inUse(path); })) continue;
      for (const QString& path : paths) {
        claimed.insert(claimKey(path));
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
    if (claimed.contains(claimKey(name.path)) || (onDisk && policy != OverwriteExisting)) {
      name.taken = true;
    } else {
      name.replaces = onDisk;
      claimed.insert(claimKey(name.path));
    }
    names.append(name);
  }
  return names;
}

QString TWD_OutputClaims::claimNextNumbered(const QString& folder, const QString& fileName) {
  QMutexLocker lock(&mutex);
  const QDir dir(folder);
  for (int n = 1; n <= kMaxNumberedVariant; ++n) {
    const QString path = dir.filePath(numberedName(fileName, n));
    if (inUse(path)) continue;
    claimed.insert(claimKey(path));
    return path;
  }
  return QString();
}

void TWD_OutputClaims::release(const QString& path) {
  QMutexLocker lock(&mutex);
  claimed.remove(claimKey(path));
}

bool TWD_OutputClaims::firstWriteInto(const QString& folder) {
  QMutexLocker lock(&mutex);
  const QString key = claimKey(folder);
  if (folders.contains(key)) return false;
  folders.insert(key);
  return true;
}

void TWD_OutputClaims::clear() {
  QMutexLocker lock(&mutex);
  claimed.clear();
  folders.clear();
}
