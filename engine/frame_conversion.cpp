/*
 * Converts one Dual Pixel raw file on a worker thread. run names the first output, reads the EXIF,
 * opens the source and gathers what both frames share. It then decodes frame 1 and, by the job
 * flags, merges it with frame 2, exports two views with a disparity map, or writes each frame as
 * its own DNG. Where frame 1 is kept, it is copied into the worker's DNG buffer before frame 2 is
 * decoded into the same raw library. Long steps report a progress code and then check the abandon
 * flag.
 */
#include "camera_tables.h"
#include "disparity_files.h"
#include "disparity_picture.h"
#include "dng_assembly.h"
#include "filename_pattern.h"
#include "job_exif.h"
#include "merge_frames.h"
#include "progress_codes.h"
#include "raw_levels.h"
#include "sensa_crop.h"
#include "sensa_exif.h"
#include "twd_processing_thread.h"
#include "views_export.h"

#include <dng/dng_exception.h>
#include <dng/dng_host.h>

#include <QDebug>
#include <QFileInfo>

#include <functional>
#include <future>
#include <new>
#include <stdexcept>
#include <system_error>

// The conversion of one Dual Pixel file, step by step, each step reported.
class TWD_ProcessingThread::Job {
 public:
  // srcName is the source's bare file name, used in reports about reading and decoding.
  Job(TWD_ProcessingThread& worker, const CR2_job_item& job)
      : w(worker), job(job), srcName(QFileInfo(job.sourcePath).fileName()) {}

  void run();

 private:
  // One DNG to write, with everything that differs between the two frames.
  struct Frame {
    QString path;
    // Per-colour blacks, written to the DNG only while the samples still hold their black.
    int blacks[4] = {0, 0, 0, 0};
    // With black subtracted, this is already lowered by the first colour's black.
    int white = 0;
    double baselineExposure = 0.0;
    sensa_crop_t crop;
    // This DNG's own EXIF: either a clone or the record released from the job.
    AutoPtr<dng_exif> exif;
  };

  // Set by the worker to abandon the batch; steps check it after their reports.
  bool stopped() const { return w.abandoned.load(); }
  bool has(int flag) const { return (job.flags & flag) != 0; }
  void report(int code, const QString& text = QString()) { w.report(code, job.id, text); }
  // An empty output name ends the job; the naming step reported why unless it had
  // nothing to say.
  void reportNoOutputName() {
    if (!has(JobSkipExisting) && !has(JobNumberExisting)) report(ProgressNoOutputName);
  }
  bool readExif();
  void gatherFileData();
  bool decodeFrame(unsigned frameIndex);
  // Copies the decoded frame into the DNG buffer and settles its levels; frame 2's
  // histogram is built here when its white level depends on it.
  bool prepareFrame(Frame& frame, const QString& path, double baselineExposure, bool secondFrame);
  // True when the DNG was written; false after a failure, which the caller reports.
  bool writeFrame(Frame& frame);
  // Highlight recovery, once frame 1 is decoded: frame 1 is kept in the DNG buffer
  // as decoded, frame 2 is decoded and merged into it, and the one DNG is written.
  void mergeFrames(const QString& path);
  // Both views, once frame 1 is decoded: frame 1 is kept in the DNG buffer, frame 2
  // decoded, frame 1 turned into view B and written with the map's files, then
  // frame 2 written as view A (at `pathA`).
  void exportViews(const QString& pathA);
  // The map's files beside view A, each under its own name and existing-file rule.
  void writeMapFiles(const twindle::DisparityMap& map, const twindle::CfaRect& area);

  TWD_ProcessingThread& w;
  const CR2_job_item job;
  const QString srcName;
  // The name shown in reports about the output; it switches to frame 2's name once frame 1 is
  // done.
  QString outName;
  // exifFrame2 starts as a clone of exifFrame1; each record is released into the frame that writes
  // it and is empty afterwards.
  AutoPtr<dng_exif> exifFrame1;
  AutoPtr<dng_exif> exifFrame2;
  // Frame 1's blacks, taken at the first open and again once frame 1 is decoded.
  int blacks[4] = {0, 0, 0, 0};
  // Specular white from the first open; a value of 4095 or less ends the job.
  int white = 0;
  dng_orientation orientation;
  QByteArray cameraName;
  double baselineExposure = 0.0;
  dng_vector neutral;
  dng_matrix calibration;
  QByteArray preview;
  // Copied at the first open, so both DNGs carry that maker note whatever later opens capture.
  EXIF_Table_MN makerNote;
};

// A CR2 is parsed from its TIFF structure; other files get empty records here, which run fills
// once the file is open. Failures are logged and return false.
bool TWD_ProcessingThread::Job::readExif() {
  if (!job.sourcePath.toLower().endsWith(QLatin1String(".cr2"))) {
    exifFrame1.Reset(new dng_exif);
    // A clone rather than a second pointer, so frame 2's exposure can be halved without touching
    // frame 1.
    exifFrame2.Reset(exifFrame1->Clone());
    return true;
  }
  try {
    exifFrame1 = readCr2Exif(*w.host, job.sourcePath);
    exifFrame2.Reset(exifFrame1->Clone());
    return true;
  } catch (const dng_exception& e) {
    qWarning() << "Could not read the EXIF of" << job.sourcePath << ":" << e.what();
  } catch (const std::bad_alloc&) {
    qWarning() << "Could not read the EXIF of" << job.sourcePath << ": out of memory";
  }
  return false;
}

// What both frames share, from the first open: levels, camera data, preview and maker note.
void TWD_ProcessingThread::Job::gatherFileData() {
  Sensa_EXIF& lib = *w.rawLib;
  frameBlacks(lib, blacks);
  orientation = cameraOrientation(&lib);
  const QString camera = QStringLiteral("%1 %2").arg(QString::fromLatin1(lib.make), QString::fromLatin1(lib.model));
  cameraName = camera.toUtf8();
  baselineExposure = cameraBLE(&lib, camera);
  neutral = cameraNeutral(&lib, camera);
  calibration = cameraCalibration(&lib, camera);
  preview = w.jpegPreview(&lib);
  // Copies only the EXIF_Table_MN part of the library: the table, the maker-note bytes, the offset
  // and the byte order.
  makerNote = lib;
}

// Frame index 0 is frame 1 and 1 is frame 2. The size is checked after the open and again after
// unpacking, and the first failure stops the chain.
bool TWD_ProcessingThread::Job::decodeFrame(unsigned frameIndex) {
  return w.openSource(job.sourcePath, frameIndex) == 0 && w.hasUsableSize() && w.unpackFrame(job.sourcePath) &&
         w.hasUsableSize();
}

bool TWD_ProcessingThread::Job::prepareFrame(Frame& frame, const QString& path, double ble, bool secondFrame) {
  if (!w.allocateDNGBufferIfNeeded()) return false;
  frame.path = path;
  frameBlacks(*w.rawLib, frame.blacks);
  sensa2buffer(*w.rawLib, *w.dngImage, has(JobSubtractBlack), frame.blacks);
  // Frame 1's histogram from run is reused, unless this is frame 2 with data-max white, which
  // needs frame 2's own.
  if (secondFrame && has(JobWhiteDataMax)) buildHistogram(*w.rawLib, w.histogram);
  frame.white = whiteLevel(job.flags, white, w.histogram);
  // For example, white 15000 with black 2048 becomes 12952, matching samples that lost their
  // black.
  if (has(JobSubtractBlack)) frame.white -= frame.blacks[0];
  frame.baselineExposure = ble;
  frame.crop = sensa_crop_t(*w.rawLib);
  return true;
}

bool TWD_ProcessingThread::Job::writeFrame(Frame& frame) {
  try {
    // nullptr is passed for the blacks when the samples have already lost their black.
    createDNG(frame.path, srcName, unsigned(job.flags), has(JobSubtractBlack) ? nullptr : frame.blacks, frame.white,
              orientation, frame.baselineExposure, frame.crop, cameraName.constData(), neutral, calibration, preview,
              makerNote, w.dngImage, frame.exif, w.host.get());
    return true;
  } catch (const dng_exception& e) {
    qWarning() << "Could not write" << frame.path << ":" << e.what();
  } catch (const std::exception& e) {
    qWarning() << "Could not write" << frame.path << ":" << e.what();
  }
  return false;
}

void TWD_ProcessingThread::Job::mergeFrames(const QString& path) {
  if (!w.allocateDNGBufferIfNeeded()) return report(ProgressOutOfMemory, outName);
  // Frame 1 is copied with its black still in; mergeFramesInto gets the subtract-black choice and
  // both frames' blacks.
  sensa2buffer(*w.rawLib, *w.dngImage, false, blacks);
  // The merged DNG renders as bright as frame 1's would, with frame 1's white level.
  const int frame1White = whiteLevel(job.flags, white, w.histogram);

  report(ProgressDecodingFrame2, srcName);
  if (stopped()) return;
  if (!decodeFrame(1)) {
    // A decode failure after an abandon is not reported as an error.
    if (!stopped()) report(ProgressCannotDecode, srcName);
    return;
  }
  report(ProgressDecodedFrame2, srcName);

  Frame merged;
  merged.path = path;
  int blacks2[4];
  frameBlacks(*w.rawLib, blacks2);
  try {
    const TWD_MergedFrame result = mergeFramesInto(*w.dngImage, *w.rawLib, blacks, blacks2, white, frame1White,
                                                   baselineExposure, has(JobSubtractBlack), w.threadsForJob());
    // The merged DNG has one black level for every colour.
    for (int& black : merged.blacks) black = result.blackLevel;
    merged.white = result.whiteLevel;
    merged.baselineExposure = result.baselineExposure;
  } catch (const std::invalid_argument& e) {
    // Frames of different sizes or levels without range: nothing to merge.
    qWarning() << "Could not merge the frames of" << job.sourcePath << ":" << e.what();
    return report(ProgressCannotDecode, srcName);
  }
  merged.crop = sensa_crop_t(*w.rawLib);
  // Released rather than cloned: the merge writes only one DNG, so exifFrame1 is not needed again.
  merged.exif.Reset(exifFrame1.Release());
  report(ProgressWritingMerged, outName);
  if (stopped()) return;
  report(writeFrame(merged) ? ProgressDoneMerged : ProgressCannotWrite, outName);
  report(ProgressJobComplete, outName);
}

void TWD_ProcessingThread::Job::exportViews(const QString& pathA) {
  if (!w.allocateDNGBufferIfNeeded()) return report(ProgressOutOfMemory, outName);
  // Frame 1 stays in the buffer with its black; makeViewBInto rewrites it as view B.
  sensa2buffer(*w.rawLib, *w.dngImage, false, blacks);
  const int frame1White = whiteLevel(job.flags, white, w.histogram);

  report(ProgressDecodingFrame2, srcName);
  if (stopped()) return;
  if (!decodeFrame(1)) {
    if (!stopped()) report(ProgressCannotDecode, srcName);
    return;
  }
  report(ProgressDecodedFrame2, srcName);

  int blacks2[4];
  frameBlacks(*w.rawLib, blacks2);
  const bool subtractBlack = has(JobSubtractBlack);
  TWD_ViewB viewB;
  try {
    viewB =
        makeViewBInto(*w.dngImage, *w.rawLib, blacks, blacks2, white, frame1White, subtractBlack, w.threadsForJob());
  } catch (const std::invalid_argument& e) {
    qWarning() << "Could not make the views of" << job.sourcePath << ":" << e.what();
    return report(ProgressCannotDecode, srcName);
  }

  twindle::DisparityMap& map = w.disparityMap;
  // Width 0 marks that there is no map; map files are written only when measuring set a width.
  map.width = map.height = 0;
  const sensa_crop_t crop(*w.rawLib);
  // The measured area depends on the camera and the frame's crop, and its corner goes into the map
  // files.
  const twindle::CfaRect area = viewsMapArea(cameraName.constData(), crop);
  if (!has(JobNoDisparity)) {
    report(ProgressMeasuringDisparity, srcName);
    if (stopped()) return;
    try {
      measureViewsDisparity(*w.dngImage, viewB, *w.rawLib, blacks2, white, subtractBlack, area, w.threadsForJob(), map);
    } catch (const std::exception& e) {
      // A frame too small to measure, or no memory: the views are still written,
      // the map's files are not.
      map.width = map.height = 0;
      qWarning() << "Could not measure the disparity of" << job.sourcePath << ":" << e.what();
      // The failure is reported under the disparity TIFF's name.
      report(ProgressCannotWrite, viewsCompanionName(job.frame1Name, QStringLiteral("disparity.tif")));
    }
  }

  report(ProgressWritingViews, outName);
  if (stopped()) return;
  // View B: frame 1's levels on frame 2's black, frame 1's metadata.
  const QString pathB = w.makeOutputFilename(job, job.frame2Name);
  if (!pathB.isEmpty()) {
    Frame b;
    b.path = pathB;
    std::copy(blacks2, blacks2 + 4, b.blacks);
    b.white = viewB.whiteLevel;
    b.baselineExposure = baselineExposure;
    b.crop = crop;
    // A clone, because writeMapFiles still reads exifFrame1's f-number and focal length.
    b.exif.Reset(exifFrame1->Clone());
    b.exif->fImageDescription =
        "View B of a Dual Pixel raw file: frame 1 less frame 2, on frame 2's black level; white where frame 1 clips";
    const QString name = QFileInfo(pathB).fileName();
    report(writeFrame(b) ? ProgressDoneViewB : ProgressCannotWrite, name);
  }
  if (stopped()) return;
  if (map.width > 0) writeMapFiles(map, area);
  if (stopped()) return;

  // View A: frame 2 exactly, with frame 2's metadata.
  Frame a;
  // Frame 2 is still decoded in the library; with data-max white, its histogram is rebuilt for
  // view A's white level.
  if (!prepareFrame(a, pathA, 0.0, true)) return report(ProgressOutOfMemory, outName);
  a.exif.Reset(exifFrame2.Release());
  const double exposure = a.exif->fExposureTime.As_real64();
  // Only a known exposure is halved, so 1/100 s becomes 1/200 s.
  if (has(JobHalveFrame2Exposure) && exposure > 0.0) a.exif->SetExposureTime(exposure * 0.5, true);
  a.exif->fImageDescription = "View A of a Dual Pixel raw file: frame 2, one photodiode of each pixel";
  report(writeFrame(a) ? ProgressDoneViews : ProgressCannotWrite, outName);
  report(ProgressJobComplete, outName);
}

void TWD_ProcessingThread::Job::writeMapFiles(const twindle::DisparityMap& map, const twindle::CfaRect& area) {
  TWD_DisparityFileInfo info;
  info.sourceName = srcName;
  info.cropLeft = area.left;
  info.cropTop = area.top;
  info.maxDisparity = twindle::DisparitySettings().maxDisparity;
  info.fNumber = exifFrame1->fFNumber.As_real64();
  info.focalLength = exifFrame1->fFocalLength.As_real64();
  // An empty name or an abandon skips the file silently; a failed write is logged and reported by
  // the file's name.
  const auto write = [&](const QString& tail, const std::function<bool(const QString&, QString*)>& writer) {
    const QString path = w.makeOutputFilename(job, viewsCompanionName(job.frame1Name, tail));
    if (path.isEmpty() || stopped()) return;
    QString error;
    const QString name = QFileInfo(path).fileName();
    if (writer(path, &error)) return report(ProgressWroteMapFile, name);
    qWarning() << "Could not write" << path << ":" << error;
    report(ProgressCannotWrite, name);
  };
  write(QStringLiteral("disparity.tif"),
        [&](const QString& path, QString* error) { return writeDisparityTiff(path, map, info, error); });
  write(QStringLiteral("confidence.tif"),
        [&](const QString& path, QString* error) { return writeConfidenceTiff(path, map, info, error); });
  write(QStringLiteral("disparity.png"),
        [&](const QString& path, QString* error) { return writeDisparityPicture(path, map, srcName, error); });
}

void TWD_ProcessingThread::Job::run() {
  report(ProgressStarted);
  const bool bothFrames = has(JobBothFrames);
  const bool merge = has(JobMergeFrames);
  const bool views = has(JobExportViews);
  // With two outputs the first takes frame 1's name; when frame 2 is written alone, it takes frame
  // 2's name from the start.
  const QString path1 = w.makeOutputFilename(job, bothFrames || merge || views ? job.frame1Name : job.frame2Name);
  if (path1.isEmpty()) return reportNoOutputName();
  outName = QFileInfo(path1).fileName();
  report(ProgressOutputTo, outName);

  if (!readExif()) return report(ProgressCannotDecode, outName);
  if (stopped()) return;
  // Frame 1 (index 0) is opened to gather the shared data; frame 2 needs its own open later.
  if (w.openSource(job.sourcePath, 0) != 0 || !w.hasUsableSize()) return report(ProgressCannotDecode, srcName);
  if (!job.sourcePath.toLower().endsWith(QLatin1String(".cr2"))) {
    // A CR3's EXIF is read from its blocks once the file is open, replacing readExif's empty
    // records.
    exifFrame1 = readCr3Exif(*w.host, *w.rawLib);
    exifFrame2.Reset(exifFrame1->Clone());
  }
  gatherFileData();
  white = w.rawLib->canonSpecularWhite;
  // A specular white within 12 bits (4095 or less) is taken as unusable.
  if (white <= 4095) return report(ProgressCannotDecode, srcName);
  w.host->SetThreadCount(uint32(w.threadsForJob()));

  // With a core to spare, frame 1's DNG is written while frame 2 decodes; the
  // reports keep their order.
  Frame frame1;
  std::future<bool> frame1Written;
  // Frame 1 is decoded when it is written, merged, turned into views, or needed for the
  // overexposure test.
  if (bothFrames || merge || views || has(JobSkipNotOverexposed)) {
    report(ProgressDecodingFrame1, srcName);
    if (stopped()) return;
    if (!w.unpackFrame(job.sourcePath) || !w.hasUsableSize()) {
      if (!stopped()) report(ProgressCannotDecode, srcName);
      return;
    }
    report(ProgressDecodedFrame1, srcName);
    frameBlacks(*w.rawLib, blacks);
    buildHistogram(*w.rawLib, w.histogram);
    // Frame 1's skip is reported only when frame 1 would have been written; frame 2's skip is
    // always reported.
    if (has(JobSkipNotOverexposed) && !isOverexposed(w.histogram, white)) {
      if (bothFrames) report(ProgressFrame1NotOverexposed, srcName);
      return report(ProgressFrame2NotOverexposed, srcName);
    }
    // Merging and views finish the job inside their own steps.
    if (merge) return mergeFrames(path1);
    if (views) return exportViews(path1);
    if (bothFrames) {
      if (!prepareFrame(frame1, path1, baselineExposure, false)) return report(ProgressOutOfMemory, outName);
      frame1.exif.Reset(exifFrame1.Release());
      report(ProgressWritingFrame1, QFileInfo(path1).fileName());
      if (stopped()) return;
      if (w.threadsForJob() > 1) {
        try {
          // The task uses frame1 by reference; get() below waits for it before frame1 goes out of
          // scope.
          frame1Written = std::async(std::launch::async, [this, &frame1] { return writeFrame(frame1); });
        } catch (const std::system_error&) {
          // No thread to be had: written below, before frame 2.
        }
      }
      // Without a task (one thread allowed, or none to be had), frame 1 is written before frame 2
      // decodes.
      if (!frame1Written.valid()) report(writeFrame(frame1) ? ProgressDoneFrame1 : ProgressCannotWrite, outName);
    }
  }

  // While frame 1 is being written, the decoding report waits until frame 1's result is in, which
  // keeps the reports in order.
  if (!frame1Written.valid()) report(ProgressDecodingFrame2, srcName);
  // Frame 2 decodes alongside frame 1's write; an abandon skips the decode.
  const bool decoded = !stopped() && decodeFrame(1);
  if (frame1Written.valid()) {
    report(frame1Written.get() ? ProgressDoneFrame1 : ProgressCannotWrite, outName);
    report(ProgressDecodingFrame2, srcName);
  }
  if (!decoded) {
    if (!stopped()) report(ProgressCannotDecode, srcName);
    return;
  }
  report(ProgressDecodedFrame2, srcName);

  const QString path2 = w.makeOutputFilename(job, job.frame2Name);
  // An empty frame 2 name ends the job, and a frame 1 DNG that was already written stays.
  if (path2.isEmpty()) return reportNoOutputName();
  outName = QFileInfo(path2).fileName();
  Frame frame2;
  if (!prepareFrame(frame2, path2, 0.0, true)) return report(ProgressOutOfMemory, outName);
  frame2.exif.Reset(exifFrame2.Release());
  const double exposure = frame2.exif->fExposureTime.As_real64();
  if (has(JobHalveFrame2Exposure) && exposure > 0.0) frame2.exif->SetExposureTime(exposure * 0.5, true);
  report(ProgressWritingFrame2, QFileInfo(path2).fileName());
  if (stopped()) return;
  report(writeFrame(frame2) ? ProgressDoneFrame2 : ProgressCannotWrite, outName);
  report(ProgressJobComplete, outName);
}

void TWD_ProcessingThread::runOnce(CR2_job_item job) {
  // An abandoned worker skips the job but still signals its index as finished.
  if (!abandoned.load()) Job(*this, job).run();
  emit processingFinished(index);
}
