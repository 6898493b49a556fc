#include "raw_tile_encoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "difference_category.h"
#include "dng/huffman_code.h"
#include "twindle/byte_order.h"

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
class BitSink {
 public:
  explicit BitSink(uint8_t* out) : out_(out), start_(out) {}

  inline void put(uint32_t bits, int count) {
    acc_ = (acc_ << count) | bits;
    pending_ += count;
    if (pending_ >= 32) {
      pending_ -= 32;
      emit32(static_cast<uint32_t>(acc_ >> pending_));
    }
  }

  // Two codes at once when together they fit the 32 free bits.
  inline void put2(uint32_t bitsA, int countA, uint32_t bitsB, int countB) {
    const int count = countA + countB;
    if (count > 32) {
      put(bitsA, countA);
      put(bitsB, countB);
      return;
    }
    acc_ = (acc_ << count) | (uint64_t{bitsA} << countB) | bitsB;
    pending_ += count;
    if (pending_ >= 32) {
      pending_ -= 32;
      emit32(static_cast<uint32_t>(acc_ >> pending_));
    }
  }

  // Pads the last byte with 1-bits before the EOI marker.
  void finish() {
    while (pending_ >= 8) {
      pending_ -= 8;
      emit8(static_cast<uint8_t>(acc_ >> pending_));
    }
    if (pending_ > 0) {
      const int pad = 8 - pending_;
      emit8(static_cast<uint8_t>((acc_ << pad) | ((1u << pad) - 1)));
      pending_ = 0;
    }
  }

  size_t size() const { return static_cast<size_t>(out_ - start_); }

 private:
  inline void emit8(uint8_t b) {
    *out_++ = b;
    if (b == 0xFF) *out_++ = 0;
  }
  inline void emit32(uint32_t w) {
    // Whole word at once unless one of its bytes is 0xFF and needs a stuffed zero.
    const uint32_t inv = ~w;
    if (((inv - 0x01010101u) & ~inv & 0x80808080u) == 0) {
      storeBe32(out_, w);
      out_ += 4;
      return;
    }
    emit8(static_cast<uint8_t>(w >> 24));
    emit8(static_cast<uint8_t>(w >> 16));
    emit8(static_cast<uint8_t>(w >> 8));
    emit8(static_cast<uint8_t>(w));
  }

  uint8_t* out_;
  uint8_t* start_;
  uint64_t acc_ = 0;
  int pending_ = 0;
};

}  // namespace

RawTileEncoder::RawTileEncoder(uint32_t tileWidth, uint32_t tileHeight)
    : width_(tileWidth),
      height_(tileHeight),
      tile_(size_t{tileWidth} * tileHeight),
      diff_(tile_.size()),
      cat_(tile_.size()),
      scratch_(tile_.size() * 8 + 1024) {
  if (tileWidth < 2 || tileWidth % 2 != 0 || tileWidth > 65535 || tileHeight < 1 || tileHeight > 65535)
    throw std::invalid_argument("raw tile size must be even width and 1..65535");
}

void RawTileEncoder::gather(const RawTileSource& src, uint32_t top, uint32_t left) {
  const uint32_t rows = std::min(height_, src.imageHeight - top);
  const uint32_t cols = std::min(width_, src.imageWidth - left);
  for (uint32_t r = 0; r < rows; ++r) {
    const uint16_t* from = src.samples + static_cast<int64_t>(top + r) * src.rowStep + left;
    uint16_t* to = &tile_[size_t{r} * width_];
    std::memcpy(to, from, size_t{cols} * 2);
    // Past the right edge: the sample two columns back has the same CFA colour.
    for (uint32_t c = cols; c < width_; ++c) to[c] = c >= 2 ? to[c - 2] : to[0];
  }
  for (uint32_t r = rows; r < height_; ++r) {
    const uint32_t same = r >= 2 ? r - 2 : 0;
    std::memcpy(&tile_[size_t{r} * width_], &tile_[size_t{same} * width_], size_t{width_} * 2);
  }
}

size_t RawTileEncoder::encode(const RawTileSource& source, uint32_t top, uint32_t left) {
  gather(source, top, left);
  const uint8_t* category = differenceCategoryTable();

  // Pass 1: differences from predictor 1 (left neighbour of the same component;
  // above for the first column; 2^(P-1) to start) and their category counts.
  uint32_t counts[kComponents][17] = {};
  const size_t w = width_;
  for (uint32_t r = 0; r < height_; ++r) {
    const uint16_t* cur = &tile_[r * w];
    uint16_t* d = &diff_[r * w];
    const uint16_t p0 = r == 0 ? uint16_t{1u << (kPrecision - 1)} : cur[-static_cast<ptrdiff_t>(w)];
    const uint16_t p1 = r == 0 ? uint16_t{1u << (kPrecision - 1)} : cur[1 - static_cast<ptrdiff_t>(w)];
    d[0] = static_cast<uint16_t>(cur[0] - p0);
    d[1] = static_cast<uint16_t>(cur[1] - p1);
    for (size_t i = 2; i < w; ++i) d[i] = static_cast<uint16_t>(cur[i] - cur[i - 2]);
    uint8_t* k = &cat_[r * w];
    for (size_t i = 0; i < w; i += 2) {
      k[i] = category[d[i]];
      k[i + 1] = category[d[i + 1]];
      ++counts[0][k[i]];
      ++counts[1][k[i + 1]];
    }
  }
  HuffmanTable tables[kComponents];
  for (int c = 0; c < kComponents; ++c) tables[c] = buildHuffmanTable(std::vector<uint64_t>(counts[c], counts[c] + 17));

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

  // Pass 2: entropy-code into the scratch block, which has room for the worst
  // case (31 bits per sample, every byte stuffed).
  std::memcpy(scratch_.data(), head.data(), head.size());
  BitSink sink(scratch_.data() + head.size());
  const size_t n = diff_.size();
  const uint16_t* d = diff_.data();
  const uint8_t* k = cat_.data();
  for (size_t i = 0; i < n; i += 2) {
    // Extra bits: the difference itself when positive, minus one when negative;
    // in 16-bit arithmetic the low bits come out right either way.
    const uint32_t d0 = d[i], d1 = d[i + 1];
    const uint32_t k0 = k[i], k1 = k[i + 1];
    sink.put2(code[0][k0] | ((d0 - (d0 >> 15)) & extraMask[k0]), static_cast<int>(length[0][k0]),
              code[1][k1] | ((d1 - (d1 >> 15)) & extraMask[k1]), static_cast<int>(length[1][k1]));
  }
  sink.finish();
  const size_t used = head.size() + sink.size();
  scratch_[used] = 0xFF;
  scratch_[used + 1] = 0xD9;
  return used + 2;
}

}  // namespace twindle
