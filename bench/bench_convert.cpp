// Whole conversions as the window and the command line run them: full-size
// forged EOS R5 (CR3) and EOS 5D Mark IV (CR2) Dual Pixel files, both frames
// written as compressed DNGs with a preview. Prints the wall time per file,
// MSamples/s end to end (both frames in), a batch of 8 files as the pool runs it
// and with everything forced to one thread, and the peak memory of the process.
//
// usage: bench_convert [--runs N] [--batch N] [--keep DIR]

#include "batch_jobs.h"
#include "twd_prefs.h"
#include "twd_processing_controller.h"

#include "cr2_writer.h"
#include "cr3_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Source {
  const char* label;
  QString path;
  double samples = 0;  // both frames
};

double peakMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

// Forging a full-size file takes far more memory than converting it; a child
// process does it, so the peak figure is the conversion's. No Qt object exists
// in the parent, so it forks safely.
bool forgeInChild(bool cr3, const std::string& path) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    try {
      if (cr3) {
        forge::Cr3ForgeOptions options;
        options.camera = "EOS R5";
        options.writeTruth = false;
        forge::writeCr3(options, path);
      } else {
        forge::Cr2ForgeOptions options;
        options.writeTruth = false;
        forge::writeCr2(options, path);
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "forge: %s\n", e.what());
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs `body` in a child process with an application object of its own; true when it succeeded.
template <typename Body>
bool inChild(int argc, char** argv, Body body) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    QCoreApplication app(argc, argv);
    const bool ok = body();
    std::fflush(stdout);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Converts the files on a pool as the window does ("Extract both frames",
// compressed, profile, preview) and returns the wall time in seconds; -1 when a
// file failed.
double convert(const QStringList& files, const QString& outFolder, int workers, int running, int cores) {
  TWD_ProcessingController pool(workers, nullptr);
  pool.setRuningThreads(running);
  pool.poolLoad().setCores(cores);
  int errors = 0;
  QObject::connect(&pool, &TWD_ProcessingController::itemProgress, [&](int code, int, QString text) {
    if (code >= 17 && code <= 22) {
      std::fprintf(stderr, "failed: code %d %s\n", code, qPrintable(text));
      ++errors;
    }
  });
  TWD_BatchOptions options;
  options.processingType = ExtractBothFrames;
  options.outputMode = SaveInNewLocation;
  options.outputFolder = outFolder;
  options.existingFile = OverwriteExisting;
  TWD_BatchJobBuilder builder(options, TWD_prefs());
  CR2_job_list jobs;
  for (int i = 0; i < files.size(); ++i) {
    CR2_job_item job;
    job.id = i;
    job.sourcePath = files.at(i);
    CR2_job_item resolved = builder.resolve(job, QDateTime());
    resolved.frame1Name = QStringLiteral("%1-1.dng").arg(i);
    resolved.frame2Name = QStringLiteral("%1-2.dng").arg(i);
    jobs.append(resolved);
  }
  QEventLoop loop;
  QObject::connect(&pool, &TWD_ProcessingController::processingFinished, &loop, &QEventLoop::quit);
  QElapsedTimer timer;
  timer.start();
  pool.submitQueue(jobs);
  pool.runQueue();
  loop.exec();
  const double seconds = timer.nsecsElapsed() / 1e9;
  return errors ? -1 : seconds;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  int batch = 8;
  QString keep;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--batch") && i + 1 < argc)
      batch = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--keep") && i + 1 < argc)
      keep = QString::fromLocal8Bit(argv[++i]);
    else {
      std::fprintf(stderr, "usage: bench_convert [--runs N] [--batch N] [--keep DIR]\n");
      return 2;
    }
  }

  QTemporaryDir tmp;
  if (!tmp.isValid()) return 1;
  const QDir work(keep.isEmpty() ? tmp.path() : keep);
  work.mkpath(QStringLiteral("."));
  Source sources[] = {
      {"EOS R5 CR3", work.filePath(QStringLiteral("R5.CR3")), 2.0 * 8352 * 5586},
      {"EOS 5D Mark IV CR2", work.filePath(QStringLiteral("5D4.CR2")), 2.0 * 6880 * 4544},
  };
  for (int s = 0; s < 2; ++s) {
    if (QFile::exists(sources[s].path)) continue;
    if (!forgeInChild(s == 0, sources[s].path.toStdString())) {
      std::fprintf(stderr, "could not forge %s\n", sources[s].label);
      return 1;
    }
  }

  const int cores = std::max(1, QThread::idealThreadCount());
  // The window's pool: one worker per logical processor, "ThreadCount" 4 clamped
  // to all but one of them.
  const int windowRunning = TWD_prefs().value(QStringLiteral("ThreadCount"));
  std::printf("logical processors: %d; files converted at once as the window does: %d\n", cores,
              std::min(windowRunning, std::max(1, cores - 1)));
  std::fflush(stdout);
  const QString out = work.filePath(QStringLiteral("out"));
  QDir(out).removeRecursively();
  QDir().mkpath(out);

  // Each scenario runs in a process of its own, so its peak memory is its own.
  for (const Source& source : sources) {
    const bool ok = inChild(argc, argv, [&] {
      // One pool for all runs, as in the window: the first run pays for the
      // workers' fresh buffers, the later ones show the steady state.
      std::vector<double> times;
      for (int r = 0; r < runs; ++r) {
        const double t = convert({source.path}, out, cores, windowRunning, cores);
        if (t < 0) return false;
        times.push_back(t);
      }
      std::printf("%-20s one file, both frames: ", source.label);
      for (double t : times) std::printf("%.3f s  ", t);
      const double best = *std::min_element(times.begin(), times.end());
      std::printf("| best %.3f s, %.1f MSamples/s, peak %.0f MB\n", best, source.samples / best / 1e6, peakMb());
      return true;
    });
    if (!ok) return 1;
  }

  QStringList files;
  for (int i = 0; i < batch; ++i) {
    const QString copy = work.filePath(QStringLiteral("batch_%1.CR3").arg(i));
    if (!QFile::exists(copy) && !QFile::link(sources[0].path, copy)) QFile::copy(sources[0].path, copy);
    files << copy;
  }
  const double samples = sources[0].samples * batch;
  struct Scenario {
    const char* label;
    int workers, running, cores;
  } scenarios[] = {
      {"as the window runs it", cores, windowRunning, cores},
      {"two files at once", std::max(cores, 3), 2, cores},
      {"everything on one thread", 2, 1, 1},
  };
  double seconds[3] = {0, 0, 0};
  for (int s = 0; s < 3; ++s) {
    const Scenario& sc = scenarios[s];
    int fd[2];
    if (pipe(fd) != 0) return 1;
    const bool ok = inChild(argc, argv, [&] {
      const double t = convert(files, out, sc.workers, sc.running, sc.cores);
      if (t < 0) return false;
      std::printf("batch of %d EOS R5 files, %-25s %6.2f s, %.2f files/s, %6.1f MSamples/s, peak %.0f MB\n", batch,
                  sc.label, t, batch / t, samples / t / 1e6, peakMb());
      const ssize_t written = write(fd[1], &t, sizeof t);
      return written == ssize_t(sizeof t);
    });
    close(fd[1]);
    const bool got = read(fd[0], &seconds[s], sizeof seconds[s]) == ssize_t(sizeof seconds[s]);
    close(fd[0]);
    if (!ok || !got) return 1;
  }
  std::printf("files per second over everything on one thread: %.2fx as the window runs it, %.2fx two at once\n",
              seconds[2] / seconds[0], seconds[2] / seconds[1]);
  return 0;
}
