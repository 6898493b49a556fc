#pragma once

#include "cr2_writer.h"
#include "cr3_writer.h"

#include <QDir>
#include <QString>

#include <functional>

// Forged Dual Pixel files of a reduced size for the engine tests: small enough to
// decode quickly, large enough for the smallest usable frame (1024 x 512).
namespace forged {

inline forge::Cr2ForgeOptions cr2Options(int width = 1280, int height = 640) {
  forge::Cr2ForgeOptions options;
  options.width = width;
  options.height = height;
  options.writeTruth = false;
  return options;
}

inline forge::Cr3ForgeOptions cr3Options(int width = 1280, int height = 640) {
  forge::Cr3ForgeOptions options;
  options.width = width;
  options.height = height;
  options.writeTruth = false;
  return options;
}

inline forge::Cr2ForgeResult writeCr2(const QDir& dir, const QString& name,
                                      const forge::Cr2ForgeOptions& options = cr2Options()) {
  return forge::writeCr2(options, dir.filePath(name).toStdString());
}

inline forge::Cr3ForgeResult writeCr3(const QDir& dir, const QString& name,
                                      const forge::Cr3ForgeOptions& options = cr3Options()) {
  return forge::writeCr3(options, dir.filePath(name).toStdString());
}

}  // namespace forged
