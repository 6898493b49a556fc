#pragma once

#include "cr2_work_items.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class Sensa;
class TWD_PoolLoad;

// One worker of the processing pool. It lives in its own thread, receives work only
// through queued invocations of its slots and reports only through queued signals,
// so its raw-library object is used by that one thread alone.
class TWD_ProcessingThread : public QObject {
  Q_OBJECT

 public:
  // `load` (optional) tells how many workers share the cores.
  explicit TWD_ProcessingThread(int index, const TWD_PoolLoad* load = nullptr);
  ~TWD_ProcessingThread() override;

  int workerIndex() const { return index; }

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
  // Opens the frame selected by frameIndex (0 first, 1 second) on a clean object.
  bool openSource(const QString& path, unsigned frameIndex);
  void report(int code, int groupid, const QString& text = QString());

  const int index;
  const TWD_PoolLoad* load;
  std::unique_ptr<Sensa> rawLib;
  // Mirrored output folders this worker has created, by absolute path.
  QSet<QString> createdFolders;
};
