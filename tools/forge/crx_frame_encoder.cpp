/*
 * Turns a raw mosaic into a CRX sample. The frame is split into four colour planes centred on
 * zero, and each plane is cut into tiles. Each tile plane goes through the forward wavelet, or is
 * kept as it is when there are no levels. Wavelet coefficients are quantised, and every band is
 * Rice-coded and padded to whole 8-byte units. All coding happens before any header is written,
 * because tile, plane and subband headers carry the byte sizes of what they cover; all headers
 * then come before all data, in the same tile, plane and band order. For lossy frames the
 * dequantised bands are inverted again to give the frame a decoder must reproduce, and the CMP1
 * header is built last because it records the total header size.
 */
#include "crx_frame_encoder.h"

#include "byte_append.h"
#include "crx_band_encoder.h"
#include "crx_qstep.h"
#include "crx_tables.h"
#include "crx_wavelet.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace forge {

namespace {

// Smallest side of a tile plane in plane samples; 22 plane samples make 44 raw pixels, the limit
// crxCheckOptions reports.
constexpr int kMinTilePlaneSize = 22;
// tableStep clamps every step to the range 1..kMaxStep.
constexpr uint32_t kMaxStep = 1474560;
constexpr int kBandAlignment = 8;  // band data is padded to whole 8-byte units

// Raw (row, column) of each plane's sample in the first 2 x 2 cell, by CFA code.
constexpr int kPlanePosition[4][4][2] = {
    {{0, 0}, {0, 1}, {1, 0}, {1, 1}},
    {{0, 1}, {0, 0}, {1, 1}, {1, 0}},
    {{1, 0}, {1, 1}, {0, 0}, {0, 1}},
    {{1, 1}, {1, 0}, {0, 1}, {0, 0}},
};

// Rounds up for positive operands; ceilDiv(45, 22) is 3.
int ceilDiv(int a, int b) {
  return (a + b - 1) / b;
}

// The smallest quantisation parameter whose step reaches `step`.
int qpForStep(int step) {
  // A linear scan from 4 that returns the first qp whose step is large enough: step 1 gives qp 4
  // (64 >> 6), and step 2 gives qp 10 (64 >> 5).
  for (int qp = 4; qp < 160; ++qp)
    if (crxQuantStep(qp, 1) >= static_cast<uint32_t>(step)) return qp;
  throw std::invalid_argument("CRX quantisation step too large");
}

// A smooth, varying map so that the step tables differ across the tile.
CrxQpMap makeQpMap(int tilePlaneWidth, int tilePlaneHeight, int tileIndex) {
  // Values run over the even numbers 4..16, change every 3 map columns and 5 map rows, and shift
  // with the tile index. A 22-wide tile plane gives 3 map columns.
  CrxQpMap map;
  map.cols = ceilDiv(tilePlaneWidth, 8);
  map.rows = ceilDiv(tilePlaneHeight, 2);
  map.values.resize(static_cast<size_t>(map.cols) * map.rows);
  for (int r = 0; r < map.rows; ++r)
    for (int c = 0; c < map.cols; ++c)
      map.values[static_cast<size_t>(r) * map.cols + c] = 4 + 2 * ((c / 3 + r / 5 + tileIndex) % 7);
  return map;
}

// The defaults give a step of 1 + ((entry * 0) >> 3) = 1 everywhere, which leaves coefficients
// unchanged.
struct BandSteps {
  uint32_t stepBase = 1;
  uint32_t stepScale = 0;
};

// Step of the coefficient at (row, col) of a band as the decoder computes it
// from a step table.
uint32_t tableStep(const CrxStepTable& table, const CrxBandGeometry& g, const BandSteps& s, int row, int col) {
  // Extra coefficients above or below a band reuse the first or last table row through the clamp.
  // Extra columns on the left use table column 0, and extra columns on the right use the band's
  // last own column. Own columns map through qStepShift, so with shift 2, column extraLeft + 9
  // reads table column 2. With stepScale 8 the step is stepBase plus the table entry.
  const int ownRows = g.rows - g.extraAbove - g.extraBelow;
  const int r = std::clamp(row - g.extraAbove, 0, ownRows - 1);
  int j;
  if (col < g.extraLeft)
    j = 0;
  else if (col >= g.cols - g.extraRight)
    j = (g.cols - g.extraRight - g.extraLeft - 1) >> g.qStepShift;
  else
    j = (col - g.extraLeft) >> g.qStepShift;
  // Throws rather than read past the step table.
  if (r >= table.rows || j >= table.cols) throw std::logic_error("CRX step table smaller than its band");
  const uint32_t step = s.stepBase + ((table.steps[static_cast<size_t>(r) * table.cols + j] * s.stepScale) >> 3);
  return std::clamp<uint32_t>(step, 1, kMaxStep);
}

// Rounds half away from zero on the magnitude: 5 with step 2 gives 3, and -7 with step 2 gives -4.
int32_t quantise(int32_t value, uint32_t step) {
  const int64_t magnitude = (std::llabs(value) + step / 2) / step;
  return static_cast<int32_t>(value < 0 ? -magnitude : magnitude);
}

// Hands over the rows in order; the encoder throws if it receives more rows than the band has.
std::vector<uint8_t> codeBand(const std::vector<int32_t>& values, const CrxBandGeometry& g, bool partialCoding) {
  CrxBandEncoder encoder(g.cols, g.rows, partialCoding);
  for (int r = 0; r < g.rows; ++r) encoder.encodeLine(&values[static_cast<size_t>(r) * g.cols]);
  return encoder.finish();
}

// Number of zero bytes needed to reach the next multiple of 8: size 13 needs 3, and size 16 needs
// 0.
uint32_t paddingFor(size_t size) {
  return static_cast<uint32_t>((kBandAlignment - size % kBandAlignment) % kBandAlignment);
}

// bytes already includes the padding, so its size is the length the subband header declares;
// padding is kept separately for the header field.
struct CodedBand {
  std::vector<uint8_t> bytes;  // coded bytes followed by the padding
  uint32_t padding = 0;
  int qp = 4;
  BandSteps steps;
};

struct CodedPlane {
  std::vector<CodedBand> bands;
  uint32_t bytes = 0;
};

// bytes counts the padded QP map plus the bytes of every plane in the tile.
struct CodedTile {
  std::vector<uint8_t> qpMap;  // padded
  std::vector<CodedPlane> planes;
  uint32_t bytes = 0;
};

// A tile header is 12 bytes, or 20 with a map, where the extra fields give the padded map size.
void putTileHeader(std::vector<uint8_t>& h, const CodedTile& tile, int index, bool version2, bool withMap) {
  putU16BE(h, version2 ? 0xFF11 : 0xFF01);
  putU16BE(h, withMap ? 16 : 8);
  putU32BE(h, tile.bytes);
  putU16BE(h, static_cast<uint32_t>(index));
  putU16BE(h, withMap ? 0x4000 : 0);
  if (withMap) {
    putU32BE(h, static_cast<uint32_t>(tile.qpMap.size()));
    putU16BE(h, 0);  // no extra tile bytes
    putU16BE(h, 0);
  }
}

// The plane index goes in the high nibble and bit 0x08 flags partial coding, so the index must
// stay below 16.
void putPlaneHeader(std::vector<uint8_t>& h, const CodedPlane& plane, int index, bool version2, bool partialCoding) {
  putU16BE(h, version2 ? 0xFF12 : 0xFF02);
  putU16BE(h, 8);
  putU32BE(h, plane.bytes);
  putU8(h, static_cast<uint32_t>(index << 4) | (partialCoding ? 0x08u : 0u));
  putZeros(h, 3);
}

// Version 1 packs the band index (4 bits), qp and padding into the last four bytes. For example,
// index 2, qp 10 and padding 3 give 20 50 00 03. Version 2 replaces qp with the step scale and
// step base, and its header is 20 bytes instead of 12.
void putSubbandHeader(std::vector<uint8_t>& h, const CodedBand& band, int index, bool version2) {
  if (!version2) {
    putU16BE(h, 0xFF03);
    putU16BE(h, 8);
    putU32BE(h, static_cast<uint32_t>(band.bytes.size()));
    putU8(h, static_cast<uint32_t>(index << 4) | static_cast<uint32_t>(band.qp >> 5));
    putU8(h, static_cast<uint32_t>((band.qp & 31) << 3) | (band.padding >> 16));
    putU8(h, (band.padding >> 8) & 0xFF);
    putU8(h, band.padding & 0xFF);
    return;
  }
  putU16BE(h, 0xFF13);
  putU16BE(h, 16);
  putU32BE(h, static_cast<uint32_t>(band.bytes.size()));
  putU8(h, static_cast<uint32_t>(index << 4));
  putU8(h, 0);
  putU16BE(h, band.steps.stepScale);
  putU32BE(h, band.steps.stepBase);
  putU16BE(h, band.padding);
  putU16BE(h, 0);
}

// The payload is always 52 bytes: the two leading words are followed by the 0x30 (48) bytes they
// announce, and the fields up to frameHeaderSize take 32 bytes, so 20 zero bytes follow.
std::vector<uint8_t> makeCmp1(int width, int height, const CrxEncodeOptions& o, int tileWidth, int tileHeight,
                              uint32_t frameHeaderSize) {
  std::vector<uint8_t> p;
  putU16BE(p, 0xFF00);
  putU16BE(p, 0x0030);  // bytes following this word pair
  putU16BE(p, static_cast<uint32_t>(o.headerVersion));
  putU16BE(p, 0);
  putU32BE(p, static_cast<uint32_t>(width));
  putU32BE(p, static_cast<uint32_t>(height));
  putU32BE(p, static_cast<uint32_t>(tileWidth));
  putU32BE(p, static_cast<uint32_t>(tileHeight));
  putU8(p, static_cast<uint32_t>(o.bitsPerSample));
  putU8(p, (4u << 4) | static_cast<uint32_t>(o.cfaCode));
  putU8(p, static_cast<uint32_t>(o.levels));  // coding type 0 in the high nibble
  // Real files leave both "tiled" flag bits clear even with several tiles.
  putU8(p, 0);
  putU32BE(p, frameHeaderSize);
  putZeros(p, 52 - p.size());  // no extended header
  return p;
}

}  // namespace

// A tile size of 0 means the whole frame. The last tile column or row holds whatever remains, and
// that remainder must still reach 22 plane samples: a 100-pixel width with 48-pixel tiles leaves
// 50 - 2 * 24 = 2 and is rejected. A step above 1 needs wavelet levels because lossless planes are
// never quantised.
std::string crxCheckOptions(int width, int height, const CrxEncodeOptions& o) {
  if (width < 2 * kMinTilePlaneSize || height < 2 * kMinTilePlaneSize || width % 2 || height % 2)
    return "frame size must be even and at least 44 x 44";
  if (width / 2 >= 32768 || height / 2 >= 32768) return "frame too large";
  const int tw = o.tileWidth == 0 ? width : o.tileWidth;
  const int th = o.tileHeight == 0 ? height : o.tileHeight;
  if (tw % 2 || th % 2 || tw > width || th > height) return "tile size must be even and fit the frame";
  const int ptw = tw / 2, pth = th / 2, pw = width / 2, ph = height / 2;
  if (ptw < kMinTilePlaneSize || pth < kMinTilePlaneSize) return "tiles must be at least 44 x 44";
  const int across = ceilDiv(pw, ptw), down = ceilDiv(ph, pth);
  if (pw - (across - 1) * ptw < kMinTilePlaneSize || ph - (down - 1) * pth < kMinTilePlaneSize)
    return "the last tile column and row must be at least 44 pixels";
  if (across > 255 || down > 255) return "too many tiles";
  if (o.levels < 0 || o.levels > 3) return "wavelet levels must be 0..3";
  if (o.qstep < 1 || o.qstep > 4096) return "quantisation step must be 1..4096";
  if (o.qstep > 1 && o.levels == 0) return "a quantisation step needs wavelet levels";
  if (o.headerVersion != 0x100 && o.headerVersion != 0x200) return "header version must be 0x100 or 0x200";
  if (o.bitsPerSample < 9 || o.bitsPerSample > 14) return "bits per sample must be 9..14";
  if (o.cfaCode < 0 || o.cfaCode > 3) return "CFA code must be 0..3";
  return {};
}

CrxEncodedFrame encodeCrxFrame(const uint16_t* raw, int width, int height, const CrxEncodeOptions& options) {
  const std::string problem = crxCheckOptions(width, height, options);
  if (!problem.empty()) throw std::invalid_argument("CRX: " + problem);

  const int tileWidth = options.tileWidth == 0 ? width : options.tileWidth;
  const int tileHeight = options.tileHeight == 0 ? height : options.tileHeight;
  const int planeCols = width / 2, planeRows = height / 2;
  const int ptw = tileWidth / 2, pth = tileHeight / 2;
  const int across = ceilDiv(planeCols, ptw), down = ceilDiv(planeRows, pth);
  const int levels = options.levels;
  const bool version2 = options.headerVersion == 0x200;
  const bool partialCoding = levels == 0;
  const bool withMap = version2 && levels > 0;
  // For 14 bits, samples are centred by subtracting 8192 and are clamped back to 0..16383 after
  // the inverse.
  const int32_t median = 1 << (options.bitsPerSample - 1);
  const int32_t top = (1 << options.bitsPerSample) - 1;
  // Version 2 carries its steps in the map and the band headers, so its qp stays at 4 (step 1);
  // version 1 uses one qp for all high-pass bands.
  const int highQp = version2 ? 4 : qpForStep(options.qstep);
  const uint32_t highStep = crxQuantStep(highQp, 1);

  CrxEncodedFrame result;
  result.tilesAcross = across;
  result.tilesDown = down;
  result.highBandQp = highQp;
  result.highBandStep = levels > 0 && !version2 ? highStep : 1;
  // A step of 1 makes every step 1 in both versions (qp 4 gives 64 >> 6 = 1, and the default
  // BandSteps give 1), so decoded stays equal to the input.
  result.exact = options.qstep == 1;

  // Split the mosaic into four centred planes.
  std::vector<std::vector<int32_t>> planes(4, std::vector<int32_t>(static_cast<size_t>(planeCols) * planeRows));
  // Plane p takes the mosaic sample at (2r + dy, 2c + dx) from each 2 x 2 cell.
  for (int p = 0; p < 4; ++p) {
    const int dy = kPlanePosition[options.cfaCode][p][0], dx = kPlanePosition[options.cfaCode][p][1];
    for (int r = 0; r < planeRows; ++r)
      for (int c = 0; c < planeCols; ++c)
        planes[p][static_cast<size_t>(r) * planeCols + c] =
            static_cast<int32_t>(raw[static_cast<size_t>(2 * r + dy) * width + 2 * c + dx]) - median;
  }
  // Starts as a copy of the input; lossy frames overwrite it tile by tile further down.
  result.decoded.assign(raw, raw + static_cast<size_t>(width) * height);

  std::vector<CodedTile> tiles;
  for (int ty = 0; ty < down; ++ty)
    for (int tx = 0; tx < across; ++tx) {
      const int index = ty * across + tx;
      CrxTileRect rect;
      rect.x = tx * ptw;
      rect.y = ty * pth;
      // Every tile has the requested size except those in the last column or row, which take the
      // remainder.
      rect.width = tx + 1 < across ? ptw : planeCols - rect.x;
      rect.height = ty + 1 < down ? pth : planeRows - rect.y;
      if (across > 1) rect.neighbours |= (tx + 1 < across ? kCrxNeighbourRight : 0) | (tx > 0 ? kCrxNeighbourLeft : 0);
      if (down > 1) rect.neighbours |= (ty + 1 < down ? kCrxNeighbourBelow : 0) | (ty > 0 ? kCrxNeighbourAbove : 0);

      CodedTile tile;
      std::vector<CrxStepTable> stepTables;
      // The map is padded to 8 bytes like band data, and the tile byte count includes the padded
      // map.
      if (withMap) {
        const CrxQpMap map = makeQpMap(rect.width, rect.height, index);
        tile.qpMap = encodeCrxQpMap(map);
        tile.qpMap.resize(tile.qpMap.size() + paddingFor(tile.qpMap.size()), 0);
        stepTables = makeCrxStepTables(map, levels);
      }
      tile.bytes = static_cast<uint32_t>(tile.qpMap.size());

      for (int p = 0; p < 4; ++p) {
        // The whole plane is passed in, so that coefficients near the tile border can use samples
        // of neighbouring tiles.
        std::vector<CrxBand> bands = crxForwardWavelet(planes[p].data(), planeCols, planeRows, rect, levels);
        CodedPlane plane;
        for (size_t b = 0; b < bands.size(); ++b) {
          CrxBand& band = bands[b];
          const CrxBandGeometry& g = band.geometry;
          CodedBand coded;
          std::vector<int32_t> symbols;
          if (levels > 0) {
            symbols.resize(band.values.size());
            // Band 0 and bands 1..3 use step table 0, bands 4..6 use table 1, and so on; band 5
            // gives level 1.
            const int level = b == 0 ? 0 : static_cast<int>((b - 1) / 3);
            if (version2) {
              // Band 0 uses the table entry as its step, and high-pass bands add qstep - 1 to it.
              // With qstep 1 the defaults stay, and every step is 1.
              if (options.qstep > 1) coded.steps = b == 0 ? BandSteps{0, 8} : BandSteps{uint32_t(options.qstep - 1), 8};
              for (int r = 0; r < g.rows; ++r)
                for (int c = 0; c < g.cols; ++c) {
                  const size_t i = static_cast<size_t>(r) * g.cols + c;
                  const uint32_t step = tableStep(stepTables[level], g, coded.steps, r, c);
                  symbols[i] = quantise(band.values[i], step);
                  // Each coefficient is replaced by its dequantised value so the inverse below
                  // sees what the decoder sees; the product is formed in 64 bits before being
                  // narrowed.
                  band.values[i] = static_cast<int32_t>(static_cast<int64_t>(symbols[i]) * step);
                }
            } else {
              // Band 0 keeps qp 4, which gives step 1.
              coded.qp = b == 0 ? 4 : highQp;
              const uint32_t step = crxQuantStep(coded.qp, 1);
              for (size_t i = 0; i < symbols.size(); ++i) {
                symbols[i] = quantise(band.values[i], step);
                band.values[i] = static_cast<int32_t>(static_cast<int64_t>(symbols[i]) * step);
              }
            }
          }
          // Without levels, the raw centred samples are coded directly with partial coding.
          coded.bytes = codeBand(levels > 0 ? symbols : band.values, g, partialCoding);
          coded.padding = paddingFor(coded.bytes.size());
          coded.bytes.resize(coded.bytes.size() + coded.padding, 0);
          plane.bytes += static_cast<uint32_t>(coded.bytes.size());
          plane.bands.push_back(std::move(coded));
        }
        if (!result.exact) {
          const std::vector<int32_t> samples = crxInverseWavelet(bands, rect, levels);
          const int dy = kPlanePosition[options.cfaCode][p][0], dx = kPlanePosition[options.cfaCode][p][1];
          for (int r = 0; r < rect.height; ++r)
            for (int c = 0; c < rect.width; ++c) {
              // Adds the centring back and clamps to the sample range before writing each sample
              // to its mosaic position.
              const int32_t v = samples[static_cast<size_t>(r) * rect.width + c] + median;
              result.decoded[static_cast<size_t>(2 * (rect.y + r) + dy) * width + 2 * (rect.x + c) + dx] =
                  static_cast<uint16_t>(std::clamp(v, 0, top));
            }
        }
        tile.bytes += plane.bytes;
        tile.planes.push_back(std::move(plane));
      }
      tiles.push_back(std::move(tile));
    }

  std::vector<uint8_t>& out = result.sample;
  size_t total = 0;
  // Reserves the largest possible header size per tile: 20 bytes for the tile, and for each plane
  // 12 bytes plus 20 per band, the version 2 subband size.
  for (const CodedTile& tile : tiles) total += tile.bytes + 20 + 4 * (12 + 20 * (3 * levels + 1));
  out.reserve(total);
  for (size_t t = 0; t < tiles.size(); ++t) {
    putTileHeader(out, tiles[t], static_cast<int>(t), version2, withMap);
    for (int p = 0; p < 4; ++p) {
      putPlaneHeader(out, tiles[t].planes[p], p, version2, partialCoding);
      for (size_t b = 0; b < tiles[t].planes[p].bands.size(); ++b)
        putSubbandHeader(out, tiles[t].planes[p].bands[b], static_cast<int>(b), version2);
    }
  }
  // Everything written so far is headers; the data follows, in the same order.
  result.frameHeaderSize = static_cast<uint32_t>(out.size());
  for (const CodedTile& tile : tiles) {
    putBytes(out, tile.qpMap);
    for (const CodedPlane& plane : tile.planes)
      for (const CodedBand& band : plane.bands) putBytes(out, band.bytes);
  }
  // Built last because it records frameHeaderSize.
  result.cmp1 = makeCmp1(width, height, options, tileWidth, tileHeight, result.frameHeaderSize);
  return result;
}

}  // namespace forge
