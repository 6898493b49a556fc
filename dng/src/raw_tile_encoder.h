#pragma once
// Codes one tile of a Bayer mosaic as lossless JPEG the way DNG raw tiles are
// usually packed: a W x H tile becomes a W/2 x H image of 2 interleaved
// components (each CFA row's even and odd columns), predictor 1, precision 16,
// with optimal Huffman tables built from the tile's own differences. Samples of
// the tile that lie outside the image repeat the nearest same-colour sample.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace twindle {

struct RawTileSource {
  const uint16_t* samples = nullptr;  // image origin
  int64_t rowStep = 0;                // samples between rows
  uint32_t imageWidth = 0;
  uint32_t imageHeight = 0;
};

class RawTileEncoder {
 public:
  // `tileWidth` even, both at most 65535.
  RawTileEncoder(uint32_t tileWidth, uint32_t tileHeight);

  // Codes the tile whose top-left sample is (top, left); returns the size of the
  // complete JPEG stream (SOI ... EOI), which data() holds until the next call.
  size_t encode(const RawTileSource& source, uint32_t top, uint32_t left);
  const uint8_t* data() const { return scratch_.get(); }

 private:
  // The tile's samples and their row step: in the source where the tile lies
  // inside the image, else gathered and padded into tile_.
  const uint16_t* gather(const RawTileSource& source, uint32_t top, uint32_t left, int64_t& rowStep);

  uint32_t width_;
  uint32_t height_;
  std::unique_ptr<uint16_t[]> tile_;  // a tile at the image's edge, padded
  std::vector<uint8_t> header_;
  std::unique_ptr<uint8_t[]> scratch_;  // the stream being coded, worst-case size
};

}  // namespace twindle
