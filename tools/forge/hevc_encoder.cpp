/*
 * Wraps x265 to code one HevcPlanes picture as an intra HEVC still, and sizes the planes for each
 * chroma format. encodeHevc checks the planes and configures a constant-quantiser, single-frame,
 * length-prefixed encode whose VUI carries the HevcColour codes. It then collects the header units
 * as parameter sets, and the encoded and flushed units as picture units. X265Session owns the x265
 * objects, so every exit path, throws included, releases them.
 */
#include "hevc_encoder.h"

#include <x265.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace forge {

int HevcPlanes::chromaWidth() const {
  if (chroma == HevcChroma::Mono) return 0;
  // Subsampled widths round up: width 255 gives 128 chroma columns.
  return chroma == HevcChroma::Yuv444 ? width : (width + 1) / 2;
}

int HevcPlanes::chromaHeight() const {
  if (chroma == HevcChroma::Mono) return 0;
  return chroma == HevcChroma::Yuv420 ? (height + 1) / 2 : height;
}

void HevcPlanes::allocate(std::array<uint16_t, 3> fill) {
  samples[0].assign(static_cast<size_t>(width) * height, fill[0]);
  // Monochrome gives 0 x 0, leaving both chroma planes empty.
  const size_t chromaSamples = static_cast<size_t>(chromaWidth()) * chromaHeight();
  samples[1].assign(chromaSamples, fill[1]);
  samples[2].assign(chromaSamples, fill[2]);
}

namespace {

int x265ColourSpace(HevcChroma chroma) {
  switch (chroma) {
    case HevcChroma::Mono:
      return X265_CSP_I400;
    case HevcChroma::Yuv420:
      return X265_CSP_I420;
    case HevcChroma::Yuv422:
      return X265_CSP_I422;
    case HevcChroma::Yuv444:
      return X265_CSP_I444;
  }
  return X265_CSP_I420;
}

// Keeps the x265 objects of one encode and frees them in the right order.
struct X265Session {
  const x265_api* api = nullptr;
  x265_param* param = nullptr;
  x265_encoder* encoder = nullptr;
  x265_picture* picture = nullptr;
  ~X265Session() {
    if (!api) return;
    // The encoder is closed before the picture and the parameters it was opened with are freed. A
    // null api means nothing was allocated.
    if (encoder) api->encoder_close(encoder);
    if (picture) api->picture_free(picture);
    if (param) api->param_free(param);
  }
};

constexpr uint32_t kFirstParameterSetType = 32, kLastParameterSetType = 34;  // VPS, SPS, PPS

// With AnnexB off, x265 prefixes every unit with its 4-byte big-endian length.
// x265 repeats the parameter sets before the first picture; `skipParameterSets`
// leaves them to the decoder configuration.
void collectUnits(const x265_nal* nals, uint32_t count, std::vector<HevcNalUnit>& out, bool skipParameterSets) {
  for (uint32_t i = 0; i < count; ++i) {
    const x265_nal& nal = nals[i];
    // A payload of 4 bytes or fewer is only a length prefix, with no unit behind it.
    if (nal.sizeBytes <= 4) continue;
    if (skipParameterSets && nal.type >= kFirstParameterSetType && nal.type <= kLastParameterSetType) continue;
    HevcNalUnit unit;
    unit.type = static_cast<int>(nal.type);
    unit.data.assign(nal.payload + 4, nal.payload + nal.sizeBytes);
    out.push_back(std::move(unit));
  }
}

}  // namespace

HevcStream encodeHevc(const HevcPlanes& planes, const HevcColour& colour, bool lossless) {
  if (planes.width < 16 || planes.height < 16)
    throw std::invalid_argument("HEVC pictures need at least 16 x 16 samples");
  if (planes.chroma != HevcChroma::Yuv444 && planes.chroma != HevcChroma::Mono && planes.width % 2 != 0)
    throw std::invalid_argument("4:2:0 and 4:2:2 HEVC pictures need an even width");
  if (planes.chroma == HevcChroma::Yuv420 && planes.height % 2 != 0)
    throw std::invalid_argument("4:2:0 HEVC pictures need an even height");
  const size_t lumaSamples = static_cast<size_t>(planes.width) * planes.height;
  const size_t chromaSamples = static_cast<size_t>(planes.chromaWidth()) * planes.chromaHeight();
  // Catches planes not sized by allocate, or resized afterwards. x265 reads them as raw buffers
  // through the strides set below.
  if (planes.samples[0].size() != lumaSamples || planes.samples[1].size() != chromaSamples ||
      planes.samples[2].size() != chromaSamples)
    throw std::invalid_argument("HEVC sample planes do not match the picture size");

  X265Session session;
  // x265_api_get picks the library build for this depth and returns null when that depth is not
  // available.
  session.api = x265_api_get(planes.bitDepth);
  if (!session.api) throw std::runtime_error("x265 has no " + std::to_string(planes.bitDepth) + "-bit encoder");
  const x265_api& api = *session.api;
  session.param = api.param_alloc();
  // The preset comes first because it resets the fields that the lines below override.
  if (!session.param || api.param_default_preset(session.param, "ultrafast", "zerolatency") < 0)
    throw std::runtime_error("x265 refused its preset");
  x265_param& p = *session.param;
  p.logLevel = X265_LOG_NONE;
  p.maxCUSize = 16;  // pictures as small as 16 x 16
  p.sourceWidth = planes.width;
  p.sourceHeight = planes.height;
  p.internalCsp = x265ColourSpace(planes.chroma);
  p.fpsNum = 1;
  p.fpsDenom = 1;
  p.totalFrames = 1;
  p.keyframeMax = 1;
  p.frameNumThreads = 1;
  p.bAnnexB = 0;
  p.bRepeatHeaders = 0;
  p.bEmitInfoSEI = 0;
  p.bLossless = lossless ? 1 : 0;
  // Previews are coded at high quality: a constant, fine quantiser.
  p.rc.rateControlMode = X265_RC_CQP;
  p.rc.qp = 8;
  p.vui.bEnableVideoSignalTypePresentFlag = 1;
  // These are the same codes that makeHeifPreviewBlock writes into an nclx colr box built from the
  // same HevcColour, so stream and block describe the picture alike.
  p.vui.bEnableVideoFullRangeFlag = colour.fullRange ? 1 : 0;
  p.vui.bEnableColorDescriptionPresentFlag = 1;
  p.vui.colorPrimaries = colour.primaries;
  p.vui.transferCharacteristics = colour.transfer;
  p.vui.matrixCoeffs = colour.matrix;

  session.encoder = api.encoder_open(&p);
  if (!session.encoder) throw std::runtime_error("x265 refused the picture parameters");
  HevcStream stream;
  x265_nal* nals = nullptr;
  uint32_t count = 0;
  if (api.encoder_headers(session.encoder, &nals, &count) < 0) throw std::runtime_error("x265 wrote no headers");
  collectUnits(nals, count, stream.parameterSets, false);

  // x265 reads 8-bit pictures from bytes and deeper ones from 16-bit words.
  const int planeCount = planes.chroma == HevcChroma::Mono ? 1 : 3;
  // Declared before encoding so the 8-bit copies stay alive while x265 reads them through
  // picture.planes.
  std::array<std::vector<uint8_t>, 3> narrow;
  session.picture = api.picture_alloc();
  api.picture_init(&p, session.picture);
  x265_picture& picture = *session.picture;
  picture.bitDepth = planes.bitDepth;
  picture.colorSpace = p.internalCsp;
  for (int c = 0; c < planeCount; ++c) {
    const int planeWidth = c == 0 ? planes.width : planes.chromaWidth();
    if (planes.bitDepth == 8) {
      // Each 16-bit sample is narrowed to a byte, so 8-bit planes must hold values below 256.
      narrow[c].assign(planes.samples[c].begin(), planes.samples[c].end());
      picture.planes[c] = narrow[c].data();
      picture.stride[c] = planeWidth;
    } else {
      picture.planes[c] = const_cast<uint16_t*>(planes.samples[c].data());
      // Strides are in bytes, so 16-bit rows take twice the width.
      picture.stride[c] = planeWidth * 2;
    }
  }
  // The picture's units may come back here already. The loop below flushes until x265 reports no
  // more output, catching any units it held back.
  int status = api.encoder_encode(session.encoder, &nals, &count, &picture, nullptr);
  if (status < 0) throw std::runtime_error("x265 failed to encode the picture");
  collectUnits(nals, count, stream.pictureUnits, true);
  while ((status = api.encoder_encode(session.encoder, &nals, &count, nullptr, nullptr)) > 0)
    collectUnits(nals, count, stream.pictureUnits, true);
  // A failed flush, or a run that produced no slice, is an error.
  if (status < 0 || stream.pictureUnits.empty()) throw std::runtime_error("x265 produced no picture");
  return stream;
}

}  // namespace forge
