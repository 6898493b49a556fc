#pragma once

// Test helpers: a small lossless JPEG encoder (ITU-T T.81 process 14, the
// layout CR2 frames use) and a reference decoder written literally from the
// format description, reading one byte at a time. The library's decoder
// reads ahead and decodes short codes by table; it must agree with this one
// bit for bit, damage reports included.

#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <vector>

namespace ljpeg_test {

// A Huffman table as a DHT segment carries it.
struct HuffmanSpec {
  std::array<uint8_t, 16> counts{};  // codes of length 1..16
  std::vector<uint8_t> symbols;
};

// Difference lengths 0..16, code lengths 2..10.
inline HuffmanSpec defaultTable() {
  HuffmanSpec t;
  t.counts = {0, 2, 2, 2, 2, 2, 2, 2, 2, 1, 0, 0, 0, 0, 0, 0};
  t.symbols = {6, 7, 5, 8, 4, 9, 3, 10, 2, 11, 1, 12, 0, 13, 14, 15, 16};
  return t;
}

// Codes up to 16 bits long: most lookups need more than the short-code index.
inline HuffmanSpec longCodeTable() {
  HuffmanSpec t;
  t.counts = {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4};
  t.symbols = {12, 11, 13, 10, 14, 9, 15, 8, 16, 7, 6, 5, 4, 3, 2, 1, 0};
  return t;
}

struct StreamSpec {
  int bits = 14;
  int high = 4;
  int wide = 6;  // samples per line per component
  int clrs = 2;
  int psv = 1;
  int pointTransform = 0;
  int restartLines = 0;  // 0: no restart interval
  bool withDht = true;
  bool dhtBeforeSos = true;
  HuffmanSpec table = defaultTable();
};

struct Code {
  uint32_t bits = 0;
  int length = 0;
};

inline std::array<Code, 256> canonicalCodes(const HuffmanSpec& t) {
  std::array<Code, 256> codes{};
  uint32_t code = 0;
  size_t next = 0;
  for (int len = 1; len <= 16; ++len) {
    for (int i = 0; i < t.counts[len - 1]; ++i) codes[t.symbols.at(next++)] = {code++, len};
    code <<= 1;
  }
  return codes;
}

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  void put(uint32_t value, int length) {
    for (int i = length - 1; i >= 0; --i) {
      acc_ = uint8_t(acc_ << 1 | ((value >> i) & 1));
      if (++filled_ == 8) emit();
    }
  }
  // Pads the last byte with 1 bits.
  void flush() {
    while (filled_) put(1, 1);
  }

 private:
  void emit() {
    out_.push_back(acc_);
    if (acc_ == 0xFF) out_.push_back(0x00);
    acc_ = 0;
    filled_ = 0;
  }
  std::vector<uint8_t>& out_;
  uint8_t acc_ = 0;
  int filled_ = 0;
};

inline int predictor(int psv, int left, int above, int aboveLeft) {
  switch (psv) {
    case 1:
      return left;
    case 2:
      return above;
    case 3:
      return aboveLeft;
    case 4:
      return left + above - aboveLeft;
    case 5:
      return left + ((above - aboveLeft) >> 1);
    case 6:
      return above + ((left - aboveLeft) >> 1);
    case 7:
      return (left + above) >> 1;
    default:
      return 0;
  }
}

inline void putSegment(std::vector<uint8_t>& out, uint8_t marker, const std::vector<uint8_t>& payload) {
  out.insert(out.end(), {0xFF, marker, uint8_t((payload.size() + 2) >> 8), uint8_t(payload.size() + 2)});
  out.insert(out.end(), payload.begin(), payload.end());
}

inline std::vector<uint8_t> dhtPayload(const HuffmanSpec& t, uint8_t id = 0) {
  std::vector<uint8_t> p{id};
  p.insert(p.end(), t.counts.begin(), t.counts.end());
  p.insert(p.end(), t.symbols.begin(), t.symbols.end());
  return p;
}

struct Encoded {
  std::vector<uint8_t> bytes;
  size_t entropyStart = 0;  // first byte after the SOS segment
};

// Encodes samples (high x wide x clrs, line by line, components interleaved).
// Samples hold the values after the point transform, below 2^(bits - pt).
inline Encoded encode(const StreamSpec& s, const std::vector<uint16_t>& samples) {
  const int precision = s.bits - s.pointTransform;
  const int lineSamples = s.wide * s.clrs;
  std::vector<uint8_t> out{0xFF, 0xD8};
  if (s.withDht && s.dhtBeforeSos) putSegment(out, 0xC4, dhtPayload(s.table));
  if (s.restartLines) {
    const int interval = s.restartLines * s.wide;
    putSegment(out, 0xDD, {uint8_t(interval >> 8), uint8_t(interval)});
  }
  std::vector<uint8_t> sof{uint8_t(s.bits),      uint8_t(s.high >> 8), uint8_t(s.high),
                           uint8_t(s.wide >> 8), uint8_t(s.wide),      uint8_t(s.clrs)};
  for (int c = 0; c < s.clrs; ++c) sof.insert(sof.end(), {uint8_t(c + 1), 0x11, 0});
  putSegment(out, 0xC3, sof);
  // A nine-byte frame header is followed by one byte of padding.
  if (sof.size() == 9) out.push_back(0);
  std::vector<uint8_t> sos{uint8_t(s.clrs)};
  for (int c = 0; c < s.clrs; ++c) sos.insert(sos.end(), {uint8_t(c + 1), 0x00});
  sos.insert(sos.end(), {uint8_t(s.psv), 0, uint8_t(s.pointTransform)});
  putSegment(out, 0xDA, sos);
  if (s.withDht && !s.dhtBeforeSos) putSegment(out, 0xC4, dhtPayload(s.table));
  const size_t entropyStart = out.size();

  const auto codes = canonicalCodes(s.table);
  BitWriter writer(out);
  std::array<int, 6> vpred{};
  int restartIndex = 0;
  for (int row = 0; row < s.high; ++row) {
    // The first line of the scan and of each restart interval is predicted from the left (T.81 H.1.2.1).
    const bool firstOfInterval = row == 0 || (s.restartLines && row % s.restartLines == 0);
    if (firstOfInterval) {
      vpred.fill(1 << (precision - 1));
      if (row) {
        writer.flush();
        out.insert(out.end(), {0xFF, uint8_t(0xD0 + (restartIndex++ & 7))});
      }
    }
    for (int col = 0; col < s.wide; ++col) {
      for (int c = 0; c < s.clrs; ++c) {
        auto at = [&](int r, int cc) { return int(samples.at(size_t(r) * lineSamples + size_t(cc) * s.clrs + c)); };
        int pred;
        if (col == 0) {
          pred = vpred[c];
          vpred[c] = at(row, 0);
        } else {
          pred = at(row, col - 1);
          if (!firstOfInterval) pred = predictor(s.psv, pred, at(row - 1, col), at(row - 1, col - 1));
        }
        int diff = (at(row, col) - pred) & 0xFFFF;
        if (diff > 32768) diff -= 65536;
        int length = 0;
        while (length < 16 && (std::abs(diff) >> length)) ++length;
        const Code code = codes[length];
        if (!code.length) throw std::logic_error("difference length without a code");
        writer.put(code.bits, code.length);
        if (length && length < 16) writer.put(uint32_t(diff > 0 ? diff : diff + (1 << length) - 1), length);
      }
    }
  }
  writer.flush();
  out.insert(out.end(), {0xFF, 0xD9});
  return {out, entropyStart};
}

// Decoding table as the format describes it: entry 0 the longest code length
// L, then 2^L entries (length << 8 | symbol).
inline std::vector<uint16_t> referenceTable(const HuffmanSpec& t) {
  int longest = 16;
  while (longest && !t.counts[longest - 1]) --longest;
  std::vector<uint16_t> table{uint16_t(longest)};
  size_t next = 0;
  for (int len = 1; len <= longest; ++len)
    for (int i = 0; i < t.counts[len - 1]; ++i, ++next)
      for (int j = 0; j < (1 << (longest - len)); ++j) table.push_back(uint16_t(len << 8 | t.symbols.at(next)));
  table.resize(size_t(1 + (1 << longest)));
  return table;
}

struct EndOfInput {};

// The decoder as the format description states it, over a memory stream
// whose end-of-file flag is "position at the end".
class ReferenceDecoder {
 public:
  ReferenceDecoder(const std::vector<uint8_t>& data, size_t entropyStart, const StreamSpec& s)
      : data_(data), pos_(entropyStart), spec_(s), table_(referenceTable(s.table)) {
    precision_ = s.bits - s.pointTransform;
    line_.assign(size_t(s.wide) * s.clrs * 2, 0);
  }

  int errors = 0;
  int64_t position() const { return int64_t(pos_); }
  int64_t firstReport = INT64_MIN;  // offset of the first damage report, -1 at the end of input

  // Returns the decoded line; throws EndOfInput where the library throws.
  std::vector<uint16_t> row(int jrow) {
    const int lineSamples = spec_.wide * spec_.clrs;
    const int restart = spec_.restartLines ? spec_.restartLines * spec_.wide : INT_MAX;
    const bool firstOfInterval = (int64_t(jrow) * spec_.wide) % restart == 0;
    if (firstOfInterval) {
      vpred_.fill(1 << (precision_ - 1));
      if (jrow) {
        pos_ = pos_ >= 2 ? pos_ - 2 : 0;
        uint16_t mark = 0;
        int c;
        do {
          c = getc();
          mark = uint16_t((mark << 8) + c);
        } while (c != -1 && (mark >> 4) != 0xFFD);
      }
      getbithuff(-1, nullptr);
    }
    uint16_t* cur = line_.data() + (jrow & 1) * lineSamples;
    const uint16_t* up = line_.data() + (~jrow & 1) * lineSamples;
    for (int col = 0; col < spec_.wide; ++col) {
      for (int c = 0; c < spec_.clrs; ++c) {
        const int diff = ljpegDiff();
        int pred;
        if (col) {
          pred = cur[-spec_.clrs];
        } else {
          pred = vpred_[c];
          vpred_[c] += diff;
        }
        if (!firstOfInterval && col) pred = predictor(spec_.psv, pred, up[0], up[-spec_.clrs]);
        *cur = uint16_t(pred + diff);
        if (*cur >> precision_) derror();
        ++cur;
        ++up;
      }
    }
    return std::vector<uint16_t>(cur - lineSamples, cur);
  }

 private:
  int getc() { return pos_ < data_.size() ? data_[pos_++] : -1; }

  void derror() {
    if (errors == 0) {
      if (pos_ >= data_.size()) {
        ++errors;
        firstReport = -1;
        throw EndOfInput{};
      }
      firstReport = int64_t(pos_);
    }
    ++errors;
  }

  unsigned getbithuff(int nbits, const uint16_t* table) {
    if (nbits > 25) return 0;
    if (nbits < 0) {
      buffer_ = 0;
      valid_ = 0;
      reset_ = false;
      return 0;
    }
    if (nbits == 0 || valid_ < 0) return 0;
    while (!reset_ && valid_ < nbits) {
      const int c = getc();
      if (c == -1) break;
      if (c == 0xFF && getc() != 0) {
        reset_ = true;
        break;
      }
      buffer_ = (buffer_ << 8) | uint32_t(c);
      valid_ += 8;
    }
    unsigned v = valid_ == 0 ? 0 : (buffer_ << (32 - valid_)) >> (32 - nbits);
    if (table) {
      valid_ -= table[v] >> 8;
      v = table[v] & 0xFF;
    } else {
      valid_ -= nbits;
    }
    if (valid_ < 0) derror();
    return v;
  }

  int ljpegDiff() {
    const int len = int(getbithuff(table_[0], table_.data() + 1));
    if (len == 16) return -32768;
    const unsigned bits = getbithuff(len, nullptr);
    if (len == 0) return 0;
    if (len < 32 && ((bits >> (len - 1)) & 1)) return int(bits);
    return int(bits - (len >= 32 ? 0xFFFFFFFFu : (1u << len) - 1u));
  }

  const std::vector<uint8_t>& data_;
  size_t pos_;
  StreamSpec spec_;
  std::vector<uint16_t> table_;
  int precision_;
  std::vector<uint16_t> line_;
  std::array<int, 6> vpred_{};
  uint32_t buffer_ = 0;
  int valid_ = 0;
  bool reset_ = false;
};

}  // namespace ljpeg_test
