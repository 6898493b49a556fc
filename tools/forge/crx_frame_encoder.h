// Encodes one raw frame (a 2 x 2 colour-filter mosaic) as a CRX sample: the
// frame header (tile, plane and subband headers) followed by the tile data,
// plus the CMP1 image header that describes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace forge {

struct CrxEncodeOptions {
  int tileWidth = 0;          // in raw pixels, even; 0 = the whole frame width
  int tileHeight = 0;         // likewise
  int levels = 0;             // wavelet levels 0..3; 0 = lossless coding with partial coding on every plane
  int qstep = 1;              // quantisation step of the high-pass bands; 1 = exact (wavelet frames only)
  int headerVersion = 0x100;  // 0x100 (0xFF01/02/03 headers) or 0x200 (0xFF11/12/13 with step maps)
  int bitsPerSample = 14;
  int cfaCode = 0;  // 0 = R G / G B
};

// Returns an empty string when the options suit a width x height frame,
// otherwise why not.
std::string crxCheckOptions(int width, int height, const CrxEncodeOptions& options);

struct CrxEncodedFrame {
  std::vector<uint8_t> sample;  // frame header + tile data
  uint32_t frameHeaderSize = 0;
  std::vector<uint8_t> cmp1;      // payload of the CMP1 box
  std::vector<uint16_t> decoded;  // the frame a decoder must reproduce from `sample`
  bool exact = true;              // decoded equals the input
  int tilesAcross = 0;
  int tilesDown = 0;
  int highBandQp = 4;         // 0x100 wavelet frames: qpValue of the high-pass bands (band 0 keeps 4, step 1)
  uint32_t highBandStep = 1;  // the step that qpValue gives
};

// Throws std::invalid_argument for unsuitable options (see crxCheckOptions).
CrxEncodedFrame encodeCrxFrame(const uint16_t* raw, int width, int height, const CrxEncodeOptions& options);

}  // namespace forge
