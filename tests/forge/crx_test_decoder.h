// A small CRX reader for the forge's tests, written from the decoder's rules
// rather than from the encoder: bit reader, the exact line decoders, the
// quantisation-parameter map and the frame-header walk. It checks each
// structural rule a decoder relies on and reports the first one broken.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "crx_wavelet.h"

namespace crx_test {

// Carries the message of the first broken rule; every check in this reader goes through require,
// so a test sees which rule failed.
struct DecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline void require(bool ok, const std::string& what) {
  if (!ok) throw DecodeError(what);
}

// Big-endian reads: be16 of the bytes 0xFF 0x01 is 0xFF01, and be32 joins two such words, high
// word first.
inline uint32_t be16(const uint8_t* p) {
  return (uint32_t(p[0]) << 8) | p[1];
}
inline uint32_t be32(const uint8_t* p) {
  return (be16(p) << 16) | be16(p + 2);
}

// Reads the most significant bit of each byte first. Bits past the end read as zero instead of
// failing, so callers compare bitsRead with the buffer size afterwards.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  unsigned bit() {
    const size_t byte = pos_ >> 3;
    const unsigned b = byte < size_ ? (data_[byte] >> (7 - (pos_ & 7))) & 1u : 0u;
    ++pos_;
    return b;
  }
  uint32_t bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | bit();
    return v;
  }
  // Counts zero bits up to the terminating one, which it consumes. The stopAt bound matters
  // because past-end bits are all zero: without it a truncated stream would loop forever.
  uint32_t zeros(uint32_t stopAt) {
    uint32_t z = 0;
    while (bit() == 0) {
      require(++z <= stopAt, "runaway zero bits");
    }
    return z;
  }
  // Reads a unary prefix of z zeros, then either k low bits or, once z reaches limit, an escaped
  // value of escapeBits bits. With k = 2 the bits 001 10 give z = 2 and (2 << 2) | 2 = 10.
  uint32_t code(int k, uint32_t limit, int escapeBits) {
    const uint32_t z = zeros(1u << 16);
    if (z >= limit) return bits(escapeBits);
    return (z << k) | bits(k);
  }
  size_t bitsRead() const { return pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Gives the next Rice parameter from the last code c: it drops one when c is under half of 2^k,
// and rises one when c >> k exceeds 2 and another when it exceeds 5. With k = 3 and c = 50, c >> 3
// = 6, so n = 5; with c = 2 it drops to 2. At k = 0 the drop term is zero, so k never goes
// negative. A cap of 0 means no cap.
inline int predictK(int k, uint32_t c, int cap) {
  int n = k - (c < ((1u << k) >> 1)) + ((c >> k) > 2) + ((c >> k) > 5);
  return (cap == 0 || n < cap) ? n : cap;
}
// Maps unsigned codes to alternating signs: 0, 1, 2 and 3 become 0, -1, 1 and -2.
inline int32_t signedOf(uint32_t c) {
  return static_cast<int32_t>(c >> 1) ^ -static_cast<int32_t>(c & 1);
}
// Picks among L + D, L and T by two sign comparisons. With L = 10, T = 20 and TL = 15, D = 5, the
// index is 1 and the result is 15; with TL = 5 the index is 3 and the result is 20, in both cases
// the median of L, T and L + T - TL.
inline int32_t median(int32_t L, int32_t T, int32_t TL) {
  const int32_t D = T - TL;
  const int32_t list[4] = {L + D, L + D, L, T};
  return list[2 * ((TL < L) ^ (D < 0)) + ((L < T) ^ (D < 0))];
}

// Run exponents: each continuation bit in run state s adds 1 << J[s] samples, and J[s] extra bits
// finish a run that stops before the line end.
constexpr int J[32] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,  2,  3,  3,  3,  3,
                       4, 4, 5, 5, 6, 6, 7, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// One subband's line decoder state.
class LineDecoder {
 public:
  // store_ holds two rows of cols + 2 cells, with a guard cell on each side; above_ and cur_ point
  // into it and trade places on each line. k_line_ keeps the k reached at each column for the next
  // line of the no-reference mode.
  LineDecoder(const uint8_t* data, size_t codedBytes, int cols, int rows, bool partial)
      : in_(data, codedBytes),
        cols_(cols),
        rows_(rows),
        partial_(partial),
        store_(2 * (cols + 2), 0),
        k_line_(cols, 0) {}

  // Rows must be requested in order, at most rows_ of them. The first row resets the run state and
  // k, and each later row makes the previous row the one above. The returned copy leaves out the
  // two guard cells.
  std::vector<int32_t> line() {
    require(done_ < rows_, "line beyond the band");
    if (done_ == 0) {
      run_ = k_ = 0;
      above_ = store_.data();
      cur_ = store_.data() + cols_ + 2;
    } else {
      std::swap(above_, cur_);
    }
    // Partial bands predict each value from its neighbours; the others code values directly and
    // use the neighbours only to choose run mode and k.
    if (partial_)
      done_ == 0 ? topLine() : refLine();
    else
      done_ == 0 ? topNoRef() : lineNoRef();
    ++done_;
    return std::vector<int32_t>(cur_ + 1, cur_ + 1 + cols_);
  }
  size_t bitsRead() const { return in_.bitsRead(); }

 private:
  uint32_t sym() { return in_.code(k_, 41, 21); }
  // Reads a run of at most remaining samples, where a first bit of 0 means no run. Each further 1
  // adds 1 << J[run_] and raises run_; a run that reaches the line end stops without a closing 0
  // or remainder bits. Otherwise J[run_] bits add the remainder and run_ steps back. From run_ =
  // 0, the bits 1 1 1 0 give n = 3 and leave run_ at 1.
  int runLength(int remaining) {
    if (!in_.bits(1)) return 0;
    int n = 1;
    while (in_.bits(1)) {
      n += 1 << J[run_];
      if (n > remaining) {
        n = remaining;
        break;
      }
      if (run_ < 31) ++run_;
      if (n == remaining) break;
    }
    if (n < remaining) {
      if (J[run_]) n += in_.bits(J[run_]);
      if (run_ > 0) --run_;
      require(n <= remaining, "run overshoots the line");
    }
    return n;
  }
  // First line of a partial band: each value is predicted by its left neighbour, starting from 0.
  // A zero left value allows a run of zeros, and the last column is always a plain symbol.
  void topLine() {
    int* c = cur_;
    c[0] = 0;
    int p = 1, len = cols_;
    for (; len > 1; --len) {
      int32_t pred = c[p - 1];
      if (c[p - 1] == 0) {
        const int n = runLength(len);
        for (int i = 0; i < n; ++i, ++p) c[p] = c[p - 1];
        len -= n;
        if (len <= 0) break;
        pred = 0;
      }
      const uint32_t code = sym();
      c[p++] = pred + signedOf(code);
      k_ = predictK(k_, code, 15);
    }
    if (len == 1) {
      const uint32_t code = sym();
      c[p] = c[p - 1] + signedOf(code);
      k_ = predictK(k_, code, 15);
    }
    c[cols_ + 1] = c[cols_] + 1;
  }
  // Decodes column p from either the median of left, above and above-left, or from above alone.
  // With lookAhead, k follows the mean of the code and twice the size of the step from above to
  // above-right: code 4 and a step of 3 give (4 + 6) >> 1 = 5.
  void refSymbol(int p, bool useMedian, bool lookAhead) {
    int* c = cur_;
    int* a = above_;
    const int32_t pred = useMedian ? median(c[p - 1], a[p], a[p - 1]) : a[p];
    const uint32_t code = sym();
    c[p] = pred + signedOf(code);
    const uint32_t kc = lookAhead ? (code + std::abs(2 * (a[p + 1] - a[p]))) >> 1 : code;
    k_ = predictK(k_, kc, 15);
  }
  // The left guard takes the first value above, so the median at column 1 sees a left value equal
  // to the one above. Run mode starts only when the left value equals both above and above-right,
  // and a run repeats the left value.
  void refLine() {
    int* c = cur_;
    int* a = above_;
    c[0] = a[1];
    int p = 1, len = cols_;
    for (; len > 1; --len) {
      if (c[p - 1] != a[p] || c[p - 1] != a[p + 1]) {
        refSymbol(p++, true, true);
      } else {
        const int n = runLength(len);
        for (int i = 0; i < n; ++i, ++p) c[p] = c[p - 1];
        len -= n;
        // The sample that ends a run is predicted from above only, and it looks ahead only when it
        // is not the last column.
        if (len > 0) refSymbol(p++, false, len > 1);
      }
    }
    if (len == 1) refSymbol(p, true, false);
    c[cols_ + 1] = c[cols_] + 1;
  }
  // First line without reference: values are coded directly, and a zero left neighbour opens run
  // mode, the left guard being 0. After each column the current k goes into k_line_ for the next
  // line.
  void topNoRef() {
    int* c = cur_;
    above_[0] = c[0] = 0;
    int p = 1, len = cols_;
    for (; len > 1; --len) {
      if (c[p - 1] != 0) {
        const uint32_t code = sym();
        c[p] = signedOf(code);
        k_ = predictK(k_, code, 15);
      } else {
        const int n = runLength(len);
        for (int i = 0; i < n; ++i, ++p) k_line_[p - 1] = c[p] = 0;
        len -= n;
        if (len <= 0) break;
        const uint32_t code = sym();
        // The sample after a run that stops short is coded shifted by one, which leaves zero out:
        // code 0 gives -1 and code 1 gives 1.
        c[p] = signedOf(code + 1);
        k_ = predictK(k_, code, 15);
      }
      k_line_[p - 1] = k_;
      ++p;
    }
    if (len == 1) {
      const uint32_t code = sym();
      c[p] = signedOf(code);
      k_ = predictK(k_, code, 15);
      k_line_[p - 1] = k_;
    }
    c[cols_ + 1] = 0;
  }
  // Updates k without the cap. It then raises k by one when the previous line's k at the next
  // column exceeds it by more than one, and otherwise caps it at 15, so a raised k is not capped.
  // k_line_[i + 1] still holds the previous line's value, because this line has only written up to
  // i.
  void hintedK(uint32_t code, int i) {
    k_ = predictK(k_, code, 0);
    if (k_line_[i + 1] - k_ > 1)
      ++k_;
    else
      k_ = std::min(k_, 15);
  }
  // The value of column i sits at c[i + 1]. Run mode is chosen when left, above and above-right
  // are all zero, and a run that reaches the line end returns at once.
  void lineNoRef() {
    int* c = cur_;
    int* a = above_;
    int i = 0;
    for (; i < cols_ - 1; ++i) {
      if (a[i + 2] | a[i + 1] | c[i]) {
        const uint32_t code = sym();
        c[i + 1] = signedOf(code);
        hintedK(code, i);
      } else {
        const int n = runLength(cols_ - i);
        for (int j = 0; j < n; ++j, ++i) k_line_[i] = c[i + 1] = 0;
        if (i >= cols_) return;
        const uint32_t code = sym();
        c[i + 1] = signedOf(code + 1);
        // The last column has no next-column hint from the line above, so it uses the plain capped
        // update.
        if (i == cols_ - 1)
          k_ = predictK(k_, code, 15);
        else
          hintedK(code, i);
      }
      k_line_[i] = k_;
    }
    if (i == cols_ - 1) {
      const uint32_t code = sym();
      c[i + 1] = signedOf(code);
      k_ = predictK(k_, code, 15);
      k_line_[i] = k_;
    }
  }

  BitReader in_;
  int cols_, rows_;
  bool partial_;
  std::vector<int32_t> store_;
  std::vector<int32_t> k_line_;
  int32_t* above_ = nullptr;
  int32_t* cur_ = nullptr;
  int done_ = 0, run_ = 0, k_ = 0;
};

// Decodes a quantisation-parameter map of cols x rows (values as stored + 4).
inline std::vector<int32_t> decodeQpMap(const uint8_t* data, size_t size, int cols, int rows) {
  // Codes escape after 23 zeros with 8-bit values, and k is capped at 7. The first row is a
  // running sum from 0; later rows add the median prediction and look ahead at the step in the row
  // above, as refSymbol does.
  BitReader in(data, size);
  std::vector<int32_t> a(cols + 2, 0), c(cols + 2, 0), out;
  int k = 0;
  for (int r = 0; r < rows; ++r) {
    if (r == 0) {
      c[0] = 0;
      for (int i = 0; i < cols; ++i) {
        const uint32_t code = in.code(k, 23, 8);
        c[i + 1] = c[i] + signedOf(code);
        k = predictK(k, code, 7);
      }
    } else {
      // As in refLine, the left guard copies the first value above.
      c[0] = a[1];
      for (int i = 0; i < cols; ++i) {
        const uint32_t code = in.code(k, 23, 8);
        c[i + 1] = median(c[i], a[i + 1], a[i]) + signedOf(code);
        const uint32_t kc = i + 1 < cols ? (code + 2 * std::abs(a[i + 2] - a[i + 1])) >> 1 : code;
        k = predictK(k, kc, 7);
      }
    }
    c[cols + 1] = c[cols] + 1;
    for (int i = 0; i < cols; ++i) out.push_back(c[i + 1] + 4);
    // The current row becomes the row above for the next pass.
    std::swap(a, c);
  }
  return out;
}

// size counts the band's bytes with padding and codedBytes counts them without it. qpValue comes
// from 0xFF03 headers, and stepScale and stepBase come from 0xFF13 headers.
struct SubbandHeader {
  uint32_t size = 0;
  uint64_t codedBytes = 0;
  int qpValue = 0;
  bool partial = false;
  uint32_t stepScale = 0, stepBase = 0;
  uint64_t offset = 0;  // from the start of the tile data of the frame
};
struct PlaneHeader {
  uint32_t bytes = 0;
  bool partial = false;
  int rounding = 0;
  std::vector<SubbandHeader> bands;
};
struct TileHeader {
  uint32_t bytes = 0;
  bool hasQpMap = false;
  uint32_t qpMapBytes = 0;
  uint32_t extraBytes = 0;
  uint64_t offset = 0;
  std::vector<PlaneHeader> planes;
};

// Walks a frame header of `headerSize` bytes for `tileCount` tiles of
// `planeCount` planes and `bandCount` bands; checks signatures, lengths,
// indices, coded sizes and that every band lies inside the sample.
inline std::vector<TileHeader> readFrameHeader(const std::vector<uint8_t>& sample, uint32_t headerSize, int tileCount,
                                               int planeCount, int bandCount) {
  // Each tile header has a signature, a body length of 8 (or 16 for 0xFF11 only), the tile's
  // bytes, its index, and flags that are 0x4000 exactly when the body is 16 bytes. The longer body
  // adds the map bytes, the extra bytes and a zero word. Tiles lie back to back after the header.
  require(headerSize <= sample.size(), "frame header larger than the sample");
  const uint8_t* h = sample.data();
  uint32_t pos = 0;
  uint64_t tileOffset = 0;
  std::vector<TileHeader> tiles;
  for (int t = 0; t < tileCount; ++t) {
    require(headerSize - pos >= 12, "short tile header");
    const uint32_t sig = be16(h + pos), len = be16(h + pos + 2);
    require(sig == 0xFF01 || sig == 0xFF11, "tile signature");
    require(len == 8 || (sig == 0xFF11 && len == 16), "tile header length");
    require(pos + 4 + len <= headerSize, "tile header beyond the frame header");
    TileHeader tile;
    tile.bytes = be32(h + pos + 4);
    require(be16(h + pos + 8) == uint32_t(t), "tile index");
    require(be16(h + pos + 10) == (len == 16 ? 0x4000u : 0u), "tile flags");
    if (len == 16) {
      tile.hasQpMap = true;
      tile.qpMapBytes = be32(h + pos + 12);
      tile.extraBytes = be16(h + pos + 16);
      require(be16(h + pos + 18) == 0, "tile reserved word");
    }
    tile.offset = tileOffset;
    tileOffset += tile.bytes;
    pos += 4 + len;
    uint64_t planeOffset = 0;
    for (int p = 0; p < planeCount; ++p) {
      require(headerSize - pos >= 12, "short plane header");
      const uint32_t psig = be16(h + pos);
      require(psig == 0xFF02 || psig == 0xFF12, "plane signature");
      require(be16(h + pos + 2) == 8, "plane header length");
      PlaneHeader plane;
      plane.bytes = be32(h + pos + 4);
      // Byte 8 of a plane header holds the index in its high nibble, the partial flag in bit 3,
      // two rounding bits, and a zero bit 0.
      require((h[pos + 8] >> 4) == p, "plane index");
      plane.partial = (h[pos + 8] & 8) != 0;
      plane.rounding = (h[pos + 8] >> 1) & 3;
      require((h[pos + 8] & 1) == 0 && h[pos + 9] == 0 && h[pos + 10] == 0 && h[pos + 11] == 0, "plane reserved bits");
      pos += 12;
      uint64_t bandOffset = 0;
      for (int b = 0; b < bandCount; ++b) {
        require(headerSize - pos >= 4, "short subband header");
        const uint32_t bsig = be16(h + pos), blen = be16(h + pos + 2);
        require(pos + 4 + blen <= headerSize, "subband header beyond the frame header");
        SubbandHeader band;
        band.size = be32(h + pos + 4);
        require((h[pos + 8] >> 4) == b, "band index");
        if (bsig == 0xFF03) {
          require(blen == 8, "0xFF03 length");
          band.partial = (h[pos + 8] & 8) != 0;
          // The 8-bit qp value spans the low 3 bits of byte 8 and the high 5 bits of byte 9; the
          // padding takes the remaining 19 bits.
          band.qpValue = ((h[pos + 8] & 7) << 5) | (h[pos + 9] >> 3);
          const uint32_t pad = ((h[pos + 9] & 7) << 16) | (h[pos + 10] << 8) | h[pos + 11];
          require(pad <= band.size, "padding larger than the band");
          band.codedBytes = band.size - pad;
        } else {
          require(bsig == 0xFF13 && blen == 16, "subband signature");
          require((h[pos + 8] & 15) == 0 && h[pos + 9] == 0 && be16(h + pos + 18) == 0, "0xFF13 reserved bits");
          // A 0xFF13 body is 16 bytes: step scale, step base, 16-bit padding and a zero word.
          band.stepScale = be16(h + pos + 10);
          band.stepBase = be32(h + pos + 12);
          const uint32_t pad = be16(h + pos + 16);
          require(pad <= band.size, "padding larger than the band");
          band.codedBytes = band.size - pad;
        }
        // Band data follows the tile's map and extra bytes, then the earlier planes and bands of
        // the same tile.
        band.offset = tile.offset + tile.qpMapBytes + tile.extraBytes + planeOffset + bandOffset;
        require(headerSize + band.offset + band.size <= sample.size(), "band beyond the sample");
        bandOffset += band.size;
        pos += 4 + blen;
        plane.bands.push_back(band);
      }
      require(bandOffset == plane.bytes, "plane bytes disagree with its bands");
      planeOffset += plane.bytes;
      tile.planes.push_back(plane);
    }
    require(tile.qpMapBytes + tile.extraBytes + planeOffset == tile.bytes, "tile bytes disagree with its planes");
    tiles.push_back(tile);
  }
  // At most three bytes may follow the last header, and the sample must end exactly where the last
  // tile does.
  require(headerSize - pos <= 3, "frame header longer than its tiles");
  require(headerSize + tileOffset == sample.size(), "sample size disagrees with the tiles");
  return tiles;
}

// Gives the step for a qp value v averaged over d, where every 6 units of v/d double the step. v =
// 36 with d = 1 gives 40, 42 gives 80, 35 gives 72 >> 1 = 36, and 0 gives 40 >> 6 = 0.
inline uint32_t qStep(int v, int d) {
  static const uint32_t tbl[6] = {40, 45, 51, 57, 64, 72};
  const int q = v / d;
  return q < 36 ? tbl[q % 6] >> (6 - v / (6 * d)) : tbl[q % 6] << (v / (6 * d) - 6);
}

struct Cmp1 {
  int version, width, height, tileWidth, tileHeight, bits, planes, cfa, codingType, levels;
  uint32_t headerSize;
};

// Reads the fields of the CMP1 payload at fixed big-endian offsets; bytes 25 and 26 each pack two
// nibbles.
inline Cmp1 readCmp1(const std::vector<uint8_t>& p) {
  require(p.size() >= 40, "short CMP1");
  Cmp1 c{};
  c.version = be16(&p[4]);
  c.width = be32(&p[8]);
  c.height = be32(&p[12]);
  c.tileWidth = be32(&p[16]);
  c.tileHeight = be32(&p[20]);
  c.bits = p[24];
  c.planes = p[25] >> 4;
  c.cfa = p[25] & 15;
  c.codingType = p[26] >> 4;
  c.levels = p[26] & 15;
  c.headerSize = be32(&p[28]);
  return c;
}

// Decodes a whole 4-plane frame of coding type 0 into its raw mosaic.
inline std::vector<uint16_t> decodeFrame(const std::vector<uint8_t>& sample, const std::vector<uint8_t>& cmp1Payload) {
  const Cmp1 c = readCmp1(cmp1Payload);
  require(c.planes == 4 && c.codingType == 0, "only 4-plane coding type 0");
  // Each of the four planes holds one sample per 2x2 cell, so planes and tiles are half the frame
  // in each direction, and tile counts round up. A 180 x 134 frame with 90 x 68 tiles gives 90 x
  // 67 planes, 45 x 34 plane tiles and 2 x 2 tiles, the lower ones 33 rows high.
  const int pw = c.width / 2, ph = c.height / 2, tw = c.tileWidth / 2, th = c.tileHeight / 2;
  const int across = (pw + tw - 1) / tw, down = (ph + th - 1) / th;
  const int bandCount = 3 * c.levels + 1;
  const std::vector<TileHeader> tiles = readFrameHeader(sample, c.headerSize, across * down, 4, bandCount);
  const uint8_t* data = sample.data() + c.headerSize;
  // Gives, for each CFA code, the row and column each plane takes inside a 2x2 cell.
  static const int pos[4][4][2] = {{{0, 0}, {0, 1}, {1, 0}, {1, 1}},
                                   {{0, 1}, {0, 0}, {1, 1}, {1, 0}},
                                   {{1, 0}, {1, 1}, {0, 0}, {0, 1}},
                                   {{1, 1}, {1, 0}, {0, 1}, {0, 0}}};
  // Samples come back centred on zero; adding 2^(bits - 1), which is 8192 for 14 bits, and then
  // clamping restores the raw range.
  const int32_t med = 1 << (c.bits - 1), top = (1 << c.bits) - 1;
  std::vector<uint16_t> out(static_cast<size_t>(c.width) * c.height, 0);
  for (int t = 0; t < across * down; ++t) {
    const int tx = t % across, ty = t / across;
    forge::CrxTileRect rect;
    rect.x = tx * tw;
    rect.y = ty * th;
    rect.width = tx + 1 < across ? tw : pw - rect.x;
    rect.height = ty + 1 < down ? th : ph - rect.y;
    // Neighbour bits: 1 means a tile to the right, 2 one to the left, 4 one below and 8 one above.
    if (across > 1) rect.neighbours |= (tx + 1 < across ? 1 : 0) | (tx > 0 ? 2 : 0);
    if (down > 1) rect.neighbours |= (ty + 1 < down ? 4 : 0) | (ty > 0 ? 8 : 0);
    const TileHeader& tile = tiles[t];
    // Step tables of version 0x200 tiles with a map, coarsest first.
    std::vector<std::vector<uint32_t>> tables;
    // One map entry covers 8 plane columns and 2 plane rows, rounded up, so a 45 x 34 tile has a 6
    // x 17 map.
    const int mapCols = (rect.width + 7) / 8, mapRows = (rect.height + 1) / 2;
    if (c.version == 0x200 && tile.hasQpMap) {
      const std::vector<int32_t> map = decodeQpMap(data + tile.offset, tile.qpMapBytes, mapCols, mapRows);
      // Each table sums 2^level map rows per entry, coarsest level first, and repeats the last map
      // row when rows run out. With three levels, the tables sum 4, 2 and 1 rows.
      for (int level = c.levels - 1; level >= 0; --level) {
        const int n = 1 << level, rows = (mapRows + n - 1) / n;
        std::vector<uint32_t> table;
        for (int r = 0; r < rows; ++r)
          for (int col = 0; col < mapCols; ++col) {
            int sum = 0;
            for (int i = 0; i < n; ++i) sum += map[std::min(r * n + i, mapRows - 1) * mapCols + col];
            table.push_back(qStep(sum, n));
          }
        tables.push_back(table);
      }
    }
    const std::vector<forge::CrxBandGeometry> geometry =
        forge::crxBandGeometry(rect.width, rect.height, c.levels, rect.neighbours);
    for (int p = 0; p < 4; ++p) {
      const PlaneHeader& plane = tile.planes[p];
      std::vector<forge::CrxBand> bands(bandCount);
      for (int b = 0; b < bandCount; ++b) {
        const forge::CrxBandGeometry& g = geometry[b];
        const SubbandHeader& sh = plane.bands[b];
        require(sh.codedBytes > 0, "band without data");
        // Only band 0 of a partial plane uses the predictive line mode.
        LineDecoder lines(data + sh.offset, sh.codedBytes, g.cols, g.rows, plane.partial && b == 0);
        bands[b].geometry = g;
        for (int r = 0; r < g.rows; ++r) {
          std::vector<int32_t> line = lines.line();
          if (c.levels > 0) {
            // Band 0 and bands 1 to 3 take table 0, the coarsest, and each further group of three
            // bands takes the next table.
            const int level = b == 0 ? 0 : (b - 1) / 3;
            for (int col = 0; col < g.cols; ++col) {
              uint32_t step;
              if (!tables.empty()) {
                // The geometry's extra rows and columns lie beyond the band's own area. They are
                // removed before the map lookup, and each extra row or column reuses the entry of
                // the nearest own row or column; qStepShift then turns a band column into a map
                // column.
                const int ownRows = g.rows - g.extraAbove - g.extraBelow;
                const int tr = std::clamp(r - g.extraAbove, 0, ownRows - 1);
                int j = (col - g.extraLeft) >> g.qStepShift;
                if (col < g.extraLeft) j = 0;
                if (col >= g.cols - g.extraRight) j = (g.cols - g.extraRight - g.extraLeft - 1) >> g.qStepShift;
                // The step is stepBase plus the table value times stepScale divided by 8, held
                // between 1 and 1474560; without a map, the band's single qp value sets the step.
                const uint32_t raw = sh.stepBase + ((tables[level][tr * mapCols + j] * sh.stepScale) >> 3);
                step = std::clamp<uint32_t>(raw, 1, 1474560);
              } else {
                step = qStep(sh.qpValue, 1);
              }
              // The product is taken in 64 bits before it is narrowed.
              line[col] = static_cast<int32_t>(int64_t(line[col]) * step);
            }
          }
          bands[b].values.insert(bands[b].values.end(), line.begin(), line.end());
        }
        // Since past-end bits read as zero, only this check shows whether a band needed more bits
        // than it holds.
        require(lines.bitsRead() <= sh.codedBytes * 8, "band decoding read past its coded bytes");
      }
      // The inverse transform's result is read row by row, rect.width samples per row.
      const std::vector<int32_t> samples = forge::crxInverseWavelet(bands, rect, c.levels);
      for (int r = 0; r < rect.height; ++r)
        for (int col = 0; col < rect.width; ++col) {
          const int32_t v = std::clamp(samples[r * rect.width + col] + med, 0, top);
          out[(2 * (rect.y + r) + pos[c.cfa][p][0]) * size_t(c.width) + 2 * (rect.x + col) + pos[c.cfa][p][1]] =
              static_cast<uint16_t>(v);
        }
    }
  }
  return out;
}

}  // namespace crx_test
