// Whole conversions as the window and the command line run them: full-size
// forged EOS R5 (CR3) and EOS 5D Mark IV (CR2) Dual Pixel files, both frames
// written as compressed DNGs with a preview. Prints, in one run:
//  - the spin time: a fixed integer loop timed here, the unit that makes
//    figures of noisy machines comparable ("u" below: seconds / spin);
//  - the processor time of each stage of one file on one thread (read, decode
//    frame 1, decode frame 2, assembly, preview, code frame 1, code frame 2,
//    write), in a fresh process;
//  - processor and wall time per file as the window's pool converts it, the
//    first file of a fresh worker and the steady state after it;
//  - a batch of 8 R5 files as the window runs it, two at once and on one
//    thread: files per second and peak memory.
//
// usage: bench_convert [--runs N] [--batch N] [--keep DIR]

#include "assembly/camera_tables.h"
#include "assembly/dng_assembly.h"
#include "assembly/dng_previews.h"
#include "assembly/sensa_crop.h"
#include "batch/batch_jobs.h"
#include "batch/twd_prefs.h"
#include "convert/raw_levels.h"
#include "exif/job_exif.h"
#include "exif/sensa_exif.h"
#include "pipeline/cr2_work_items.h"
#include "pipeline/progress_codes.h"
#include "pipeline/twd_processing_controller.h"

#include "bench_child.h"
#include "cr2_writer.h"
#include "cr3_writer.h"

#include <dng/dng_file_stream.h>
#include <dng/dng_host.h>
#include <dng/dng_memory_stream.h>
#include <dng/dng_simple_image.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Source {
  const char* label;
  QString path;
  bool cr2;
};

double peakMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The yardstick of the machine: 600 million steps of a 64-bit linear
// congruential generator through a volatile variable, best of three by wall
// clock.
double spinSeconds() {
  double best = 1e30;
  for (int run = 0; run < 3; ++run) {
    const double start = wallSeconds();
    volatile uint64_t x = 1;
    for (uint64_t i = 0; i < 600000000ULL; ++i) x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    best = std::min(best, wallSeconds() - start);
  }
  return best;
}

// Converts the files on a pool as the window does ("Extract both frames",
// compressed, profile, preview): wall and processor seconds, or -1 when a file
// failed.
struct Cost {
  double wall = -1;
  double processor = -1;
};

Cost convert(const QStringList& files, const QString& outFolder, int workers, int running, int cores) {
  TWD_ProcessingController pool(workers, nullptr);
  pool.setRuningThreads(running);
  pool.poolLoad().setCores(cores);
  int errors = 0;
  QObject::connect(&pool, &TWD_ProcessingController::itemProgress, [&](int code, int, QString text) {
    CR2_Processing_Stats stat;
    if (progressCounter(code, &stat) && stat == StatErrors) {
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
  const double processorStart = processorSeconds();
  timer.start();
  pool.submitQueue(jobs);
  pool.runQueue();
  loop.exec();
  Cost cost;
  if (errors) return cost;
  cost.wall = timer.nsecsElapsed() / 1e9;
  cost.processor = processorSeconds() - processorStart;
  return cost;
}

// ---- one file, stage by stage, on one thread ---------------------------------

enum Stage { kRead, kDecode1, kDecode2, kAssembly, kPreview, kCode1, kCode2, kWrite, kStages };
const char* const kStageNames[kStages] = {"read",    "decode 1", "decode 2", "assembly",
                                          "preview", "code 1",   "code 2",   "write"};

// Accumulates processor time into the stage named at each mark.
class StageClock {
 public:
  explicit StageClock(std::vector<double>& seconds) : seconds_(seconds), last_(processorSeconds()) {}
  void mark(Stage stage) {
    const double now = processorSeconds();
    seconds_[stage] += now - last_;
    last_ = now;
  }

 private:
  std::vector<double>& seconds_;
  double last_;
};

// What a worker does for "Extract both frames", step by step with the
// engine's own functions, each step timed: the EXIF and the file's shared data,
// the preview and its thumbnail, both frames decoded, their levels settled,
// coded into memory straight from the library's buffer and written to files.
// The DNGs are coded without the preview, whose cost the preview step counts.
// Like a worker, it keeps its library object and frame buffer from file to file.
class StageRunner {
 public:
  StageRunner() : lib_(new Sensa_EXIF(0)) {
    host_.SetThreadCount(1);
    lib_->keepRawBuffer = 1;
    lib_->crxDecodeThreads = 1;
  }

  bool run(const Source& source, const QString& outFolder, std::vector<double>& seconds) {
    seconds.assign(kStages, 0.0);
    const QByteArray path = source.path.toUtf8();
    ConversionOptions options;
    options.processingType = ExtractBothFrames;
    std::unique_ptr<dng_memory_stream> coded[2];

    StageClock clock(seconds);
    lib_->frameIndex = 0;
    lib_->recycle();
    if (lib_->open_file(path.constData()) != 0) return false;
    AutoPtr<dng_exif> exif = readSourceExif(host_, *lib_);
    const dng_orientation orientation = cameraOrientation(lib_.get());
    const QString camera =
        QStringLiteral("%1 %2").arg(QString::fromLatin1(lib_->make), QString::fromLatin1(lib_->model));
    const std::string cameraName = camera.toStdString();
    const double baselineExposure = cameraBLE(lib_.get(), cameraName);
    const dng_vector neutral = cameraNeutral(lib_.get(), cameraName);
    const dng_matrix calibration = cameraCalibration(lib_.get(), cameraName);
    const TWD_MakerNote makerNote = {std::vector<uint8_t>(lib_->makerNoteBytes.begin(), lib_->makerNoteBytes.end()),
                                     lib_->makerNoteOffset, lib_->makerNoteBigEndian};
    const int specularWhite = lib_->canonSpecularWhite;
    clock.mark(kRead);

    if (lib_->unpack_thumb() != 0 || lib_->thumbFormat != 1 || !lib_->thumbData) return false;
    const std::vector<uint8_t> preview(lib_->thumbData, lib_->thumbData + lib_->thumbLength);
    dng_preview_list previews;
    appendPreviews(previews, preview, &host_);
    clock.mark(kPreview);

    TWD_Histogram histogram{};
    for (int frame = 0; frame < 2; ++frame) {
      if (frame == 1) {
        lib_->frameIndex = 1;
        lib_->recycle();
        if (lib_->open_file(path.constData()) != 0) return false;
      }
      if (lib_->unpack() != 0 || lib_->dataErrorCount != 0) return false;
      clock.mark(frame == 0 ? kDecode1 : kDecode2);

      // Written from the library's buffer, as the worker does; the histogram only
      // where the white level reads it.
      const AutoPtr<dng_simple_image> image = decodedFrameImage(*lib_);
      int blacks[4];
      frameBlacks(*lib_, blacks);
      if (options.whiteLevel == DataMaxWhite) buildHistogram(*lib_, histogram);
      const int white = whiteLevel(options.whiteLevel, specularWhite, lib_->canonNormalWhite, histogram);
      const sensa_crop_t crop(*lib_);
      clock.mark(kAssembly);

      coded[frame] = std::make_unique<dng_memory_stream>(host_.Allocator(), 4 << 20);
      TWD_DngFrame dng;
      dng.sourceName = QFileInfo(source.path).fileName().toStdString();
      dng.image = image.Get();
      std::copy(blacks, blacks + 4, dng.blacks);
      dng.white = white;
      dng.orientation = orientation;
      dng.baselineExposure = frame == 0 ? baselineExposure : 0.0;
      dng.crop = crop;
      dng.cameraName = cameraName;
      dng.camera = lookup_camera(cameraName);
      dng.neutral = neutral;
      dng.calibration = calibration;
      dng.makerNote = makerNote;
      dng.exif.Reset(exif->Clone());
      createDNG(dng, {options.compressed, options.embedProfile}, *coded[frame], host_);
      clock.mark(frame == 0 ? kCode1 : kCode2);
    }

    std::vector<uint8_t> chunk(1 << 20);
    for (int frame = 0; frame < 2; ++frame) {
      const QByteArray out = QDir(outFolder).filePath(QStringLiteral("stages-%1.dng").arg(frame + 1)).toUtf8();
      dng_file_stream file(out.constData(), true, 8192);
      dng_memory_stream& bytes = *coded[frame];
      bytes.SetReadPosition(0);
      for (uint64_t left = bytes.Length(); left > 0;) {
        const uint32_t n = uint32_t(std::min<uint64_t>(left, chunk.size()));
        bytes.Get(chunk.data(), n);
        file.Put(chunk.data(), n);
        left -= n;
      }
      file.Flush();
      file.Commit();
    }
    clock.mark(kWrite);
    return true;
  }

 private:
  dng_host host_;
  std::unique_ptr<Sensa_EXIF> lib_;
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  int batch = 8;
  QString keep;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
      runs = std::max(2, std::atoi(argv[++i]));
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
  const Source sources[] = {
      {"EOS R5 CR3", work.filePath(QStringLiteral("R5.CR3")), false},
      {"EOS 5D Mark IV CR2", work.filePath(QStringLiteral("5D4.CR2")), true},
  };
  for (const Source& source : sources) {
    if (QFile::exists(source.path)) continue;
    const std::string path = source.path.toStdString();
    const bool forged = forgeInChild([&] {
      if (source.cr2) {
        forge::Cr2ForgeOptions options;
        options.writeTruth = false;
        forge::writeCr2(options, path);
      } else {
        forge::Cr3ForgeOptions options;
        options.camera = "EOS R5";
        options.writeTruth = false;
        forge::writeCr3(options, path);
      }
    });
    if (!forged) {
      std::fprintf(stderr, "could not forge %s\n", source.label);
      return 1;
    }
  }

  const double spin = spinSeconds();
  std::printf("spin: %.3f s (a fixed integer loop; u = seconds / spin)\n", spin);
  const int cores = std::max(1, QThread::idealThreadCount());
  // The window's pool: one worker per logical processor, "ThreadCount" 4 clamped
  // to all but one of them.
  const int windowRunning = TWD_prefs().threadCount;
  std::printf("logical processors: %d; files converted at once as the window does: %d\n", cores,
              std::min(windowRunning, std::max(1, cores - 1)));
  const QString out = work.filePath(QStringLiteral("out"));
  QDir(out).removeRecursively();
  QDir().mkpath(out);

  // Each scenario runs in a process of its own, so its peak memory is its own.
  std::printf("\nprocessor seconds per stage, one file on one thread; a fresh process, then the same file again:\n");
  std::printf("%-27s", "");
  for (const char* name : kStageNames) std::printf("%9s", name);
  std::printf("  |    total\n");
  for (const Source& source : sources) {
    std::vector<double> seconds(2 * kStages + 1, 0.0);
    const bool ok = inChild(argc, argv, seconds, [&](std::vector<double>& values) {
      StageRunner runner;
      for (int pass = 0; pass < 2; ++pass) {
        std::vector<double> stages;
        if (!runner.run(source, out, stages)) return false;
        std::copy(stages.begin(), stages.end(), values.begin() + pass * kStages);
      }
      values[2 * kStages] = peakMb();
      return true;
    });
    if (!ok) {
      std::fprintf(stderr, "%s: a stage failed\n", source.label);
      return 1;
    }
    for (int pass = 0; pass < 2; ++pass) {
      double total = 0;
      std::printf("%-20s %-6s", source.label, pass == 0 ? "fresh" : "again");
      for (int s = 0; s < kStages; ++s) {
        const double stage = seconds[size_t(pass * kStages + s)];
        std::printf("%9.3f", stage);
        total += stage;
      }
      std::printf("  | %8.3f s = %.2f u", total, total / spin);
      if (pass == 1) std::printf(", peak %.0f MB", seconds[2 * kStages]);
      std::printf("\n");
    }
  }

  std::printf("\none file, both frames, as the window's pool converts it (first: fresh worker; then best of %d):\n",
              runs - 1);
  for (const Source& source : sources) {
    // first wall, first processor, steady wall, steady processor, peak
    std::vector<double> figures(5, 0.0);
    const bool ok = inChild(argc, argv, figures, [&](std::vector<double>& values) {
      // One pool for all runs, as in the window: the first run pays for the
      // workers' fresh buffers, the later ones show the steady state.
      Cost steady{1e30, 1e30};
      for (int r = 0; r < runs; ++r) {
        const Cost cost = convert({source.path}, out, cores, windowRunning, cores);
        if (cost.wall < 0) return false;
        if (r == 0) {
          values[0] = cost.wall;
          values[1] = cost.processor;
        } else {
          steady.wall = std::min(steady.wall, cost.wall);
          steady.processor = std::min(steady.processor, cost.processor);
        }
      }
      values[2] = steady.wall;
      values[3] = steady.processor;
      values[4] = peakMb();
      return true;
    });
    if (!ok) return 1;
    std::printf(
        "%-20s first: wall %.3f s (%.2f u), processor %.3f s (%.2f u); steady: wall %.3f s (%.2f u), "
        "processor %.3f s (%.2f u); peak %.0f MB\n",
        source.label, figures[0], figures[0] / spin, figures[1], figures[1] / spin, figures[2], figures[2] / spin,
        figures[3], figures[3] / spin, figures[4]);
  }

  QStringList files;
  for (int i = 0; i < batch; ++i) {
    const QString copy = work.filePath(QStringLiteral("batch_%1.CR3").arg(i));
    if (!QFile::exists(copy) && !QFile::link(sources[0].path, copy)) QFile::copy(sources[0].path, copy);
    files << copy;
  }
  struct Scenario {
    const char* label;
    int workers, running, cores;
  } scenarios[] = {
      {"as the window runs it", cores, windowRunning, cores},
      {"two files at once", std::max(cores, 3), 2, cores},
      {"everything on one thread", 2, 1, 1},
  };
  std::printf("\nbatch of %d EOS R5 files:\n", batch);
  double seconds[3] = {0, 0, 0};
  for (int s = 0; s < 3; ++s) {
    const Scenario& sc = scenarios[s];
    std::vector<double> figures(3, 0.0);  // wall, processor, peak
    const bool ok = inChild(argc, argv, figures, [&](std::vector<double>& values) {
      const Cost cost = convert(files, out, sc.workers, sc.running, sc.cores);
      if (cost.wall < 0) return false;
      values = {cost.wall, cost.processor, peakMb()};
      return true;
    });
    if (!ok) return 1;
    seconds[s] = figures[0];
    std::printf(
        "  %-26s wall %6.2f s (%.2f s = %.2f u per file), %.2f files/s, processor %.2f s per file, peak %.0f MB\n",
        sc.label, figures[0], figures[0] / batch, figures[0] / batch / spin, batch / figures[0], figures[1] / batch,
        figures[2]);
  }
  std::printf("files per second over everything on one thread: %.2fx as the window runs it, %.2fx two at once\n",
              seconds[2] / seconds[0], seconds[2] / seconds[1]);
  return 0;
}
