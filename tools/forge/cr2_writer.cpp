/*
 * Assembles a complete CR2 file in memory, plus its truth files if asked. buildCr2 derives the
 * shot, checks the slices and JPEG geometry, and synthesises the frames. It then encodes the raw
 * frames in parallel, or one flat reduced-size frame, and renders a JPEG preview, a thumbnail and
 * a 16-bit RGB image from the first frame. Finally it lays out IFD0..IFD2 and one IFD per raw
 * frame with their blobs through TiffWriter, and patches the CR2 header. The recorded placements
 * feed truthJson. writeCr2 writes the truth files before the CR2 file.
 */
#include "cr2_writer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <thread>

#include "byte_append.h"
#include "canon_maker_note.h"
#include "canon_tiff_blocks.h"
#include "cr2_cameras.h"
#include "dng/tiff_writer.h"
#include "file_output.h"
#include "jpeg_preview.h"
#include "json_writer.h"
#include "preview_rendering.h"
#include "truth_writer.h"

namespace forge {

namespace {

// Sixteen header bytes: the 8-byte TIFF header, then "CR", version 2.0 and the raw IFD's offset,
// which are patched in after layout.
constexpr int kCr2HeaderSize = 16;
constexpr int kThumbnailWidth = 160;
constexpr int kThumbnailHeight = 120;
// The raw frames' IFDs start at index 3, after the preview, thumbnail and RGB image IFDs.
constexpr int kRawIfdIndex = 3;

// Full-size bodies keep a 592-pixel-wide RGB image for a 6744-wide picture.
constexpr double kRgbImageScale = 592.0 / 6744.0;

// An unknown camera name still goes into the model string but gets the fallback body's geometry
// and model number 0. A width or height of 0 means the body's own size. adjustShot runs last, so
// it can override any field set before it.
ForgeShot makeShot(const Cr2ForgeOptions& options) {
  const Cr2Camera* known = findCr2Camera(options.camera);
  const Cr2Camera camera = known ? *known : unknownCr2Camera();
  const int width = options.width == 0 ? camera.geometry.rawWidth : options.width;
  const int height = options.height == 0 ? camera.geometry.rawHeight : options.height;
  ForgeShot shot = makeDefaultShot(options.make, options.make + " " + options.camera, camera.canonModelId,
                                   camera.geometry, width, height);
  shot.orientation = options.orientation;
  shot.cameraInfoOrientation = cameraInfoOrientationFor(options.orientation);
  if (options.software) shot.software = *options.software;
  if (options.adjustShot) options.adjustShot(shot);
  return shot;
}

// With 4 components, a 6880 x 4544 frame stays one row per line and gives a 1720 x 4544 JPEG. A
// 6880 x 1600 frame exceeds 4 * 1600 = 6400, so two rows per line give 13760 / 4 = 3440 columns
// and 800 lines.
twindle::LosslessJpegParams jpegGeometry(const Cr2ForgeOptions& options, const ForgeShot& shot) {
  if (options.components != 2 && options.components != 4)
    throw std::invalid_argument("CR2 frames are coded with 2 or 4 components");
  // A JPEG line normally carries one sensor row's worth of samples. Readers take
  // a JPEG more than four times wider than high as holding two sensor rows per
  // line, so very wide frames are coded that way.
  const bool twoRowsPerLine = shot.rawWidth > 4 * shot.rawHeight;
  const int lineSamples = twoRowsPerLine ? 2 * shot.rawWidth : shot.rawWidth;
  if (lineSamples % options.components != 0)
    throw std::invalid_argument("raw width must be a multiple of the component count");
  twindle::LosslessJpegParams jpeg;
  jpeg.components = options.components;
  jpeg.width = lineSamples / options.components;
  jpeg.height = twoRowsPerLine ? shot.rawHeight / 2 : shot.rawHeight;
  jpeg.precision = 14;
  jpeg.predictor = options.predictor;
  // The restart interval counts MCUs, so it is the line count times the JPEG width. At width 1720,
  // 38 lines give 65360 and are accepted, while 39 give 67080 and are refused.
  if (options.restartLines < 0 || static_cast<long long>(options.restartLines) * jpeg.width > 65535)
    throw std::invalid_argument("restart interval (lines x JPEG width) must fit 16 bits");
  jpeg.restartInterval = options.restartLines * jpeg.width;
  return jpeg;
}

// The aspect crop in raw coordinates, clipped to the visible area.
ForgeRect recordedPicture(const ForgeShot& shot) {
  // The crop offsets count from the sensor area's corner, and right and bottom are the last
  // included column and row, clipped to the area. A crop narrower or shorter than 2 falls back to
  // the whole visible area.
  const ForgeRect& area = shot.sensorArea;
  ForgeRect crop;
  crop.left = area.left + static_cast<int>(shot.cropLeft);
  crop.top = area.top + static_cast<int>(shot.cropTop);
  crop.right =
      static_cast<int>(std::min<long long>(area.right, static_cast<long long>(crop.left) + shot.cropWidth - 1));
  crop.bottom =
      static_cast<int>(std::min<long long>(area.bottom, static_cast<long long>(crop.top) + shot.cropHeight - 1));
  if (crop.width() < 2 || crop.height() < 2) return area;
  return crop;
}

// Two little-endian bytes per sample, matching the file's "II" byte order.
std::vector<uint8_t> rgbImageBytes(const RgbImage& image) {
  std::vector<uint8_t> bytes;
  bytes.reserve(image.samples.size() * 2);
  for (uint16_t s : image.samples) appendLe16(bytes, s);
  return bytes;
}

// Offset and size are widened to uint64_t for the JSON writer.
void writePlacement(JsonWriter& json, const Cr2ImagePlacement& p) {
  json.beginObject();
  json.key("width").value(p.width);
  json.key("height").value(p.height);
  json.key("offset").value(uint64_t{p.offset});
  json.key("size").value(uint64_t{p.size});
  json.endObject();
}

// Only '/' is treated as a separator. The frame files are listed by name alone, since they sit
// beside the CR2 file.
std::string fileName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string truthJson(const Cr2ForgeResult& r, const std::string& path) {
  JsonWriter json;
  json.beginObject();
  json.key("format").value("CR2");
  writeShotFields(json, r.shot);
  // True only when the maker is exactly "Canon", the same test buildCr2 uses to embed the maker
  // note.
  json.key("makerNote").value(r.shot.make == "Canon");
  json.key("frameCount").value(static_cast<int>(r.frames.size()));
  json.key("frameFiles").beginArray();
  for (size_t i = 0; i < r.frames.size(); ++i) json.value(fileName(truthFramePath(path, static_cast<int>(i) + 1)));
  json.endArray();

  json.key("cr2").beginObject();
  json.key("slices").array(std::vector<int>{r.slices.count, r.slices.width, r.slices.lastWidth});
  json.key("jpegWidth").value(r.jpeg.width);
  json.key("jpegHeight").value(r.jpeg.height);
  json.key("components").value(r.jpeg.components);
  json.key("precision").value(r.jpeg.precision);
  json.key("predictor").value(r.jpeg.predictor);
  json.key("restartInterval").value(r.jpeg.restartInterval);
  json.key("shiftedColumns").value(r.shot.rawWidth == kShiftedColumnsWidth);
  json.key("rawIfds").beginArray();
  // One raw IFD index per raw frame, counting up from 3, as the chain is built.
  for (size_t i = 0; i < r.rawFrames.size(); ++i) json.value(kRawIfdIndex + static_cast<int>(i));
  json.endArray();
  json.key("rawFrames").beginArray();
  for (const Cr2ImagePlacement& p : r.rawFrames) writePlacement(json, p);
  json.endArray();
  json.endObject();

  json.key("preview");
  writePlacement(json, r.preview);
  json.key("thumbnail");
  writePlacement(json, r.thumbnail);
  json.key("rgbImage");
  writePlacement(json, r.rgbImage);

  writeFrameTruthFields(json, r.shot, r.frames, r.highlight);
  if (r.parallax) writeParallaxTruthFields(json, *r.parallax);
  json.endObject();
  return json.str();
}

}  // namespace

Cr2ForgeResult buildCr2(const Cr2ForgeOptions& options, std::vector<uint8_t>& bytes) {
  Cr2ForgeResult result;
  result.shot = makeShot(options);
  const ForgeShot& shot = result.shot;

  // The slices are checked before any frame is synthesised or encoded.
  result.slices = options.slices ? *options.slices : defaultSlices(shot.rawWidth);
  const std::string sliceError = sliceProblem(result.slices, shot.rawWidth);
  if (!sliceError.empty()) throw std::invalid_argument(sliceError);
  result.jpeg = jpegGeometry(options, shot);

  // The same synthesis options drive the frames, the highlight disk and the parallax truth, so
  // they describe one scene.
  const FrameSynthOptions synth = frameSynthOptionsFor(shot, options.frames, options.seed, options.scene);
  result.frames = synthesizeFrames(synth);
  result.highlight = highlightDiskFor(synth);
  if (options.scene == FrameScene::Parallax) result.parallax.emplace(synth);

  // Both raw frames are coded at once, one per core.
  const bool reduced = options.reducedSize != Cr2ReducedSize::None;
  // In the reduced-size case this starts empty and gets one stream pushed below. `failures` is
  // sized before that push, so it stays empty there, and an error from encodeReducedSizeFrame
  // propagates directly.
  std::vector<std::vector<uint8_t>> rawStreams(reduced ? 0 : result.frames.size());
  std::vector<std::exception_ptr> failures(rawStreams.size());
  if (reduced) {
    // The reduced frame is half the raw size each way: 6880 x 4544 gives 3440 x 2272 luma samples.
    rawStreams.push_back(encodeReducedSizeFrame(options.reducedSize, shot.rawWidth / 2, shot.rawHeight / 2));
  } else {
    std::vector<std::thread> workers;
    for (size_t i = 0; i < result.frames.size(); ++i) {
      // Each worker writes only its own slots of rawStreams and failures, so no lock is needed.
      // Exceptions are captured because one escaping a thread's function calls std::terminate.
      workers.emplace_back([&, i] {
        try {
          rawStreams[i] =
              twindle::encodeLosslessJpeg(result.jpeg, sliceOrderedSamples(result.frames[i], result.slices));
        } catch (...) {
          failures[i] = std::current_exception();
        }
      });
    }
    // All workers are joined before any failure is rethrown. The lowest-numbered failed frame's
    // exception wins.
    for (std::thread& worker : workers) worker.join();
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }

  // The preview, thumbnail and RGB image are all rendered from frame 0. This holds in the
  // reduced-size case too, because the frames are cleared only later.
  const ForgeFrame& first = result.frames[0];
  const PreviewLevels levels = previewLevelsFor(shot);
  const ForgeRect crop = recordedPicture(shot);
  result.preview.width = crop.width();
  result.preview.height = crop.height();
  const std::vector<uint8_t> preview =
      encodeJpeg(renderPreview(first, crop, levels, result.preview.width, result.preview.height));
  result.thumbnail.width = kThumbnailWidth;
  result.thumbnail.height = kThumbnailHeight;
  const std::vector<uint8_t> thumbnail =
      encodeJpeg(renderPreview(first, crop, levels, kThumbnailWidth, kThumbnailHeight));
  // The RGB image scales the sensor area by 592/6744 and keeps its aspect, with at least 8 pixels
  // each way. An area 6744 wide and 4500 high gives 592 x 395.
  result.rgbImage.width = std::max(8, static_cast<int>(std::lround(shot.sensorArea.width() * kRgbImageScale)));
  result.rgbImage.height =
      std::max(8, static_cast<int>(
                      std::lround(double(result.rgbImage.width) * shot.sensorArea.height() / shot.sensorArea.width())));
  const std::vector<uint8_t> rgb =
      rgbImageBytes(renderPreview(first, shot.sensorArea, levels, result.rgbImage.width, result.rgbImage.height));

  // Blobs: 0 preview, 1 thumbnail, 2 RGB image, 3.. raw frames.
  twindle::TiffIfd ifd0 = makePrimaryIfd(shot);
  // IFD0 describes the JPEG preview as one strip with compression 6. Its strip offset names blob
  // 0, which TiffWriter resolves to a file offset.
  ifd0.setShort(tiff_tag::kImageWidth, static_cast<uint16_t>(result.preview.width));
  ifd0.setShort(tiff_tag::kImageHeight, static_cast<uint16_t>(result.preview.height));
  ifd0.setShorts(tiff_tag::kBitsPerSample, {8, 8, 8});
  ifd0.setShort(tiff_tag::kCompression, 6);
  ifd0.setBlobOffset(tiff_tag::kStripOffsets, 0);
  ifd0.setLong(tiff_tag::kStripByteCounts, static_cast<uint32_t>(preview.size()));
  twindle::TiffIfd exif = makeExifIfd(shot);
  // The maker note is embedded only for the maker "Canon"; other makers get a plain EXIF IFD.
  if (shot.make == "Canon") exif.setEmbeddedIfd(tiff_tag::kMakerNote, makeCanonMakerNote(shot));
  ifd0.setSubIfd(tiff_tag::kExifIfd, std::move(exif));
  ifd0.setSubIfd(tiff_tag::kGpsIfd, makeGpsIfd(shot));

  twindle::TiffIfd ifd1;
  ifd1.setShort(tiff_tag::kCompression, 6);
  // The thumbnail is located through JPEGInterchangeFormat pointing at blob 1, not through strips.
  ifd1.setBlobOffset(tiff_tag::kJpegInterchangeFormat, 1);
  ifd1.setLong(tiff_tag::kJpegInterchangeFormatLength, static_cast<uint32_t>(thumbnail.size()));

  twindle::TiffIfd ifd2;
  ifd2.setShort(tiff_tag::kImageWidth, static_cast<uint16_t>(result.rgbImage.width));
  ifd2.setShort(tiff_tag::kImageHeight, static_cast<uint16_t>(result.rgbImage.height));
  ifd2.setShorts(tiff_tag::kBitsPerSample, {16, 16, 16});
  ifd2.setShort(tiff_tag::kCompression, 1);
  ifd2.setShort(tiff_tag::kPhotometric, 2);
  // Uncompressed chunky 16-bit RGB in a single strip that holds every row.
  ifd2.setBlobOffset(tiff_tag::kStripOffsets, 2);
  ifd2.setShort(tiff_tag::kSamplesPerPixel, 3);
  ifd2.setShort(tiff_tag::kRowsPerStrip, static_cast<uint16_t>(result.rgbImage.height));
  ifd2.setLong(tiff_tag::kStripByteCounts, static_cast<uint32_t>(rgb.size()));
  ifd2.setShort(tiff_tag::kPlanarConfiguration, 1);

  std::vector<twindle::TiffIfd> chain{std::move(ifd0), std::move(ifd1), std::move(ifd2)};
  // These spans point into the local vectors, which all stay alive until the write below.
  std::vector<twindle::ByteSpan> blobs{
      {preview.data(), preview.size()}, {thumbnail.data(), thumbnail.size()}, {rgb.data(), rgb.size()}};
  for (size_t i = 0; i < rawStreams.size(); ++i) {
    twindle::TiffIfd raw;
    raw.setShort(tiff_tag::kCompression, 6);
    // Taken before the push, blobs.size() is 3 + i, so raw IFD i names its own stream.
    raw.setBlobOffset(tiff_tag::kStripOffsets, blobs.size());
    raw.setLong(tiff_tag::kStripByteCounts, static_cast<uint32_t>(rawStreams[i].size()));
    raw.setShorts(tiff_tag::kCr2Slices,
                  {static_cast<uint16_t>(result.slices.count), static_cast<uint16_t>(result.slices.width),
                   static_cast<uint16_t>(result.slices.lastWidth)});
    chain.push_back(std::move(raw));
    blobs.push_back({rawStreams[i].data(), rawStreams[i].size()});
  }

  // The writer leaves 16 header bytes. Bytes 8..15 are then overwritten with "CR", major version
  // 2, minor version 0 and the offset of IFD 3, the first raw IFD.
  twindle::TiffLayout layout = twindle::TiffWriter(kCr2HeaderSize).write(chain, blobs);
  bytes = std::move(layout.bytes);
  bytes[8] = 'C';
  bytes[9] = 'R';
  bytes[10] = 2;
  bytes[11] = 0;
  twindle::storeLe32(&bytes[12], layout.ifdOffsets[kRawIfdIndex]);

  result.preview.offset = layout.blobOffsets[0];
  result.preview.size = static_cast<uint32_t>(preview.size());
  result.thumbnail.offset = layout.blobOffsets[1];
  result.thumbnail.size = static_cast<uint32_t>(thumbnail.size());
  result.rgbImage.offset = layout.blobOffsets[2];
  result.rgbImage.size = static_cast<uint32_t>(rgb.size());
  for (size_t i = 0; i < rawStreams.size(); ++i) {
    // Reduced-size frames are recorded at their half size.
    const int frameWidth = reduced ? shot.rawWidth / 2 : shot.rawWidth;
    const int frameHeight = reduced ? shot.rawHeight / 2 : shot.rawHeight;
    result.rawFrames.push_back(
        {frameWidth, frameHeight, layout.blobOffsets[3 + i], static_cast<uint32_t>(rawStreams[i].size())});
  }
  // A reduced-size frame carries no picture a decoder could be checked against.
  if (reduced) result.frames.clear();

  // The truth frames are made to match what a decoder yields: the last two samples stay 0.
  if (shot.rawWidth == kShiftedColumnsWidth) {
    // The shifted layout never delivers the frame's last two samples.
    for (ForgeFrame& frame : result.frames) {
      frame.samples[frame.samples.size() - 1] = 0;
      frame.samples[frame.samples.size() - 2] = 0;
    }
  }
  return result;
}

Cr2ForgeResult writeCr2(const Cr2ForgeOptions& options, const std::string& path) {
  // Checked before any work is done. The truth files are then written before the CR2 file.
  if (options.reducedSize != Cr2ReducedSize::None && options.writeTruth)
    throw std::invalid_argument("a reduced-size frame has no truth files; add --no-truth");
  std::vector<uint8_t> bytes;
  Cr2ForgeResult result = buildCr2(options, bytes);
  if (options.writeTruth) writeTruthFiles(path, truthJson(result, path), result.frames);
  writeFileAtomically(path, bytes);
  return result;
}

}  // namespace forge
