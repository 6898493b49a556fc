/*
 * Builds a synthetic CR3 raw file in memory and, through writeCr3, writes it to disk with optional
 * truth files. buildCr3 turns the options into a shot and a tile layout, synthesises one or two
 * frames, and CRX-encodes them on parallel threads. It then adds a reduced small raw, the previews
 * and a thumbnail, and lays out ftyp, moov, the XMP box, the preview box and a large-header mdat
 * in that order. Because moov records offsets that lie after it, it is built once to learn its
 * size and once more with the final offsets. The returned result records the byte placement of
 * every piece, and truthJson serialises it.
 */
#include "cr3_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <thread>

#include "canon_tiff_blocks.h"
#include "cr3_boxes.h"
#include "cr3_cameras.h"
#include "file_output.h"
#include "hdr_pq_preview.h"
#include "heif_preview_block.h"
#include "jpeg_preview.h"
#include "json_writer.h"
#include "preview_rendering.h"
#include "truth_writer.h"

namespace forge {

namespace {

constexpr int kThumbnailWidth = 160;
constexpr int kThumbnailHeight = 120;
constexpr int kPreviewWidth = 1620;
// Lower bound on each side of the small raw. It is also used by the automatic tile choice: two
// tiles across only when half the width is at least 4 * 44 = 176.
constexpr int kMinCrxSize = 44;
// Compact (header version 0x200) files carry the newer compressor version.
constexpr const char* kCompactCompressorVersion = "CanonCR3_002/00.10.00/00.00.00";

// Rounds a non-negative value down to even, for example 7 becomes 6. Raw mosaics and 4:2:2
// pictures need even sizes.
int evenFloor(int v) {
  return v - v % 2;
}

// Throws std::invalid_argument, listing the known names, when the camera lookup fails. A width or
// height of 0 falls back to the camera's raw size.
ForgeShot makeShot(const Cr3ForgeOptions& options) {
  const Cr3Camera* camera = findCr3Camera(options.camera);
  if (!camera)
    throw std::invalid_argument("unknown CR3 camera \"" + options.camera + "\" (known: " + cr3CameraNames() + ")");
  const int width = options.width == 0 ? camera->geometry.rawWidth : options.width;
  const int height = options.height == 0 ? camera->geometry.rawHeight : options.height;
  ForgeShot shot =
      makeDefaultShot("Canon", "Canon " + options.camera, camera->canonModelId, camera->geometry, width, height);
  shot.colorDataVersion = camera->colorDataVersion;
  shot.colorDataSubVersion = camera->colorDataSubVersion;
  // R-series bodies record about 512 of black and clip near the top of 14 bits.
  shot.blacks = {511, 512, 513, 512};
  shot.normalWhite = 15100;
  shot.specularWhite = 16300;
  shot.lensModel = "RF24-70mm F2.8 L IS USM";
  shot.firmware = "Firmware Version 1.8.1";
  shot.software = "1.8.1";
  // The hook runs last, so it can override any default set above, including blacks and whites.
  if (options.adjustShot) options.adjustShot(shot);
  return shot;
}

// Tile sizes are derived from the requested counts and then checked in two ways: by
// crxCheckOptions, and by recounting the tiles the rounded size actually yields.
CrxEncodeOptions codingFor(const Cr3ForgeOptions& options, int width, int height) {
  if (options.tilesAcross < 0 || options.tilesDown < 1) throw std::invalid_argument("tile counts must be positive");
  // tilesAcross 0 means automatic, while tilesDown must be at least 1.
  const int across = options.tilesAcross == 0 ? (width / 2 >= 4 * kMinCrxSize ? 2 : 1) : options.tilesAcross;
  CrxEncodeOptions coding;
  // Tile sizes in raw pixels: the plane size shared out and rounded up, so
  // that the last tile takes the remainder.
  coding.tileWidth = 2 * ((width / 2 + across - 1) / across);
  coding.tileHeight = 2 * ((height / 2 + options.tilesDown - 1) / options.tilesDown);
  coding.levels = options.levels;
  coding.qstep = options.qstep;
  coding.headerVersion = options.headerVersion;
  const std::string problem = crxCheckOptions(width, height, coding);
  if (!problem.empty()) throw std::invalid_argument("CRX coding: " + problem);
  // Rounding up can yield fewer tiles than were asked for. For example, a plane 9 wide with 4
  // across gives tiles 3 wide, which is only 3 tiles, so the call throws.
  const int gotAcross = (width / 2 + coding.tileWidth / 2 - 1) / (coding.tileWidth / 2);
  const int gotDown = (height / 2 + coding.tileHeight / 2 - 1) / (coding.tileHeight / 2);
  if (gotAcross != across || gotDown != options.tilesDown)
    throw std::invalid_argument("the frame cannot be split into that many tiles");
  return coding;
}

// A reduced mosaic of the frame: whole 2 x 2 cells picked at even spacing.
ForgeFrame reducedMosaic(const ForgeFrame& frame, int width, int height) {
  ForgeFrame small;
  small.width = width;
  small.height = height;
  small.samples.resize(static_cast<size_t>(width) * height);
  for (int r = 0; r < height; ++r) {
    const int srcRow = 2 * static_cast<int>(int64_t(r / 2) * (frame.height / 2) / (height / 2)) + (r & 1);
    for (int c = 0; c < width; ++c) {
      const int srcCol = 2 * static_cast<int>(int64_t(c / 2) * (frame.width / 2) / (width / 2)) + (c & 1);
      small.samples[static_cast<size_t>(r) * width + c] = frame.at(srcRow, srcCol);
    }
  }
  return small;
}

// The left mask covers columns left of the active area from its top row down, and the top mask
// covers rows above it from its left column across. std::max keeps a zero margin from producing
// index -1.
Cr3ImageAreas areasOf(const ForgeRect& active, int width, int height) {
  Cr3ImageAreas a;
  a.image = {0, 0, width - 1, height - 1};
  a.leftMask = {0, active.top, std::max(0, active.left - 1), height - 1};
  a.topMask = {active.left, 0, width - 1, std::max(0, active.top - 1)};
  a.active = active;
  return a;
}

// The aspect crop in raw coordinates, clipped to the visible area.
ForgeRect recordedPicture(const ForgeShot& shot) {
  const ForgeRect& area = shot.sensorArea;
  ForgeRect crop;
  crop.left = area.left + static_cast<int>(shot.cropLeft);
  crop.top = area.top + static_cast<int>(shot.cropTop);
  crop.right = std::min(area.right, crop.left + static_cast<int>(shot.cropWidth) - 1);
  crop.bottom = std::min(area.bottom, crop.top + static_cast<int>(shot.cropHeight) - 1);
  if (crop.width() < 2 || crop.height() < 2) return area;
  return crop;
}

// Make and model are inserted verbatim into a fixed packet that also carries a rating of 0.
std::string xmpPacket(const ForgeShot& shot) {
  return "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
         "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
         " <rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
         "  <rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'"
         " xmlns:tiff='http://ns.adobe.com/tiff/1.0/'>\n"
         "   <xmp:Rating>0</xmp:Rating>\n"
         "   <tiff:Make>" +
         shot.make +
         "</tiff:Make>\n"
         "   <tiff:Model>" +
         shot.model +
         "</tiff:Model>\n"
         "  </rdf:Description>\n"
         " </rdf:RDF>\n"
         "</x:xmpmeta>\n"
         "<?xpacket end='w'?>";
}

// A maker-note block of timed-metadata record 9: the model number alone.
std::vector<uint8_t> smallMakerNoteBlock(const ForgeShot& shot) {
  twindle::TiffIfd ifd;
  ifd.setLong(0x0010, shot.canonModelId);
  return makeTiffBlock(ifd);
}

// Only '/' is treated as a separator. A path without one is returned whole.
std::string fileName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Width and height are emitted only when width is non-zero, so the XMP, mdat and timed-metadata
// placements carry just an offset and a size.
void writePlacement(JsonWriter& json, const Cr3Placement& p) {
  json.beginObject();
  json.key("offset").value(p.offset);
  json.key("size").value(p.size);
  if (p.width) {
    json.key("width").value(p.width);
    json.key("height").value(p.height);
  }
  json.endObject();
}

// The layout reads "single" whenever fewer than two frames exist, whatever the layout option says.
// codingType and planeCount are written as fixed values.
std::string truthJson(const Cr3ForgeResult& r, const Cr3ForgeOptions& options, const std::string& path) {
  JsonWriter json;
  json.beginObject();
  json.key("format").value("CR3");
  writeShotFields(json, r.shot);
  json.key("makerNote").value(true);
  json.key("frameCount").value(static_cast<int>(r.frames.size()));
  json.key("frameFiles").beginArray();
  // Frame files are named by truthFramePath with 1-based indices and reduced to bare file names.
  for (size_t i = 0; i < r.frames.size(); ++i) json.value(fileName(truthFramePath(path, static_cast<int>(i) + 1)));
  json.endArray();

  json.key("cr3").beginObject();
  json.key("layout").value(r.frames.size() < 2                       ? "single"
                           : options.layout == Cr3FrameLayout::Traks ? "traks"
                                                                     : "samples");
  json.key("trakCount").value(r.trakCount);
  json.key("compressorVersion").value(r.compressorVersion);
  json.key("coding").beginObject();
  json.key("headerVersion").value(r.coding.headerVersion);
  json.key("codingType").value(0);
  json.key("bitsPerSample").value(r.coding.bitsPerSample);
  json.key("planeCount").value(4);
  json.key("cfaCode").value(r.coding.cfaCode);
  json.key("waveletLevels").value(r.coding.levels);
  json.key("qstep").value(r.coding.qstep);
  json.key("highBandQpValue").value(r.highBandQp);
  json.key("highBandStep").value(uint64_t{r.highBandStep});
  json.key("tileWidth").value(r.coding.tileWidth);
  json.key("tileHeight").value(r.coding.tileHeight);
  json.key("tilesAcross").value(r.tilesAcross);
  json.key("tilesDown").value(r.tilesDown);
  json.key("frameHeaderSize").value(uint64_t{r.frameHeaderSize});
  json.key("exact").value(r.exact);
  json.endObject();
  json.key("rawFrames").beginArray();
  for (const Cr3Placement& p : r.rawFrames) writePlacement(json, p);
  json.endArray();
  json.key("smallRaw");
  writePlacement(json, r.smallRaw);
  json.key("jpeg");
  writePlacement(json, r.jpeg);
  json.key("timedMetadata");
  writePlacement(json, r.timedMetadata);
  json.key("xmp");
  writePlacement(json, r.xmp);
  json.key("mdat");
  writePlacement(json, r.mdat);
  json.endObject();

  json.key("preview");
  writePlacement(json, r.preview);
  json.key("previewCoding").value(r.previewCoding == Cr3PreviewCoding::Hevc ? "hevc" : "jpeg");
  json.key("thumbnail");
  writePlacement(json, r.thumbnail);
  writeFrameTruthFields(json, r.shot, r.frames, r.highlight);
  if (r.parallax) writeParallaxTruthFields(json, *r.parallax);
  json.endObject();
  return json.str();
}

}  // namespace

// Every check and encode runs before bytes is cleared, so a throw before the final layout leaves
// the caller's buffer untouched.
Cr3ForgeResult buildCr3(const Cr3ForgeOptions& options, std::vector<uint8_t>& bytes) {
  if (options.frames != 1 && options.frames != 2) throw std::invalid_argument("frames must be 1 or 2");
  Cr3ForgeResult result;
  result.shot = makeShot(options);
  const ForgeShot& shot = result.shot;
  // The coding uses the shot's raw size after adjustShot, not options.width directly.
  result.coding = codingFor(options, shot.rawWidth, shot.rawHeight);

  const FrameSynthOptions synth = frameSynthOptionsFor(shot, options.frames, options.seed, options.scene);
  const std::vector<ForgeFrame> source = synthesizeFrames(synth);
  result.highlight = highlightDiskFor(synth);
  if (options.scene == FrameScene::Parallax) result.parallax.emplace(synth);

  // Both raw frames are coded at once, one per core.
  std::vector<CrxEncodedFrame> coded(source.size());
  // An exception escaping a std::thread body would call std::terminate, so each worker stores its
  // own and the first stored one is rethrown after all workers have joined.
  std::vector<std::exception_ptr> failures(source.size());
  {
    std::vector<std::thread> workers;
    for (size_t i = 0; i < source.size(); ++i)
      workers.emplace_back([&, i] {
        try {
          coded[i] = encodeCrxFrame(source[i].samples.data(), source[i].width, source[i].height, result.coding);
        } catch (...) {
          failures[i] = std::current_exception();
        }
      });
    for (std::thread& worker : workers) worker.join();
  }
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
  // The result frames are the encoder's decoded output, which differs from the source whenever the
  // coding is not exact.
  for (size_t i = 0; i < coded.size(); ++i) {
    ForgeFrame frame;
    frame.width = shot.rawWidth;
    frame.height = shot.rawHeight;
    frame.samples = std::move(coded[i].decoded);
    result.frames.push_back(std::move(frame));
  }
  // Exactness, tile counts, header size and high-band values are all taken from frame 0.
  result.exact = coded[0].exact;
  result.previewCoding = options.previewCoding;
  result.tilesAcross = coded[0].tilesAcross;
  result.tilesDown = coded[0].tilesDown;
  result.frameHeaderSize = coded[0].frameHeaderSize;
  result.highBandQp = coded[0].highBandQp;
  result.highBandStep = coded[0].highBandStep;

  // The small raw frame: a quarter of the size, lossless, one tile.
  const int smallWidth = std::max(kMinCrxSize, evenFloor(shot.rawWidth / 4));
  const int smallHeight = std::max(kMinCrxSize, evenFloor(shot.rawHeight / 4));
  const ForgeFrame smallSource = reducedMosaic(source[0], smallWidth, smallHeight);
  CrxEncodeOptions smallCoding;
  smallCoding.headerVersion = options.headerVersion;
  const CrxEncodedFrame small = encodeCrxFrame(smallSource.samples.data(), smallWidth, smallHeight, smallCoding);
  // The active area's left and top edges are scaled by the same ratio and made even: left 100 of
  // 6000 columns at width 1500 gives 25, then 24. The right and bottom edges are the small frame's
  // last pixel.
  ForgeRect smallActive{evenFloor(shot.sensorArea.left * smallWidth / shot.rawWidth),
                        evenFloor(shot.sensorArea.top * smallHeight / shot.rawHeight), smallWidth - 1, smallHeight - 1};

  // Previews of the recorded picture.
  const ForgeFrame& first = source[0];
  const PreviewLevels levels = previewLevelsFor(shot);
  const ForgeRect crop = recordedPicture(shot);
  const bool hevc = options.previewCoding == Cr3PreviewCoding::Hevc;
  // HEVC tracks hold the picture's units; its decoder configuration goes into the sample entry.
  // 4:2:2 HEVC pictures have an even width.
  const int fullWidth = hevc ? evenFloor(crop.width()) : crop.width();
  const RgbImage fullRendering = renderPreview(first, crop, levels, fullWidth, crop.height());
  std::vector<uint8_t> fullHvcC;
  // With HEVC, the full-size picture is the preview block split into units, and its decoder
  // configuration lands in fullHvcC. With JPEG, fullHvcC stays empty.
  const std::vector<uint8_t> fullPicture =
      hevc ? heifBlockUnits(makeHdrPqPreviewBlock(fullRendering, 10, HevcChroma::Yuv422, options.hevcParameterSets),
                            fullHvcC)
           : encodeJpeg(fullRendering);
  // Width is capped at 1620 and made even. Height follows the crop's aspect, rounded, made even
  // and at least 2. Example: a crop of 8192 x 5464 gives 1620 and 1080.53, so the height is 1081,
  // then 1080.
  const int previewWidth = std::min(kPreviewWidth, evenFloor(crop.width()));
  const int previewHeight =
      std::max(2, evenFloor(static_cast<int>(std::lround(double(previewWidth) * crop.height() / crop.width()))));
  const RgbImage previewRendering = renderPreview(first, crop, levels, previewWidth, previewHeight);
  const std::vector<uint8_t> previewPicture =
      hevc ? makeHdrPqPreviewBlock(previewRendering, 10, HevcChroma::Yuv422, options.hevcParameterSets)
           : encodeJpeg(previewRendering);
  // The thumbnail is always JPEG and always 160 x 120, whatever the crop's aspect.
  const std::vector<uint8_t> thumbnailJpeg =
      encodeJpeg(renderPreview(first, crop, levels, kThumbnailWidth, kThumbnailHeight));

  // These two blocks go both into the timed-metadata sample and into cmt2 and cmt3 of the metadata
  // box.
  const std::vector<uint8_t> exifBlock = makeCmt2Block(shot);
  const std::vector<uint8_t> makerNoteBlock = makeCmt3Block(shot);
  const std::vector<uint8_t> ctmd = makeCr3CtmdSample(shot, exifBlock, makerNoteBlock, smallMakerNoteBlock(shot));

  // mdat: JPEG, small raw, main raw (both frames in the samples layout),
  // timed metadata, then the second frame's track data in the traks layout.
  const bool dual = source.size() == 2;
  // Part indexes by layout: single frame is picture, small, main, ctmd (ctmd 3). Samples layout is
  // picture, small, main, second, ctmd (ctmd 4). Traks layout is picture, small, main, ctmd,
  // second (ctmd 3, second 4).
  const bool fifthTrak = dual && options.layout == Cr3FrameLayout::Traks;
  std::vector<const std::vector<uint8_t>*> parts{&fullPicture, &small.sample, &coded[0].sample};
  if (dual && !fifthTrak) parts.push_back(&coded[1].sample);
  parts.push_back(&ctmd);
  if (fifthTrak) parts.push_back(&coded[1].sample);
  // Offsets are relative to the start of the mdat payload. at() adds the payload's file position
  // later.
  std::vector<uint64_t> partOffsets;
  uint64_t mdatPayload = 0;
  for (const auto* part : parts) {
    partOffsets.push_back(mdatPayload);
    mdatPayload += part->size();
  }
  const size_t ctmdPart = dual && !fifthTrak ? 4 : 3;
  const size_t secondFramePart = fifthTrak ? 4 : 3;

  // findCr3Camera already succeeded in makeShot, so the dereference has a camera.
  result.compressorVersion =
      options.headerVersion == 0x200 ? kCompactCompressorVersion : findCr3Camera(options.camera)->compressorVersion;
  const BmffBytes ftyp = makeCr3Ftyp();
  const BmffBytes xmpBox = makeCr3XmpBox(xmpPacket(shot));
  const BmffBytes previewBox = makeCr3PreviewBox(previewPicture, previewWidth, previewHeight);

  // The moov box's size does not depend on the offsets it records, so it is
  // built once to learn its size and again with the final offsets.
  size_t canonBoxSize = 0;
  // Offsets follow the file order ftyp, moov, XMP, preview, mdat. canonBoxSize is captured for
  // placing the thumbnail afterwards.
  auto buildMoov = [&](uint64_t moovSize) {
    const uint64_t xmpOffset = ftyp.size() + moovSize;
    const uint64_t previewOffset = xmpOffset + xmpBox.size();
    const uint64_t mdatOffset = previewOffset + previewBox.size();
    const uint64_t dataStart = mdatOffset + kBmffLargeHeaderSize;
    auto at = [&](size_t part) { return dataStart + partOffsets[part]; };

    Cr3CanonMetadata meta;
    meta.compressorVersion = result.compressorVersion;
    meta.ccdt = {
        {Cr3ImageType::Jpeg, 0, 1}, {Cr3ImageType::SmallRaw, 0, 2}, {Cr3ImageType::MainRaw, dual ? 1u : 0u, 3}};
    if (fifthTrak) meta.ccdt.push_back({Cr3ImageType::SecondFrame, 1, 5});
    // Entry 3 spans the whole mdat box, header included. The fifth-track entry points straight at
    // the second frame's sample.
    meta.ctbo = {{1, xmpOffset, xmpBox.size()},
                 {2, previewOffset, previewBox.size()},
                 {3, mdatOffset, kBmffLargeHeaderSize + mdatPayload},
                 {4, 0, 0}};
    if (fifthTrak) meta.ctbo.push_back({5, at(secondFramePart), coded[1].sample.size()});
    meta.cmt1 = makeCmt1Block(shot);
    meta.cmt2 = exifBlock;
    meta.cmt3 = makerNoteBlock;
    meta.cmt4 = makeCmt4Block(shot);
    meta.thumbnailJpeg = thumbnailJpeg;
    meta.thumbnailWidth = kThumbnailWidth;
    meta.thumbnailHeight = kThumbnailHeight;

    std::vector<BmffBytes> children{makeCr3CanonUuidBox(meta), makeCr3Mvhd(fifthTrak ? 6 : 5)};
    canonBoxSize = children[0].size();
    Cr3Track jpegTrack;
    // The picture track is track 1 in either coding. Only its kind and configuration change with
    // HEVC.
    jpegTrack.kind = hevc ? Cr3Track::Kind::Hevc : Cr3Track::Kind::Jpeg;
    jpegTrack.hvcC = fullHvcC;
    jpegTrack.trackId = 1;
    jpegTrack.width = fullWidth;
    jpegTrack.height = crop.height();
    jpegTrack.sampleSizes = {static_cast<uint32_t>(fullPicture.size())};
    jpegTrack.sampleOffsets = {at(0)};
    children.push_back(makeCr3Trak(jpegTrack));

    Cr3Track smallTrack;
    smallTrack.trackId = 2;
    smallTrack.width = smallWidth;
    smallTrack.height = smallHeight;
    smallTrack.cmp1 = small.cmp1;
    smallTrack.areas = areasOf(smallActive, smallWidth, smallHeight);
    smallTrack.sampleSizes = {static_cast<uint32_t>(small.sample.size())};
    smallTrack.sampleOffsets = {at(1)};
    children.push_back(makeCr3Trak(smallTrack));

    Cr3Track mainTrack;
    mainTrack.trackId = 3;
    mainTrack.width = shot.rawWidth;
    mainTrack.height = shot.rawHeight;
    mainTrack.cmp1 = coded[0].cmp1;
    mainTrack.areas = areasOf(shot.sensorArea, shot.rawWidth, shot.rawHeight);
    mainTrack.sampleSizes = {static_cast<uint32_t>(coded[0].sample.size())};
    mainTrack.sampleOffsets = {at(2)};
    // In the samples layout the second frame becomes the main track's second sample.
    if (dual && !fifthTrak) {
      mainTrack.sampleSizes.push_back(static_cast<uint32_t>(coded[1].sample.size()));
      mainTrack.sampleOffsets.push_back(at(3));
    }
    children.push_back(makeCr3Trak(mainTrack));

    Cr3Track metaTrack;
    metaTrack.kind = Cr3Track::Kind::TimedMetadata;
    metaTrack.trackId = 4;
    metaTrack.sampleSizes = {static_cast<uint32_t>(ctmd.size())};
    metaTrack.sampleOffsets = {at(ctmdPart)};
    children.push_back(makeCr3Trak(metaTrack));

    if (fifthTrak) {
      // Copying the main track keeps the size and areas identical; only the id, the coding
      // parameters and the sample differ.
      Cr3Track second = mainTrack;
      second.trackId = 5;
      second.cmp1 = coded[1].cmp1;
      second.sampleSizes = {static_cast<uint32_t>(coded[1].sample.size())};
      second.sampleOffsets = {at(secondFramePart)};
      children.push_back(makeCr3Trak(second));
    }
    return bmffContainer("moov", children);
  };
  // The draft's offsets are wrong, but its size is what the final build must match. The check
  // below throws std::logic_error if an offset's value ever changed the encoded size.
  const BmffBytes draft = buildMoov(0);
  const BmffBytes moov = buildMoov(draft.size());
  if (moov.size() != draft.size()) throw std::logic_error("CR3 moov size changed with its offsets");
  result.trakCount = fifthTrak ? 5 : 4;

  // These repeat the lambda's arithmetic with the final moov size, so the placements agree with
  // what moov records.
  const uint64_t xmpOffset = ftyp.size() + moov.size();
  const uint64_t previewOffset = xmpOffset + xmpBox.size();
  const uint64_t mdatOffset = previewOffset + previewBox.size();
  const uint64_t dataStart = mdatOffset + kBmffLargeHeaderSize;
  const BmffBytes mdatHeader = bmffLargeBoxHeader("mdat", mdatPayload);

  bytes.clear();
  bytes.reserve(static_cast<size_t>(dataStart + mdatPayload));
  for (const BmffBytes* b : {&ftyp, &moov, &xmpBox, &previewBox, &mdatHeader})
    bytes.insert(bytes.end(), b->begin(), b->end());
  for (const auto* part : parts) bytes.insert(bytes.end(), part->begin(), part->end());

  result.xmp = {xmpOffset, xmpBox.size(), 0, 0};
  // The picture sits at a fixed offset inside the preview box, not at the box start.
  result.preview = {previewOffset + kCr3PreviewJpegOffset, previewPicture.size(), previewWidth, previewHeight};
  result.mdat = {mdatOffset, kBmffLargeHeaderSize + mdatPayload, 0, 0};
  result.jpeg = {dataStart + partOffsets[0], fullPicture.size(), fullWidth, crop.height()};
  result.smallRaw = {dataStart + partOffsets[1], small.sample.size(), smallWidth, smallHeight};
  result.rawFrames.push_back({dataStart + partOffsets[2], coded[0].sample.size(), shot.rawWidth, shot.rawHeight});
  if (dual)
    result.rawFrames.push_back({dataStart + partOffsets[fifthTrak ? secondFramePart : 3], coded[1].sample.size(),
                                shot.rawWidth, shot.rawHeight});
  result.timedMetadata = {dataStart + partOffsets[ctmdPart], ctmd.size(), 0, 0};
  // THMB is the last child of the Canon box, moov's first child, and its
  // JPEG runs to the box's end.
  result.thumbnail = {ftyp.size() + 8 + canonBoxSize - thumbnailJpeg.size(), thumbnailJpeg.size(), kThumbnailWidth,
                      kThumbnailHeight};
  return result;
}

Cr3ForgeResult writeCr3(const Cr3ForgeOptions& options, const std::string& path) {
  std::vector<uint8_t> bytes;
  Cr3ForgeResult result = buildCr3(options, bytes);
  // Truth files are written before the CR3 itself, and only when writeTruth is set.
  if (options.writeTruth) writeTruthFiles(path, truthJson(result, options, path), result.frames);
  writeFileAtomically(path, bytes);
  return result;
}

}  // namespace forge
