#pragma once

#include "cr2_work_items.h"
#include "disparity_matcher.h"
#include "raw_levels.h"

#include <dng/dng_auto_ptr.h>
#include <dng/dng_simple_image.h>

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>

class HeifTransform;
class Sensa_EXIF;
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
  // `load` (optional) tells how many workers share the cores.
  explicit TWD_ProcessingThread(int index, const TWD_PoolLoad* load = nullptr);
  ~TWD_ProcessingThread() override;

  int workerIndex() const { return index; }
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
  // The full output path for fileName, or empty when nothing is to be written, after
  // reporting why (bad or uncreatable folder, existing file, no free numbered name).
  QString makeOutputFilename(CR2_job_item job, QString fileName);

 private:
  class Job;
  friend class Job;

  // Opens the frame selected by frameIndex (0 first, 1 second) on a clean object; the
  // library's error code, 0 on success.
  int openSource(const QString& path, unsigned frameIndex);
  // Decodes the opened frame; false when the library fails or reports damaged data.
  bool unpackFrame(const QString& path);
  // A raw frame smaller than this is no frame of a supported camera.
  bool hasUsableSize() const;
  // dngImage at the raw size of the opened frame; false when it cannot be had.
  bool allocateDNGBufferIfNeeded();
  // The preview to embed, as JPEG bytes; empty when the file has none that can be used.
  QByteArray jpegPreview(Sensa_EXIF* lib);
  int threadsForJob() const;
  void report(int code, int groupid, const QString& text = QString());

  const int index;
  const TWD_PoolLoad* load;
  std::unique_ptr<Sensa_EXIF> rawLib;
  std::unique_ptr<dng_host> host;
  AutoPtr<dng_simple_image> dngImage;
  // HEVC previews of CR3 files: one decoder context for the worker's life, and the
  // PQ-to-sRGB transform, made at the first such preview (again later if that failed).
  std::unique_ptr<canon_heif_decoder> heifDecoder;
  std::unique_ptr<HeifTransform> heifTransform;
  // Mirrored output folders this worker has created, by absolute path.
  QSet<QString> createdFolders;
  TWD_Histogram histogram{};
  // The disparity map of the views being exported, its storage kept from file to file.
  twindle::DisparityMap disparityMap;
  std::atomic<bool> abandoned{false};
};
