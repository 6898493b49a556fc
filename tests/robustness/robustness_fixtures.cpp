/*
 * Builds the forged inputs and the file and job helpers that the robustness tests share.
 * forgeSource fills a byte vector through the CR2 or CR3 forge at the fixed frame size, makeJob
 * turns a source path into a two-frame job, and runJob drives a worker in the calling thread while
 * collecting its reports into a JobReport.
 */
#include "robustness_fixtures.h"

#include "cr2_writer.h"
#include "cr3_writer.h"
#include "pipeline/twd_processing_thread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <fstream>

namespace robustness {

std::vector<uint8_t> forgeSource(SourceKind kind, uint64_t seed) {
  std::vector<uint8_t> bytes;
  if (kind == SourceKind::Cr2) {
    forge::Cr2ForgeOptions options;
    options.width = kFrameWidth;
    options.height = kFrameHeight;
    options.seed = seed;
    options.writeTruth = false;
    forge::buildCr2(options, bytes);
    return bytes;
  }
  forge::Cr3ForgeOptions options;
  options.width = kFrameWidth;
  options.height = kFrameHeight;
  options.seed = seed;
  options.writeTruth = false;
  // Cr3TraksLossless changes nothing here and keeps the forge's own defaults.
  if (kind == SourceKind::Cr3SamplesWavelet) {
    options.camera = "EOS R6 Mark II";
    options.layout = forge::Cr3FrameLayout::Samples;
    options.levels = 3;
  } else if (kind == SourceKind::Cr3TraksHevc) {
    options.camera = "EOS R5 Mark II";
    options.levels = 1;
    options.previewCoding = forge::Cr3PreviewCoding::Hevc;
  }
  forge::buildCr3(options, bytes);
  return bytes;
}

QString suffixOf(SourceKind kind) {
  return kind == SourceKind::Cr2 ? ".CR2" : ".CR3";
}

const char* nameOf(SourceKind kind) {
  switch (kind) {
    case SourceKind::Cr2:
      return "cr2";
    case SourceKind::Cr3TraksLossless:
      return "cr3-traks-lossless";
    case SourceKind::Cr3SamplesWavelet:
      return "cr3-samples-wavelet";
    case SourceKind::Cr3TraksHevc:
      return "cr3-traks-hevc";
  }
  // Reached only for a value outside the four enumerators.
  return "";
}

void PrintTo(SourceKind kind, std::ostream* out) {
  *out << nameOf(kind);
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // Truncate matters because the sweep writes shorter copies over the same path; a short write
  // counts as failure.
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString& path) {
  QFile file(path);
  // An unreadable file gives an empty array, the same as an empty file.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList filesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

CR2_job_item makeJob(int id, const QString& source, const QString& folder, TWD_ExistingFilePolicy policy) {
  CR2_job_item job;
  job.id = id;
  job.options.processingType = ExtractBothFrames;
  job.options.compressed = false;
  job.options.embedProfile = false;
  job.options.existingFile = policy;
  job.sourcePath = source;
  job.targetFolder = folder;
  // completeBaseName drops only the last suffix, so "SOURCE.CR2" gives "SOURCE" and the outputs
  // "SOURCE_1.dng" and "SOURCE_2.dng".
  const QString base = QFileInfo(source).completeBaseName();
  job.frame1Name = base + "_1.dng";
  job.frame2Name = base + "_2.dng";
  return job;
}

JobReport runJob(TWD_ProcessingThread& worker, const CR2_job_item& job) {
  JobReport report;
  // Emitted in this thread, so the reports arrive while runOnce runs.
  const auto progress =
      QObject::connect(&worker, &TWD_ProcessingThread::itemProgress, [&](int, int code, int, QString text) {
        report.codes.append(code);
        report.texts.append(text);
      });
  const auto finished =
      QObject::connect(&worker, &TWD_ProcessingThread::processingFinished, [&](int) { ++report.finished; });
  worker.runOnce(job);
  // The lambdas hold the local report by reference, so they must be gone before it is, since the
  // worker is reused.
  QObject::disconnect(progress);
  QObject::disconnect(finished);
  return report;
}

QStringList temporaryFiles(const QString& folder) {
  // The pattern only matches dot-prefixed names, which QDir::Hidden lets through.
  return QDir(folder).entryList({".*.tmp"}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

uint64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0, resident = 0;
  // The first field is total size in pages, the second resident pages.
  statm >> pages >> resident;
  return resident * uint64_t(sysconf(_SC_PAGESIZE));
}

}  // namespace robustness
