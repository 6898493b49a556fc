#pragma once

#include "convert/raw_levels.h"
#include "pipeline/cr2_work_items.h"
#include "pipeline/output_claims.h"

#include <twindle/core/status.h>
#include "views/disparity_matcher.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class HeifTransform;
class Sensa_EXIF;
class Sensa_shared_file;
class TWD_PoolLoad;
class canon_heif_decoder;
class dng_host;

// One worker of the processing pool. It lives in its own thread, receives work only
// through queued invocations of its slots and reports only through queued signals,
// so its raw-library object, DNG host and buffers are used by that one thread alone.
// They are created once and kept from file to file.
class TWD_ProcessingThread : public QObject {
  Q_OBJECT

 public:
  // `load` (optional) tells how many workers share the cores; `claims` (optional)
  // holds the output names of the batch the pool runs. A worker without one keeps
  // its own, and each job is a batch of its own.
  explicit TWD_ProcessingThread(int index, const TWD_PoolLoad* load = nullptr, TWD_OutputClaims* claims = nullptr);
  ~TWD_ProcessingThread() override;

  // From any thread: the job running now stops at its next step, decoding is cut
  // short, and the worker starts no further work. A DNG being written is finished
  // or removed, never left half written under its name.
  void abandon();

 signals:
  void itemProgress(int tid, int code, int groupid, QString text);
  void processingFinished(int);
  void metadataProcessed(int tid, CR2_data_item);

 public slots:
  void runOnce(CR2_job_item job);
  void runMetadataOnce(CR2_data_item item);
  // The output files of a job, one per name in fileNames (frame 1's before frame
  // 2's), claimed for it by the existing-file policy; empty when nothing is to
  // be written. Reports what it decides: a bad or uncreatable folder, no free
  // numbered name, an existing file that will be overwritten, each output
  // skipped as existing. The first write of the batch
  // into a folder removes the temporary files that dead conversions left there.
  QVector<TWD_OutputName> claimOutputNames(CR2_job_item job, QStringList fileNames);

 private:
  class Job;
  friend class Job;

  // Opens the file at `path` once for every frame read of it, until the next source
  // is opened; false when it cannot be read, and `failure` says why.
  bool openSourceFile(const QString& path);
  // Opens the frame selected by frameIndex (0 first, 1 second) of the source file on
  // a clean object; the library's error code, 0 on success, when `failure` says why.
  int openFrame(unsigned frameIndex);
  // Decodes the opened frame; false when the library fails or reports damaged data,
  // and `failure` says why.
  bool unpackFrame();
  // A raw frame smaller than this is no frame of a supported camera.
  bool hasUsableSize() const;
  // Keeps the frame rawLib decoded in heldFrame, untouched while rawLib goes on
  // to the next frame: the two raw-library objects trade places.
  void holdFrame() { std::swap(rawLib, heldFrame); }
  // The preview to embed, as JPEG bytes; empty when the file has none that can be used.
  std::vector<uint8_t> jpegPreview(Sensa_EXIF* lib);
  int threadsForJob() const;
  void report(int code, int groupid, const QString& text = QString());

  const int index;
  const TWD_PoolLoad* load;
  // Two raw-library objects, each keeping its frame buffer (in large pages) from
  // file to file. DNGs are written straight from the buffer the frame was decoded
  // into, so frame 1 stays in one while frame 2 decodes in the other.
  const std::unique_ptr<Sensa_EXIF> rawLibs[2];
  Sensa_EXIF* rawLib;     // opens and decodes the next frame
  Sensa_EXIF* heldFrame;  // frame 1 after holdFrame()
  // The file being analysed or converted, opened once and read by both objects.
  QString sourcePath;
  std::shared_ptr<const Sensa_shared_file> sourceFile;
  std::unique_ptr<dng_host> host;
  // HEVC previews of CR3 files: one decoder context for the worker's life, and the
  // PQ-to-sRGB transform, made at the first such preview (again later if that failed).
  std::unique_ptr<canon_heif_decoder> heifDecoder;
  std::unique_ptr<HeifTransform> heifTransform;
  std::unique_ptr<TWD_OutputClaims> ownClaims;  // only without a pool's
  TWD_OutputClaims* claims;
  // Mirrored output folders this worker has created, by absolute path.
  QSet<QString> createdFolders;
  TWD_Histogram histogram{};
  // Why the last open, read or decode failed, for the report.
  twindle::Status failure;
  // The disparity map of the views being exported, its storage kept from file to file.
  twindle::DisparityMap disparityMap;
  std::atomic<bool> abandoned{false};
};
