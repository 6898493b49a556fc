// How often the worker opens a source: once per analysis and once per conversion,
// frame 2 read from the open that frame 1 was read from. The kernel counts the
// opens (inotify), so every way of opening the file is seen.

#include "forged_files.h"
#include "pipeline/twd_processing_thread.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/inotify.h>
#include <unistd.h>
#include <cerrno>

namespace {

// Counts the opens of one file from construction on. The kernel merges an event
// into the one before it when the two are alike, so that two opens in a row would
// count as one; the file's folder is watched too, and its event for each open
// comes between the file's own.
class OpenCounter {
 public:
  explicit OpenCounter(const QString& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    const QFileInfo file(path);
    fileWatch_ = inotify_add_watch(fd_, QFile::encodeName(file.filePath()).constData(), IN_OPEN);
    EXPECT_GE(fileWatch_, 0) << path.toStdString();
    EXPECT_GE(inotify_add_watch(fd_, QFile::encodeName(file.path()).constData(), IN_OPEN), 0);
  }
  ~OpenCounter() { close(fd_); }

  int opens() {
    alignas(inotify_event) char events[4096];
    for (;;) {
      const ssize_t got = read(fd_, events, sizeof(events));
      if (got <= 0) {
        EXPECT_TRUE(got < 0 && errno == EAGAIN) << "the event queue could not be read";
        return opens_;
      }
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        EXPECT_FALSE(event->mask & IN_Q_OVERFLOW);
        if (event->wd == fileWatch_ && (event->mask & IN_OPEN)) ++opens_;
        at += ssize_t(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  const int fd_;
  int fileWatch_ = -1;
  int opens_ = 0;
};

class SourceOpens : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp.isValid()); }

  int opensToAnalyse(const QString& name) {
    OpenCounter counter(dir.filePath(name));
    CR2_data_item item;
    item.path = dir.filePath(name);
    QSignalSpy spy(&worker, &TWD_ProcessingThread::metadataProcessed);
    worker.runMetadataOnce(item);
    EXPECT_EQ(spy.count(), 1);
    return counter.opens();
  }

  int opensToConvert(const QString& name, TWD_ProcessingType type) {
    for (const QString& dng : dir.entryList({"*.dng"}, QDir::Files)) dir.remove(dng);
    CR2_job_item job;
    job.options.processingType = type;
    job.sourcePath = dir.filePath(name);
    job.frame1Name = QStringLiteral("out_1.dng");
    job.frame2Name = QStringLiteral("out_2.dng");
    OpenCounter counter(job.sourcePath);
    QSignalSpy finished(&worker, &TWD_ProcessingThread::processingFinished);
    worker.runOnce(job);
    EXPECT_EQ(finished.count(), 1);
    // A conversion that failed early would open the file less.
    EXPECT_FALSE(dir.entryList({"*.dng"}, QDir::Files).isEmpty()) << "type " << type;
    return counter.opens();
  }

  QTemporaryDir tmp;
  QDir dir{tmp.path()};
  TWD_ProcessingThread worker{2};
};

TEST_F(SourceOpens, AnAnalysisOpensItsFileOnce) {
  forged::writeCr2(dir, "dual.CR2");
  forged::writeCr3(dir, "dual.CR3");
  const auto writeFile = [&](const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  };
  // Files the library refuses, whose reasons read their first bytes again.
  writeFile("picture.CR2", QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(300, 'j'));
  writeFile("text.CR3", QByteArray(300, 'x'));
  writeFile("empty.CR2", QByteArray());
  for (const char* name : {"dual.CR2", "dual.CR3", "picture.CR2", "text.CR3", "empty.CR2"})
    EXPECT_EQ(opensToAnalyse(name), 1) << name;
}

TEST_F(SourceOpens, AConversionOpensItsFileOnceInEveryMode) {
  forged::writeCr3(dir, "dual.CR3");
  forged::writeCr2(dir, "dual.CR2");
  for (const TWD_ProcessingType type : {ExtractSecondFrame, ExtractBothFrames, MergeBothFrames, ExportViews}) {
    EXPECT_EQ(opensToConvert("dual.CR3", type), 1) << "type " << type;
    EXPECT_EQ(opensToConvert("dual.CR2", type), 1) << "type " << type;
  }
}

}  // namespace
