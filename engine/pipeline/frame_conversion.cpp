// TWD_ProcessingThread::Job and runOnce: the conversion of one Dual Pixel file.

#include "assembly/camera_tables.h"
#include "assembly/dng_assembly.h"
#include "assembly/dng_crop_area.h"
#include "assembly/dng_previews.h"
#include "assembly/sensa_crop.h"
#include "convert/merge_frames.h"
#include "convert/raw_levels.h"
#include "exif/job_exif.h"
#include "exif/sensa_exif.h"
#include "pipeline/failure_reasons.h"
#include "pipeline/job_outputs.h"
#include "pipeline/progress_codes.h"
#include "pipeline/twd_processing_thread.h"
#include "views/disparity_files.h"
#include "views/disparity_picture.h"
#include "views/views_export.h"

#include <dng/dng_exception.h>
#include <dng/dng_file_stream.h>
#include <dng/dng_host.h>
#include <dng/dng_simple_image.h>
#include <dng/dng_temporary_file.h>

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

// The conversion of one Dual Pixel file, step by step, each step reported.
class TWD_ProcessingThread::Job {
 public:
  Job(TWD_ProcessingThread& worker, const CR2_job_item& job)
      : w(worker), job(job), srcName(QFileInfo(job.sourcePath).fileName()) {}

  // Converts, then settles what became of each output.
  void run();
  // Whether the job stopped at one of its steps because the batch was abandoned.
  bool cutShort() const { return stopSeen; }

 private:
  // One output file of the job: a DNG or one of the disparity map's files.
  struct Output {
    QString requestedName;  // the name the pattern gave, before any "-(n)"
    TWD_OutputName name;
    bool wanted = false;  // asked for and claimed: to be written
    bool written = false;
    bool skipped = false;  // the name was found taken when the DNG was to get it
    bool failed = false;   // its own failure was reported, so settling does not repeat it
  };

  // One DNG to write, with everything that differs between the two frames.
  struct Frame {
    QString path;
    int blacks[4] = {0, 0, 0, 0};
    int white = 0;
    double baselineExposure = 0.0;
    sensa_crop_t crop;
    AutoPtr<dng_exif> exif;
    QString writeFailure;  // why writing failed
    // The samples to write: the library's buffer the frame was decoded into, or
    // frame 1's held buffer after a merge or as view B.
    AutoPtr<dng_simple_image> image;
  };

  enum WriteResult { Written, NameTaken, WriteFailed };

  // Frame 1's DNG, written on a thread of its own while frame 2 decodes when a
  // core is spare and frame 2 follows; its result is reported in order.
  struct OverlappedWrite {
    Frame frame;
    std::future<WriteResult> result;  // valid while the write is under way
  };

  bool stopped() {
    if (w.abandoned.load()) stopSeen = true;
    return stopSeen;
  }
  void report(int code, const QString& text = QString());
  // A failure of `subject` for `reason`, the reason kept for the outputs it leaves
  // missing so that their reports do not repeat the failure.
  void reportFailure(int code, const QString& subject, const QString& reason);
  // The source could not be read or decoded, for the reason the worker recorded.
  // A frame buffer the library could not allocate is told as such, not as damage.
  void reportDecodeFailure() {
    const QString reason = QString::fromStdString(w.failure.reason());
    reportFailure(w.failure.isOutOfMemory() ? ProgressOutOfMemory : ProgressCannotDecode, srcName, reason);
  }
  // Decides the output names; false when there is nothing to write (reported).
  bool claimOutputs();
  // Gives back the names of outputs not written. When some output was written
  // but another that was asked for was not, the file is an error that names it,
  // unless the output's own failure already did.
  void settleOutputs();

  // One function per processing type, each run once the source is open.
  // Frame 2's DNG; frame 1 is decoded only to test it for overexposure.
  void extractSecondFrame();
  // A DNG of each frame that was claimed.
  void extractBothFrames();
  // Highlight recovery: frame 1 is held in its buffer as decoded, frame 2 is
  // decoded and merged into it, and the one DNG is written.
  void mergeBothFrames();
  // Both views: frame 1 is held in its buffer, frame 2 decoded, frame 1 turned
  // into view B and written with the map's files, then frame 2 written as view A.
  // Each output only when it was claimed.
  void exportViews();

  // Opens the source at frame 1 and reads its EXIF and what both frames share;
  // false when the job ends here (reported).
  bool openSource();
  // The EXIF both DNGs get, from what the open read.
  bool readExif();
  void gatherFileData();
  // A raw frame smaller than any supported camera's is no usable frame.
  bool hasUsableSize();
  bool decodeFrame(unsigned frameIndex);
  // Decodes frame 1 with its blacks and histogram; false when the job ends here.
  bool decodeFirstFrame();
  // With the skip option, a frame 1 that is not overexposed ends the job: true
  // then, each output that is not written reported.
  bool skippedAsNotOverexposed();
  // Holds decoded frame 1 in its buffer with its white level, then decodes
  // frame 2; false when the job ends here (reported).
  bool keepFirstFrameAndDecodeSecond(int& frame1White);
  // Writes frame 1's DNG, overlapped when it can be; false when the job ends here.
  bool writeFirstFrame(OverlappedWrite& frame1);
  // Decodes frame 2 and writes its DNG, reporting frame 1's overlapped write, if
  // any, as soon as frame 2 is decoded.
  void writeSecondFrame(OverlappedWrite& frame1);
  // -1 EV on frame 2 when asked: its EXIF exposure time halved.
  void halveExposureIfAsked(dng_exif& exif) const;
  // Settles the levels of the frame the library just decoded, which is written
  // from the library's buffer (its black taken off there when asked); frame 2's
  // histogram is built here when its white level depends on it.
  void prepareFrame(Frame& frame, const QString& path, double baselineExposure, bool secondFrame);
  // Writes the DNG under frame.path, which moves on to the next free "-(n)" when
  // the numbered policy finds the name taken at the last moment. Never replaces
  // a file the claim did not mean to replace.
  WriteResult writeFrame(Frame& frame, const Output& output);
  // Reports how writing an output ended: done with doneCode under `path`, the
  // name it got, already existing or failed for `failure`.
  void reportWrite(Output& output, const QString& path, WriteResult result, const QString& failure, int doneCode);
  // The map's files beside view A.
  void writeMapFiles(const twindle::DisparityMap& map, const twindle::CfaRect& area);
  // Has `writer` write one file under a temporary name, which then gets the
  // output's name as a DNG does: replacing a file only when the claim meant to.
  void writeMapFile(Output& output, const std::function<bool(const std::string&, std::string*)>& writer);
  // Every output the job may have, in the order of JobOutput, the ones not asked
  // for without a requested name.
  std::array<Output*, kJobOutputCount> outputs() { return {&out1, &out2, &disparityOut, &confidenceOut, &pictureOut}; }

  TWD_ProcessingThread& w;
  bool stopSeen = false;
  const CR2_job_item job;
  const QString srcName;
  Output out1;          // frame 1, the merged DNG or view A
  Output out2;          // frame 2 or view B
  Output disparityOut;  // the disparity map's files beside the views
  Output confidenceOut;
  Output pictureOut;
  QString outName;
  QString lastFailure;  // the reason of the last error reported, if it gave one
  AutoPtr<dng_exif> exifFrame1;
  AutoPtr<dng_exif> exifFrame2;
  // Frame 1 held while frame 2 decodes, to be merged or turned into view B in place.
  AutoPtr<dng_simple_image> heldFrame1;
  int blacks[4] = {0, 0, 0, 0};
  int white = 0;  // the specular white level
  int normalWhite = 0;
  dng_orientation orientation;
  std::string cameraName;
  const camera_profile_t* camera = nullptr;
  double baselineExposure = 0.0;
  dng_vector neutral;
  dng_matrix calibration;
  std::vector<uint8_t> preview;
  // The previews every DNG of the file shares, made at the first DNG's write,
  // where a failure is that write's.
  std::unique_ptr<dng_preview_list> previews;
  TWD_MakerNote makerNote;
};

void TWD_ProcessingThread::Job::report(int code, const QString& text) {
  CR2_Processing_Stats counter;
  if (progressCounter(code, &counter) && counter == StatErrors) lastFailure.clear();
  w.report(code, job.id, text);
}

void TWD_ProcessingThread::Job::reportFailure(int code, const QString& subject, const QString& reason) {
  report(code, withReason(subject, reason));
  lastFailure = reason;
}

bool TWD_ProcessingThread::Job::claimOutputs() {
  const std::array<QString, kJobOutputCount> requested = jobOutputNames(job);
  for (int i = 0; i < kJobOutputCount; ++i) outputs()[i]->requestedName = requested[i];
  QStringList names;
  for (const Output* output : outputs())
    if (!output->requestedName.isEmpty()) names << output->requestedName;
  const QVector<TWD_OutputName> claimed = w.claimOutputNames(job, names);
  int next = 0;
  for (Output* output : outputs()) {
    if (output->requestedName.isEmpty() || next >= claimed.size()) continue;
    output->name = claimed.at(next++);
    output->wanted = !output->name.taken;
  }
  const auto all = outputs();
  const auto first = std::find_if(all.begin(), all.end(), [](const Output* output) { return output->wanted; });
  if (first == all.end()) return false;
  outName = QFileInfo((*first)->name.path).fileName();
  report(ProgressOutputTo, outName);
  return true;
}

bool TWD_ProcessingThread::Job::readExif() {
  try {
    exifFrame1 = readSourceExif(*w.host, *w.rawLib);
    exifFrame2.Reset(exifFrame1->Clone());
    return true;
  } catch (const std::bad_alloc& e) {
    w.failure = twindle::Status::failed(writeFailureReason(e).toStdString());
  }
  qWarning() << "Could not read the EXIF of" << job.sourcePath << ":" << w.failure.reason().c_str();
  return false;
}

// What both frames share, from the first open: levels, camera data, preview and maker note.
void TWD_ProcessingThread::Job::gatherFileData() {
  Sensa_EXIF& lib = *w.rawLib;
  frameBlacks(lib, blacks);
  orientation = cameraOrientation(&lib);
  const QString makeModel = QStringLiteral("%1 %2").arg(QString::fromLatin1(lib.make), QString::fromLatin1(lib.model));
  cameraName = makeModel.toStdString();
  camera = lookup_camera(cameraName);
  baselineExposure = cameraBLE(&lib, cameraName);
  neutral = cameraNeutral(&lib, cameraName);
  calibration = cameraCalibration(&lib, cameraName);
  preview = w.jpegPreview(&lib);
  makerNote = {std::vector<uint8_t>(lib.makerNoteBytes.begin(), lib.makerNoteBytes.end()), lib.makerNoteOffset,
               lib.makerNoteBigEndian};
}

bool TWD_ProcessingThread::Job::hasUsableSize() {
  if (w.hasUsableSize()) return true;
  w.failure = twindle::Status::failed("raw frame smaller than any supported camera's");
  return false;
}

bool TWD_ProcessingThread::Job::decodeFrame(unsigned frameIndex) {
  return w.openFrame(frameIndex) == 0 && hasUsableSize() && w.unpackFrame() && hasUsableSize();
}

void TWD_ProcessingThread::Job::prepareFrame(Frame& frame, const QString& path, double ble, bool secondFrame) {
  Sensa& lib = *w.rawLib;
  frame.path = path;
  frameBlacks(lib, frame.blacks);
  if (secondFrame && job.options.whiteLevel == DataMaxWhite) buildHistogram(lib, w.histogram);
  if (job.options.subtractBlack) subtractBlackInPlace(lib, frame.blacks);
  frame.image = decodedFrameImage(lib);
  frame.white = whiteLevel(job.options.whiteLevel, white, normalWhite, w.histogram);
  if (job.options.subtractBlack) frame.white -= frame.blacks[0];
  frame.baselineExposure = ble;
  frame.crop = sensa_crop_t(lib);
}

TWD_ProcessingThread::Job::WriteResult TWD_ProcessingThread::Job::writeFrame(Frame& frame, const Output& output) {
  std::unique_ptr<dng_file_stream> stream;
  WriteResult result = WriteFailed;
  try {
    stream.reset(new dng_file_stream(QFile::encodeName(frame.path).constData(), true, 8192));
    if (!output.name.replaces) {
      std::function<std::string()> nextName;
      if (job.options.existingFile == NumberExisting) {
        const QString folder = QFileInfo(frame.path).path();
        nextName = [this, folder, &output] {
          return QFile::encodeName(w.claims->claimNextNumbered(folder, output.requestedName, job.sourcePath))
              .toStdString();
        };
      }
      stream->SetNoReplace(nextName);
    }
    TWD_DngFrame dng;
    dng.sourceName = srcName.toStdString();
    dng.image = frame.image.Get();
    if (!job.options.subtractBlack) std::copy(frame.blacks, frame.blacks + 4, dng.blacks);
    dng.white = frame.white;
    dng.orientation = orientation;
    dng.baselineExposure = frame.baselineExposure;
    dng.crop = frame.crop;
    dng.cameraName = cameraName;
    dng.camera = camera;
    dng.neutral = neutral;
    dng.calibration = calibration;
    if (!previews) {
      std::unique_ptr<dng_preview_list> made(new dng_preview_list);
      appendPreviews(*made, preview, w.host.get());
      previews = std::move(made);
    }
    dng.previews = previews.get();
    dng.makerNote = makerNote;
    dng.exif.Reset(frame.exif.Release());
    createDNG(dng, {job.options.compressed, job.options.embedProfile}, *stream, *w.host);
    result = Written;
  } catch (const dng_exception& e) {
    qWarning() << "Could not write" << frame.path << ":" << e.what();
    if (e.ErrorCode() == dng_error_file_exists)
      result = NameTaken;
    else
      frame.writeFailure = writeFailureReason(e);
  } catch (const std::exception& e) {
    frame.writeFailure = writeFailureReason(e);
    qWarning() << "Could not write" << frame.path << ":" << e.what();
  }
  if (stream) frame.path = QFile::decodeName(stream->FinalPath().c_str());
  return result;
}

void TWD_ProcessingThread::Job::reportWrite(Output& output, const QString& path, WriteResult result,
                                            const QString& failure, int doneCode) {
  output.name.path = path;
  outName = QFileInfo(path).fileName();
  switch (result) {
    case Written:
      output.written = true;
      report(doneCode, outName);
      break;
    case NameTaken:
      // A file took the name after it was claimed. Skipping it is the policy's
      // own outcome; for the numbered policy no variant was left.
      if (job.options.existingFile == NumberExisting) {
        output.failed = true;
        report(ProgressNamingFailed, outName);
      } else {
        output.skipped = true;
        report(ProgressAlreadyExists, outName);
      }
      break;
    case WriteFailed:
      output.failed = true;
      reportFailure(ProgressCannotWrite, outName, failure);
      break;
  }
}

bool TWD_ProcessingThread::Job::keepFirstFrameAndDecodeSecond(int& frame1White) {
  heldFrame1 = decodedFrameImage(*w.rawLib);
  w.holdFrame();
  frame1White = whiteLevel(job.options.whiteLevel, white, normalWhite, w.histogram);

  report(ProgressDecodingFrame2, srcName);
  if (stopped()) return false;
  if (!decodeFrame(1)) {
    if (!stopped()) reportDecodeFailure();
    return false;
  }
  report(ProgressDecodedFrame2, srcName);
  return true;
}

void TWD_ProcessingThread::Job::mergeBothFrames() {
  // The merged DNG renders as bright as frame 1's would, with frame 1's white level.
  int frame1White = 0;
  if (!decodeFirstFrame() || skippedAsNotOverexposed() || !keepFirstFrameAndDecodeSecond(frame1White)) return;

  Frame merged;
  merged.path = out1.name.path;
  int blacks2[4];
  frameBlacks(*w.rawLib, blacks2);
  try {
    const TWD_MergedFrame result = mergeFramesInto(*heldFrame1, *w.rawLib, blacks, blacks2, white, frame1White,
                                                   baselineExposure, job.options.subtractBlack, w.threadsForJob());
    for (int& black : merged.blacks) black = result.blackLevel;
    merged.white = result.whiteLevel;
    merged.baselineExposure = result.baselineExposure;
  } catch (const std::invalid_argument& e) {
    // Frames of different sizes or levels without range: nothing to merge.
    qWarning() << "Could not merge the frames of" << job.sourcePath << ":" << e.what();
    w.failure = twindle::Status::failed(QString::fromLocal8Bit(e.what()).toStdString());
    return reportDecodeFailure();
  }
  merged.crop = sensa_crop_t(*w.rawLib);
  merged.image = std::move(heldFrame1);
  merged.exif.Reset(exifFrame1.Release());
  report(ProgressWritingMerged, outName);
  if (stopped()) return;
  reportWrite(out1, merged.path, writeFrame(merged, out1), merged.writeFailure, ProgressDoneMerged);
  report(ProgressJobComplete, outName);
}

void TWD_ProcessingThread::Job::exportViews() {
  int frame1White = 0;
  if (!decodeFirstFrame() || skippedAsNotOverexposed() || !keepFirstFrameAndDecodeSecond(frame1White)) return;

  int blacks2[4];
  frameBlacks(*w.rawLib, blacks2);
  const bool subtractBlack = job.options.subtractBlack;
  TWD_ViewB viewB;
  try {
    viewB =
        makeViewBInto(*heldFrame1, *w.rawLib, blacks, blacks2, white, frame1White, subtractBlack, w.threadsForJob());
  } catch (const std::invalid_argument& e) {
    // Frames of different sizes: no views to be had.
    qWarning() << "Could not make the views of" << job.sourcePath << ":" << e.what();
    w.failure = twindle::Status::failed(QString::fromLocal8Bit(e.what()).toStdString());
    return reportDecodeFailure();
  }

  twindle::DisparityMap& map = w.disparityMap;
  map.width = map.height = 0;
  const sensa_crop_t crop(*w.rawLib);
  const TWD_DngCropArea dngCrop = dngCropArea(camera, crop, uint32_t(crop.rawWidth), uint32_t(crop.rawHeight));
  std::optional<twindle::CfaRect> dngCropRect;
  if (dngCrop.valid)
    dngCropRect =
        twindle::CfaRect{dngCrop.sensorCropTop(), dngCrop.sensorCropLeft(), dngCrop.cropWidth, dngCrop.cropHeight};
  const twindle::CfaRect area = viewsMapArea(dngCropRect, crop.rawWidth, crop.rawHeight);
  if (disparityOut.wanted || confidenceOut.wanted || pictureOut.wanted) {
    report(ProgressMeasuringDisparity, srcName);
    if (stopped()) return;
    try {
      measureViewsDisparity(*heldFrame1, viewB, *w.rawLib, blacks2, white, subtractBlack, area, w.threadsForJob(), map);
    } catch (const std::exception& e) {
      // A frame too small to measure, or no memory: the views are still written,
      // the map's files are not, and settling the outputs names them.
      map.width = map.height = 0;
      qWarning() << "Could not measure the disparity of" << job.sourcePath << ":" << e.what();
      disparityOut.failed = true;
      reportFailure(ProgressCannotWrite, QFileInfo(disparityOut.name.path).fileName(),
                    QStringLiteral("the disparity could not be measured: %1").arg(writeFailureReason(e)));
    }
  }

  const QString nameA = QFileInfo(out1.name.path).fileName();
  report(ProgressWritingViews, out1.wanted ? nameA : QFileInfo(out2.name.path).fileName());
  if (stopped()) return;
  // View B: frame 1's levels on frame 2's black, frame 1's metadata.
  if (out2.wanted) {
    Frame b;
    b.path = out2.name.path;
    std::copy(blacks2, blacks2 + 4, b.blacks);
    b.white = viewB.whiteLevel;
    b.baselineExposure = baselineExposure;
    b.crop = crop;
    b.exif.Reset(exifFrame1->Clone());
    b.image = std::move(heldFrame1);
    b.exif->fImageDescription =
        "View B of a Dual Pixel raw file: frame 1 less frame 2, on frame 2's black level; white where frame 1 clips";
    const WriteResult result = writeFrame(b, out2);
    reportWrite(out2, b.path, result, b.writeFailure, ProgressDoneViewB);
  }
  if (stopped()) return;
  if (map.width > 0) writeMapFiles(map, area);
  if (stopped()) return;

  // View A: frame 2 exactly, with frame 2's metadata.
  if (out1.wanted) {
    Frame a;
    prepareFrame(a, out1.name.path, 0.0, true);
    a.exif.Reset(exifFrame2.Release());
    halveExposureIfAsked(*a.exif);
    a.exif->fImageDescription = "View A of a Dual Pixel raw file: frame 2, one photodiode of each pixel";
    const WriteResult result = writeFrame(a, out1);
    reportWrite(out1, a.path, result, a.writeFailure, ProgressDoneViews);
  }
  report(ProgressJobComplete, outName);
}

void TWD_ProcessingThread::Job::writeMapFiles(const twindle::DisparityMap& map, const twindle::CfaRect& area) {
  TWD_DisparityFileInfo info;
  info.sourceName = srcName.toUtf8().toStdString();
  info.cropLeft = area.left;
  info.cropTop = area.top;
  info.maxDisparity = twindle::DisparitySettings().maxDisparity;
  info.fNumber = exifFrame1->fFNumber.As_real64();
  info.focalLength = exifFrame1->fFocalLength.As_real64();
  writeMapFile(disparityOut,
               [&](const std::string& path, std::string* error) { return writeDisparityTiff(path, map, info, error); });
  writeMapFile(confidenceOut, [&](const std::string& path, std::string* error) {
    return writeConfidenceTiff(path, map, info, error);
  });
  writeMapFile(pictureOut, [&](const std::string& path, std::string* error) {
    return writeDisparityPicture(path, map, info.sourceName, error);
  });
}

void TWD_ProcessingThread::Job::writeMapFile(Output& output,
                                             const std::function<bool(const std::string&, std::string*)>& writer) {
  if (!output.wanted || stopped()) return;
  std::string path = QFile::encodeName(output.name.path).toStdString();
  const std::string temporary =
      dng_temporary_path(path, long(QCoreApplication::applicationPid()), QRandomGenerator::global()->generate());
  std::string writerFailure;
  QString failure;
  WriteResult result = WriteFailed;
  if (writer(temporary, &writerFailure)) {
    std::function<std::string()> nextName;
    if (job.options.existingFile == NumberExisting) {
      const QString folder = QFileInfo(output.name.path).path();
      nextName = [this, folder, &output] {
        return QFile::encodeName(w.claims->claimNextNumbered(folder, output.requestedName, job.sourcePath))
            .toStdString();
      };
    }
    try {
      dng_give_final_name(temporary, path, !output.name.replaces, nextName);
      result = Written;
    } catch (const dng_exception& e) {
      qWarning() << "Could not write" << output.name.path << ":" << e.what();
      if (e.ErrorCode() == dng_error_file_exists)
        result = NameTaken;
      else
        failure = writeFailureReason(e);
    }
    if (result != Written) std::remove(temporary.c_str());
  } else {
    failure = QString::fromLocal8Bit(writerFailure.c_str());
    qWarning() << "Could not write" << output.name.path << ":" << failure;
  }
  reportWrite(output, QFile::decodeName(path.c_str()), result, failure, ProgressWroteMapFile);
}

void TWD_ProcessingThread::Job::run() {
  report(ProgressStarted);
  if (claimOutputs() && openSource()) {
    switch (job.options.processingType) {
      case ExtractSecondFrame:
        extractSecondFrame();
        break;
      case ExtractBothFrames:
        extractBothFrames();
        break;
      case MergeBothFrames:
        mergeBothFrames();
        break;
      case ExportViews:
        exportViews();
        break;
    }
  }
  settleOutputs();
}

void TWD_ProcessingThread::Job::settleOutputs() {
  const auto all = outputs();
  const bool anyWritten = std::any_of(all.begin(), all.end(), [](const Output* output) { return output->written; });
  const QString reason = lastFailure;  // each report below is an error too
  for (Output* output : all) {
    if (!output->wanted || output->written) continue;
    w.claims->release(output->name.path);
    if (anyWritten && !output->skipped && !output->failed && !stopped()) {
      const QString missing = QFileInfo(output->name.path).fileName();
      report(ProgressOutputMissing, withReason(QStringLiteral("%1 not written").arg(missing), reason));
    }
  }
  // The last word on the file: why its outputs do not carry the pattern's names.
  if (job.nameVariant > 0) {
    QStringList renamed;
    for (const Output* output : all)
      if (output->written) renamed << QFileInfo(output->name.path).fileName();
    if (!renamed.isEmpty())
      report(ProgressNameTakenInBatch,
             QStringLiteral("%1: %2 taken by %3")
                 .arg(renamed.join(QStringLiteral(", ")),
                      renamed.size() == 1 ? QStringLiteral("name") : QStringLiteral("names"), job.nameTakenBy));
  }
}

bool TWD_ProcessingThread::Job::openSource() {
  if (stopped()) return false;
  if (!w.openSourceFile(job.sourcePath) || w.openFrame(0) != 0 || !hasUsableSize() || !readExif()) {
    reportDecodeFailure();
    return false;
  }
  gatherFileData();
  white = w.rawLib->canonSpecularWhite;
  normalWhite = w.rawLib->canonNormalWhite;
  if (white <= 4095) {
    w.failure = twindle::Status::failed("the maker note gives no usable white level");
    reportDecodeFailure();
    return false;
  }
  w.host->SetThreadCount(uint32(w.threadsForJob()));
  return true;
}

bool TWD_ProcessingThread::Job::decodeFirstFrame() {
  report(ProgressDecodingFrame1, srcName);
  if (stopped()) return false;
  if (!w.unpackFrame() || !hasUsableSize()) {
    if (!stopped()) reportDecodeFailure();
    return false;
  }
  report(ProgressDecodedFrame1, srcName);
  frameBlacks(*w.rawLib, blacks);
  // Only the overexposure test and the "Data max" white level read the histogram.
  if (job.options.skipNotOverexposed || job.options.whiteLevel == DataMaxWhite) buildHistogram(*w.rawLib, w.histogram);
  return true;
}

bool TWD_ProcessingThread::Job::skippedAsNotOverexposed() {
  if (!job.options.skipNotOverexposed || isOverexposed(w.histogram, white)) return false;
  const bool bothFrames = job.options.processingType == ExtractBothFrames;
  if (bothFrames && out1.wanted) report(ProgressFrame1NotOverexposed, srcName);
  if (!bothFrames || out2.wanted) report(ProgressFrame2NotOverexposed, srcName);
  return true;
}

void TWD_ProcessingThread::Job::halveExposureIfAsked(dng_exif& exif) const {
  const double exposure = exif.fExposureTime.As_real64();
  if (job.options.halveFrame2Exposure && exposure > 0.0) exif.SetExposureTime(exposure * 0.5, true);
}

void TWD_ProcessingThread::Job::extractSecondFrame() {
  // Frame 1 is decoded only to test it for overexposure.
  if (job.options.skipNotOverexposed && (!decodeFirstFrame() || skippedAsNotOverexposed())) return;
  OverlappedWrite noFirstFrame;
  writeSecondFrame(noFirstFrame);
}

void TWD_ProcessingThread::Job::extractBothFrames() {
  OverlappedWrite frame1;
  if (out1.wanted || job.options.skipNotOverexposed) {
    if (!decodeFirstFrame() || skippedAsNotOverexposed()) return;
    if (out1.wanted && !writeFirstFrame(frame1)) return;
  }
  // Frame 2's DNG is there already: frame 1's was all there was to write.
  if (!out2.wanted) return report(ProgressJobComplete, outName);
  writeSecondFrame(frame1);
}

bool TWD_ProcessingThread::Job::writeFirstFrame(OverlappedWrite& frame1) {
  Frame& frame = frame1.frame;
  prepareFrame(frame, out1.name.path, baselineExposure, false);
  frame.exif.Reset(exifFrame1.Release());
  report(ProgressWritingFrame1, QFileInfo(out1.name.path).fileName());
  if (stopped()) return false;
  if (w.threadsForJob() > 1 && out2.wanted) {
    try {
      frame1.result = std::async(std::launch::async, [this, &frame] { return writeFrame(frame, out1); });
      // Frame 2 decodes in the other raw-library object while this one's buffer is written.
      w.holdFrame();
    } catch (const std::system_error&) {
      // No thread to be had: written here, before frame 2.
    }
  }
  if (!frame1.result.valid()) {
    const WriteResult result = writeFrame(frame, out1);
    reportWrite(out1, frame.path, result, frame.writeFailure, ProgressDoneFrame1);
  }
  return true;
}

void TWD_ProcessingThread::Job::writeSecondFrame(OverlappedWrite& frame1) {
  const bool overlapped = frame1.result.valid();
  if (!overlapped) report(ProgressDecodingFrame2, srcName);
  const bool decoded = !stopped() && decodeFrame(1);
  if (overlapped) {
    const WriteResult result = frame1.result.get();
    reportWrite(out1, frame1.frame.path, result, frame1.frame.writeFailure, ProgressDoneFrame1);
    report(ProgressDecodingFrame2, srcName);
  }
  if (!decoded) {
    if (!stopped()) reportDecodeFailure();
    return;
  }
  report(ProgressDecodedFrame2, srcName);

  outName = QFileInfo(out2.name.path).fileName();
  Frame frame2;
  prepareFrame(frame2, out2.name.path, 0.0, true);
  frame2.exif.Reset(exifFrame2.Release());
  halveExposureIfAsked(*frame2.exif);
  report(ProgressWritingFrame2, QFileInfo(out2.name.path).fileName());
  if (stopped()) return;
  reportWrite(out2, frame2.path, writeFrame(frame2, out2), frame2.writeFailure, ProgressDoneFrame2);
  report(ProgressJobComplete, outName);
}

void TWD_ProcessingThread::runOnce(CR2_job_item job) {
  if (ownClaims) ownClaims->clear();
  if (!abandoned.load()) {
    Job conversion(*this, job);
    conversion.run();
    if (conversion.cutShort()) report(ProgressAbandoned, job.id);
  }
  emit processingFinished(index);
}
