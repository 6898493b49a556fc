#include "raw_tile_encoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "difference_category.h"
#include "dng/huffman_code.h"
#include "twindle/byte_order.h"
#include "twindle/cpu_clones.h"

namespace twindle {

namespace {

constexpr int kPrecision = 16;
constexpr int kComponents = 2;

void appendMarkerSegmentHeader(std::vector<uint8_t>& out, uint8_t marker, uint16_t length) {
  const size_t at = out.size();
  out.resize(at + 4);
  out[at] = 0xFF;
  out[at + 1] = marker;
  storeBe16(&out[at + 2], length);
}

// MSB-first bit packing into a preallocated buffer with JPEG byte stuffing.
// Whole bytes leave after every put: the pending bits are stored as one
// 8-byte word and the cursor moves past the complete bytes, so no branch
// waits on how full the accumulator is. Only a byte 0xFF, which needs a
// stuffed zero after it, takes the byte-by-byte way. The buffer needs 8 bytes
// of room beyond the stream.
class BitSink {
 public:
  explicit BitSink(uint8_t* out) : out_(out), start_(out) {}

  // At most 57 bits.
  inline void put(uint64_t bits, int count) {
    acc_ = (acc_ << count) | bits;
    pending_ += count;
    const uint64_t word = acc_ << (64 - pending_);
    const int bytes = pending_ >> 3;
    // Bytes past the complete ones end in zero bits, so never read 0xFF.
    if (!hasByteFF(word)) {
      storeBe64(out_, word);
      out_ += bytes;
    } else {
      for (int i = 0; i < bytes; ++i) emit8(static_cast<uint8_t>(word >> (56 - 8 * i)));
    }
    pending_ &= 7;
  }

  // Pads the last byte with 1-bits before the EOI marker.
  void finish() {
    if (pending_ > 0) {
      const int pad = 8 - pending_;
      emit8(static_cast<uint8_t>((acc_ << pad) | ((1u << pad) - 1)));
      pending_ = 0;
    }
  }

  size_t size() const { return static_cast<size_t>(out_ - start_); }

 private:
  static bool hasByteFF(uint64_t word) {
    const uint64_t inverted = ~word;
    return ((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) != 0;
  }
  inline void emit8(uint8_t b) {
    *out_++ = b;
    if (b == 0xFF) *out_++ = 0;
  }

  uint8_t* out_;
  uint8_t* start_;
  uint64_t acc_ = 0;
  int pending_ = 0;  // bits in acc_ not yet out, 0..7 between puts
};

}  // namespace

RawTileEncoder::RawTileEncoder(uint32_t tileWidth, uint32_t tileHeight)
    : width_(tileWidth),
      height_(tileHeight),
      tile_(new uint16_t[size_t{tileWidth} * tileHeight]),
      scratch_(new uint8_t[size_t{tileWidth} * tileHeight * 8 + 1024]) {
  if (tileWidth < 2 || tileWidth % 2 != 0 || tileWidth > 65535 || tileHeight < 1 || tileHeight > 65535)
    throw std::invalid_argument("raw tile size must be even width and 1..65535");
}

const uint16_t* RawTileEncoder::gather(const RawTileSource& src, uint32_t top, uint32_t left, int64_t& rowStep) {
  const uint32_t rows = std::min(height_, src.imageHeight - top);
  const uint32_t cols = std::min(width_, src.imageWidth - left);
  if (rows == height_ && cols == width_) {
    // A tile inside the image is coded where it lies.
    rowStep = src.rowStep;
    return src.samples + static_cast<int64_t>(top) * src.rowStep + left;
  }
  uint16_t* tile = tile_.get();
  for (uint32_t r = 0; r < rows; ++r) {
    const uint16_t* from = src.samples + static_cast<int64_t>(top + r) * src.rowStep + left;
    uint16_t* to = &tile[size_t{r} * width_];
    std::memcpy(to, from, size_t{cols} * 2);
    // Past the right edge: the sample two columns back has the same CFA colour.
    for (uint32_t c = cols; c < width_; ++c) to[c] = c >= 2 ? to[c - 2] : to[0];
  }
  for (uint32_t r = rows; r < height_; ++r) {
    const uint32_t same = r >= 2 ? r - 2 : 0;
    std::memcpy(&tile[size_t{r} * width_], &tile[size_t{same} * width_], size_t{width_} * 2);
  }
  rowStep = width_;
  return tile;
}

namespace {

// The differences of one row from predictor 1: the left neighbour of the same
// component, the sample above for the first column, 2^(P-1) on the first row;
// modulo 2^16. `visit(i, d0, d1)` gets the pairs of columns i, i + 1.
template <typename Visit>
inline void rowDifferences(const uint16_t* cur, const uint16_t* above, size_t width, Visit&& visit) {
  const uint16_t p0 = above ? above[0] : uint16_t{1u << (kPrecision - 1)};
  const uint16_t p1 = above ? above[1] : uint16_t{1u << (kPrecision - 1)};
  visit(0, static_cast<uint16_t>(cur[0] - p0), static_cast<uint16_t>(cur[1] - p1));
  for (size_t i = 2; i < width; i += 2)
    visit(i, static_cast<uint16_t>(cur[i] - cur[i - 2]), static_cast<uint16_t>(cur[i + 1] - cur[i - 1]));
}

}  // namespace

TWINDLE_CPU_CLONES size_t RawTileEncoder::encode(const RawTileSource& source, uint32_t top, uint32_t left) {
  int64_t rowStep = 0;
  const uint16_t* samples = gather(source, top, left, rowStep);
  const uint8_t* category = differenceCategoryTable();
  const size_t w = width_;
  auto row = [&](uint32_t r) { return samples + static_cast<int64_t>(r) * rowStep; };

  // Pass 1: the category counts of both components. Alternate columns pairs
  // count into separate tables: runs of one category then do not wait on the
  // count just raised.
  uint32_t counts[2][kComponents][17] = {};
  for (uint32_t r = 0; r < height_; ++r) {
    rowDifferences(row(r), r ? row(r - 1) : nullptr, w, [&](size_t i, uint16_t d0, uint16_t d1) {
      uint32_t(&set)[kComponents][17] = counts[(i >> 1) & 1];
      ++set[0][category[d0]];
      ++set[1][category[d1]];
    });
  }
  HuffmanTable tables[kComponents];
  for (int c = 0; c < kComponents; ++c) {
    std::vector<uint64_t> frequencies(17);
    for (int s = 0; s < 17; ++s) frequencies[s] = uint64_t{counts[0][c][s]} + counts[1][c][s];
    tables[c] = buildHuffmanTable(frequencies);
  }

  // Per (component, category): the Huffman code shifted left to make room for
  // the extra bits, and the length of both together (at most 31 bits).
  // Category 16 (a difference of 32768) has no extra bits.
  uint32_t code[kComponents][17];
  uint32_t length[kComponents][17];
  uint32_t extraMask[17];
  for (int s = 0; s < 17; ++s) {
    const int extraBits = s == 16 ? 0 : s;
    extraMask[s] = (1u << extraBits) - 1;
    for (int c = 0; c < kComponents; ++c) {
      code[c][s] = uint32_t{tables[c].code[s]} << extraBits;
      length[c][s] = tables[c].length[s] + extraBits;
    }
  }

  std::vector<uint8_t>& head = header_;
  head.clear();
  head.push_back(0xFF);
  head.push_back(0xD8);
  uint16_t dhtLength = 2;
  for (const HuffmanTable& t : tables) dhtLength = static_cast<uint16_t>(dhtLength + 17 + t.symbols.size());
  appendMarkerSegmentHeader(head, 0xC4, dhtLength);
  for (int c = 0; c < kComponents; ++c) {
    head.push_back(static_cast<uint8_t>(c));  // lossless table class 0, destination c
    head.insert(head.end(), tables[c].counts.begin(), tables[c].counts.end());
    head.insert(head.end(), tables[c].symbols.begin(), tables[c].symbols.end());
  }
  appendMarkerSegmentHeader(head, 0xC3, 8 + 3 * kComponents);
  head.push_back(kPrecision);
  head.resize(head.size() + 4);
  storeBe16(&head[head.size() - 4], static_cast<uint16_t>(height_));
  storeBe16(&head[head.size() - 2], static_cast<uint16_t>(width_ / 2));
  head.push_back(kComponents);
  for (int c = 0; c < kComponents; ++c) {
    head.push_back(static_cast<uint8_t>(c + 1));
    head.push_back(0x11);
    head.push_back(0);
  }
  appendMarkerSegmentHeader(head, 0xDA, 6 + 2 * kComponents);
  head.push_back(kComponents);
  for (int c = 0; c < kComponents; ++c) {
    head.push_back(static_cast<uint8_t>(c + 1));
    head.push_back(static_cast<uint8_t>(c << 4));
  }
  head.push_back(1);  // predictor 1
  head.push_back(0);
  head.push_back(0);

  // Pass 2: the differences again, entropy-coded into the scratch block,
  // which has room for the worst case (31 bits per sample, every byte
  // stuffed) and the sink's 8 bytes beyond.
  uint8_t* scratch = scratch_.get();
  std::memcpy(scratch, head.data(), head.size());
  BitSink sink(scratch + head.size());
  // Pairs go out two at a time where their codes fit one put together: a
  // pair's codes wait in `held` for the next pair's.
  uint64_t held = 0;
  int heldLength = 0;
  for (uint32_t r = 0; r < height_; ++r) {
    rowDifferences(row(r), r ? row(r - 1) : nullptr, w, [&](size_t, uint32_t d0, uint32_t d1) {
      // Extra bits: the difference itself when positive, minus one when
      // negative; in 16-bit arithmetic the low bits come out right either way.
      const uint32_t k0 = category[d0], k1 = category[d1];
      const uint64_t first = code[0][k0] | ((d0 - (d0 >> 15)) & extraMask[k0]);
      const uint64_t second = code[1][k1] | ((d1 - (d1 >> 15)) & extraMask[k1]);
      const int firstLength = static_cast<int>(length[0][k0]);
      const int secondLength = static_cast<int>(length[1][k1]);
      const int pairLength = firstLength + secondLength;
      if (heldLength + pairLength <= 57) {
        const uint64_t pair = (((held << firstLength) | first) << secondLength) | second;
        if (heldLength) {
          sink.put(pair, heldLength + pairLength);
          held = 0;
          heldLength = 0;
        } else {
          held = pair;
          heldLength = pairLength;
        }
        return;
      }
      if (heldLength) sink.put(held, heldLength);
      held = 0;
      heldLength = 0;
      if (pairLength <= 57) {
        held = (first << secondLength) | second;
        heldLength = pairLength;
      } else {
        sink.put(first, firstLength);
        sink.put(second, secondLength);
      }
    });
  }
  if (heldLength) sink.put(held, heldLength);
  sink.finish();
  const size_t used = head.size() + sink.size();
  scratch[used] = 0xFF;
  scratch[used + 1] = 0xD9;
  return used + 2;
}

}  // namespace twindle
