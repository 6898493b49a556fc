// Both views and a disparity map against both frames: a full-size forged EOS R5
// (8352 x 5586) Dual Pixel file of the parallax scene, converted by one worker
// as the window and the command line do ("Extract both frames" and "Export both
// views and a disparity map", compressed DNGs with profile and preview). Each
// kind runs in a process of its own, a few times; prints the CPU seconds (user
// and system, all threads) and wall seconds of each run, the best of each, and
// their ratio (the views' target: at most 2).
//
// usage: bench_views [--runs N] [--keep DIR]

#include "batch/batch_jobs.h"
#include "batch/twd_prefs.h"
#include "pipeline/progress_codes.h"
#include "pipeline/twd_processing_thread.h"

#include "bench_child.h"
#include "cr3_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string text;
  std::getline(in, text);
  return text;
}

struct Timing {
  double cpu = 0;
  double wall = 0;
};

// Converts the file `runs` times with one worker in a child process and gives
// the best CPU and wall seconds in `best`; false when a run failed.
bool timeInChild(int argc, char** argv, const QString& source, const QString& out, int type, int runs, Timing* best) {
  std::vector<double> fastest{1e9, 1e9};  // CPU, wall
  const bool ok = inChild(argc, argv, fastest, [&](std::vector<double>& values) {
    TWD_BatchOptions options;
    options.processingType = type;
    options.outputMode = SaveInNewLocation;
    options.outputFolder = out;
    options.existingFile = OverwriteExisting;
    TWD_BatchJobBuilder builder(options, TWD_prefs());
    CR2_job_item job;
    job.id = 0;
    job.sourcePath = source;
    job = builder.resolve(job, QDateTime());
    TWD_ProcessingThread worker(0);
    int errors = 0;
    QObject::connect(&worker, &TWD_ProcessingThread::itemProgress, [&](int, int code, int, QString text) {
      CR2_Processing_Stats stat;
      if (progressCounter(code, &stat) && stat == StatErrors) {
        std::fprintf(stderr, "failed: code %d %s\n", code, qPrintable(text));
        ++errors;
      }
    });
    std::printf("%-24s", type == ExportViews ? "views and map:" : "both frames:");
    for (int r = 0; r < runs; ++r) {
      QElapsedTimer timer;
      timer.start();
      const double cpu0 = processorSeconds();
      worker.runOnce(job);
      const Timing t{processorSeconds() - cpu0, timer.nsecsElapsed() / 1e9};
      std::printf("  %.2f s cpu / %.2f s wall", t.cpu, t.wall);
      values[0] = std::min(values[0], t.cpu);
      values[1] = std::min(values[1], t.wall);
    }
    std::printf("\n");
    return errors == 0;
  });
  *best = {fastest[0], fastest[1]};
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  QString keep;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--keep") && i + 1 < argc)
      keep = QString::fromLocal8Bit(argv[++i]);
    else {
      std::fprintf(stderr, "usage: bench_views [--runs N] [--keep DIR]\n");
      return 2;
    }
  }
  QTemporaryDir tmp;
  if (!tmp.isValid()) return 1;
  const QDir work(keep.isEmpty() ? tmp.path() : keep);
  work.mkpath(QStringLiteral("."));
  const QString source = work.filePath(QStringLiteral("R5-parallax.CR3"));
  const auto forgeSource = [path = source.toStdString()] {
    forge::Cr3ForgeOptions options;
    options.camera = "EOS R5";
    options.scene = forge::FrameScene::Parallax;
    options.writeTruth = false;
    forge::writeCr3(options, path);
  };
  if (!QFile::exists(source) && !forgeInChild(forgeSource)) {
    std::fprintf(stderr, "could not forge %s\n", qPrintable(source));
    return 1;
  }
  const QString out = work.filePath(QStringLiteral("out"));
  QDir(out).removeRecursively();
  QDir().mkpath(out);

  std::printf("EOS R5 8352 x 5586, parallax scene, one worker; load average %s\n", loadAverage().c_str());
  Timing both, views;
  if (!timeInChild(argc, argv, source, out, ExtractBothFrames, runs, &both)) return 1;
  if (!timeInChild(argc, argv, source, out, ExportViews, runs, &views)) return 1;
  std::printf("best: both frames %.2f s cpu, %.2f s wall; views and map %.2f s cpu, %.2f s wall\n", both.cpu, both.wall,
              views.cpu, views.wall);
  std::printf("views and map / both frames, CPU time: %.2f (target: at most 2)\n", views.cpu / both.cpu);
  return 0;
}
