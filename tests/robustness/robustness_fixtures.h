#pragma once
// Forged source files and file helpers shared by the robustness tests.

#include "pipeline/cr2_work_items.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <ostream>
#include <vector>

class TWD_ProcessingThread;

namespace robustness {

// Smallest raw frame the worker converts.
constexpr int kFrameWidth = 1024;
constexpr int kFrameHeight = 512;

enum class SourceKind { Cr2, Cr3TraksLossless, Cr3SamplesWavelet, Cr3TraksHevc };

// The bytes of a forged Dual Pixel file of the smallest convertible size;
// `seed` varies the picture.
std::vector<uint8_t> forgeSource(SourceKind kind, uint64_t seed = 1);
// ".CR2" or ".CR3".
QString suffixOf(SourceKind kind);
const char* nameOf(SourceKind kind);
// For test names and failure messages.
void PrintTo(SourceKind kind, std::ostream* out);

bool writeBytes(const QString& path, const QByteArray& bytes);
inline bool writeBytes(const QString& path, const std::vector<uint8_t>& bytes) {
  return writeBytes(path, QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())));
}
QByteArray readBytes(const QString& path);
// Names of the files in `folder`, hidden ones included, sorted.
QStringList filesIn(const QString& folder);

// What a worker reported for one job.
struct JobReport {
  QVector<int> codes;
  QStringList texts;
  int finished = 0;  // processingFinished signals
  bool reported(int code) const { return codes.contains(code); }
};

// A job converting `source` into `folder`: both frames as <base>_1.dng and
// <base>_2.dng, specular white, uncompressed, without the profile, existing
// outputs handled by `policy`.
CR2_job_item makeJob(int id, const QString& source, const QString& folder,
                     TWD_ExistingFilePolicy policy = SkipExisting);

// Runs the job on `worker` in this thread and collects its reports.
JobReport runJob(TWD_ProcessingThread& worker, const CR2_job_item& job);

// Temporary files a DNG write leaves in `folder` (none, after any job).
QStringList temporaryFiles(const QString& folder);

// Resident memory of this process in bytes.
uint64_t residentBytes();

}  // namespace robustness
