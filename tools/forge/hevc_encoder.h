#pragma once
// Still-picture HEVC encoding with x265, for the HEVC previews newer CR3
// files carry. The result is split the way the preview block stores it:
// parameter sets for the decoder configuration, picture units for the data.

#include <array>
#include <cstdint>
#include <vector>

namespace forge {

// chroma_format_idc of H.265.
enum class HevcChroma { Mono = 0, Yuv420 = 1, Yuv422 = 2, Yuv444 = 3 };

// One picture as Y', Cb, Cr sample planes, each row-major and tightly packed.
// Chroma planes have chromaWidth() x chromaHeight() samples; a monochrome
// picture uses the Y' plane only.
struct HevcPlanes {
  int width = 0;
  int height = 0;
  int bitDepth = 10;
  HevcChroma chroma = HevcChroma::Yuv422;
  std::array<std::vector<uint16_t>, 3> samples;

  int chromaWidth() const;
  int chromaHeight() const;
  // Sizes the planes for width x height, every sample set to `fill` (Y', Cb, Cr).
  void allocate(std::array<uint16_t, 3> fill);
};

// Video signal description written into the stream's VUI (ITU-T H.273 codes).
struct HevcColour {
  int primaries = 9;  // BT.2020
  int transfer = 16;  // SMPTE ST 2084 (PQ)
  int matrix = 9;     // BT.2020 non-constant luminance
  bool fullRange = true;
};

struct HevcNalUnit {
  int type = 0;               // nal_unit_type
  std::vector<uint8_t> data;  // the unit without start code or length prefix
};

struct HevcStream {
  std::vector<HevcNalUnit> parameterSets;  // VPS, SPS, PPS
  std::vector<HevcNalUnit> pictureUnits;   // the coded picture's slices
};

// Encodes one intra picture of at least 16 x 16 samples. `lossless` codes the
// samples exactly. Throws
// std::invalid_argument for sizes the chroma format cannot represent (odd
// widths in 4:2:0 and 4:2:2, odd heights in 4:2:0) and std::runtime_error
// when x265 refuses the picture.
HevcStream encodeHevc(const HevcPlanes& planes, const HevcColour& colour, bool lossless);

}  // namespace forge
