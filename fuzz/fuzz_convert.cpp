// The whole road of one file, in memory: open and identify frame 1 with EXIF
// capture, the analysis decisions (camera record, decoder, capture date), the
// DNG's EXIF (the CR2 itself, or the CR3 EXIF and IFD0 blocks), the embedded
// preview (JPEG as stored, HEVC through the preview step), both frames with
// histogram, white level and black subtraction, and a DNG per frame written
// into a memory stream. The worker's minimum frame size is left out so that
// small inputs reach the DNG writer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <QDateTime>
#include <QString>

#include "assembly/camera_tables.h"
#include "assembly/dng_assembly.h"
#include "assembly/dng_previews.h"
#include "assembly/sensa_crop.h"
#include "convert/raw_levels.h"
#include "dng/dng_exception.h"
#include "dng/dng_memory_stream.h"
#include "dng/dng_simple_image.h"
#include "exif/exif_entry.h"
#include "exif/job_exif.h"
#include "exif/sensa_exif.h"
#include "heif_preview_jpeg.h"
#include "pipeline/cr2_work_items.h"

namespace {

// What a worker keeps from file to file.
struct Worker {
  Sensa_EXIF lib{0};
  dng_host host;
  canon_heif_decoder heif;
  HeifTransform transform;
  TWD_Histogram histogram{};
  Worker() {
    lib.maxRawMemoryMb = 256;
    host.SetThreadCount(1);
    heif.setMaxPixels(uint64_t{1} << 22);
  }
};

std::vector<uint8_t> preview(Worker& w) {
  Sensa& lib = w.lib;
  if (lib.unpack_thumb() != 0 || !lib.thumbData || !lib.thumbLength) return {};
  if (lib.thumbFormat == 1) return std::vector<uint8_t>(lib.thumbData, lib.thumbData + lib.thumbLength);
  if (lib.thumbFormat == 6) return heifPreviewToJpeg(w.heif, w.transform, lib.thumbData, lib.thumbLength);
  return {};
}

void analyse(Sensa_EXIF& lib) {
  const QString camera = QString("%1 %2").arg(QString::fromLatin1(lib.make), QString::fromLatin1(lib.model));
  lookup_camera(camera.toStdString());
  sensa_decoder_info_t decoder{};
  lib.get_decoder_info(&decoder);
  const auto entryText = [&lib](int tag) { return QString::fromStdString(exifEntryText(lib.exifTable, tag)); };
  QString date = entryText(0x9003);
  if (date.size() <= 9) date = entryText(0x9004);
  if (date.size() <= 9) date = entryText(0x0132);
  if (date.size() >= 10 && QDateTime::fromString(date, "yyyy:MM:dd hh:mm:ss").toSecsSinceEpoch() != 0)
    QDateTime::fromString(date, Qt::ISODate);
}

// Decodes the opened frame and writes it as a DNG into memory, with the
// options of a conversion that subtracts the black or not.
void writeFrame(Worker& w, const ConversionOptions& options, double baselineExposure, AutoPtr<dng_exif>& exif,
                const std::vector<uint8_t>& jpeg, const EXIF_Table_MN& makerNote) {
  Sensa& lib = w.lib;
  // A specular white at or below 4095 fails the file before any frame is decoded.
  const int specular = lib.canonSpecularWhite;
  if (specular <= 4095 || lib.unpack() != 0 || !lib.rawImage || !lib.rawWidth || !lib.rawHeight) return;
  int blacks[4];
  frameBlacks(lib, blacks);
  buildHistogram(lib, w.histogram);
  isOverexposed(w.histogram, specular);
  const bool subtract = options.subtractBlack;
  const int white =
      whiteLevel(options.whiteLevel, specular, lib.canonNormalWhite, w.histogram) - (subtract ? blacks[0] : 0);
  const QString camera = QString("%1 %2").arg(QString::fromLatin1(lib.make), QString::fromLatin1(lib.model));
  try {
    if (subtract) subtractBlackInPlace(lib, blacks);
    AutoPtr<dng_simple_image> image = decodedFrameImage(lib);
    dng_memory_stream stream(w.host.Allocator());
    TWD_DngFrame frame;
    frame.sourceName = "IMG_0001.CR2";
    frame.image = image.Get();
    if (!subtract) std::copy(blacks, blacks + 4, frame.blacks);
    frame.white = white;
    frame.orientation = cameraOrientation(&lib);
    frame.baselineExposure = baselineExposure;
    frame.crop = sensa_crop_t(lib);
    frame.cameraName = camera.toStdString();
    frame.camera = lookup_camera(frame.cameraName);
    frame.neutral = cameraNeutral(&lib, frame.cameraName);
    frame.calibration = cameraCalibration(&lib, frame.cameraName);
    dng_preview_list previews;
    appendPreviews(previews, jpeg, &w.host);
    frame.previews = &previews;
    frame.makerNote = {std::vector<uint8_t>(makerNote.makerNoteBytes.begin(), makerNote.makerNoteBytes.end()),
                       makerNote.makerNoteOffset, makerNote.makerNoteBigEndian};
    frame.exif.Reset(exif.Release());
    createDNG(frame, {options.compressed, options.embedProfile}, stream, w.host);
  } catch (const dng_exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Worker* w = new Worker;
  Sensa_EXIF& lib = w->lib;

  lib.frameIndex = 0;
  lib.recycle();
  if (lib.open_buffer(data, size) != 0) return 0;
  analyse(lib);
  AutoPtr<dng_exif> exif1 = readSourceExif(w->host, lib);
  AutoPtr<dng_exif> exif2(exif1->Clone());
  const double exposure = exif2->fExposureTime.As_real64();
  if (exposure > 0.0) exif2->SetExposureTime(exposure * 0.5, true);
  const std::string camera =
      QString("%1 %2").arg(QString::fromLatin1(lib.make), QString::fromLatin1(lib.model)).toStdString();
  const double baselineExposure = cameraBLE(&lib, camera);
  const std::vector<uint8_t> jpeg = preview(*w);
  const EXIF_Table_MN makerNote = lib;

  // Frame 1 as written, frame 2 with the black subtracted, compressed, the
  // profile embedded and the data-max white level.
  ConversionOptions frame1;
  frame1.compressed = false;
  frame1.embedProfile = false;
  writeFrame(*w, frame1, baselineExposure, exif1, jpeg, makerNote);
  ConversionOptions frame2;
  frame2.subtractBlack = true;
  frame2.whiteLevel = DataMaxWhite;
  lib.frameIndex = 1;
  lib.recycle();
  if (lib.open_buffer(data, size) == 0) writeFrame(*w, frame2, 0.0, exif2, jpeg, makerNote);
  lib.recycle();
  return 0;
}
