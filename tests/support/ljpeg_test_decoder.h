/*
 * Decodes one lossless JPEG stream held in caller memory. decode walks the marker segments (DHT
 * tables, the SOF3 frame header, the DRI restart interval) up to SOS. decodeScan then reads the
 * entropy-coded data through bit, decodeSymbol and receive, and decode finally requires EOI as the
 * last two bytes. All helpers share the read state in pos_, current_ and bitsLeft_, and decode
 * never resets it, so each instance decodes once. The result carries the frame parameters and each
 * table's code-length counts along with the samples.
 */
#pragma once
// An independent lossless JPEG (ITU-T T.81 process 14) decoder for the forge's
// tests: it reads the marker segments, decodes the Huffman-coded differences
// with the standard's DECODE procedure, checks every restart marker and applies
// the predictors, including the first line of each restart interval.

#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace forge_test {

// samples holds height lines, each of width*components interleaved values.
struct DecodedLosslessJpeg {
  int width = 0, height = 0, components = 0, precision = 0, predictor = 0, restartInterval = 0;
  std::map<int, std::array<uint8_t, 16>> tableCounts;  // by destination
  std::vector<uint16_t> samples;                       // lines of width * components
};

class LosslessJpegTestDecoder {
 public:
  // Stores only the pointer, so the data must outlive the decoder.
  LosslessJpegTestDecoder(const uint8_t* data, size_t size) : d_(data), size_(size) {}

  DecodedLosslessJpeg decode() {
    DecodedLosslessJpeg out;
    if (byte() != 0xFF || byte() != 0xD8) throw std::runtime_error("no SOI");
    std::vector<int> tableOf;
    for (;;) {
      if (byte() != 0xFF) throw std::runtime_error("marker expected");
      const int marker = byte();
      const int length = (byte() << 8) | byte();
      // length counts its own two bytes, so the segment ends length-2 bytes after them.
      const size_t end = pos_ + length - 2;
      if (end > size_) throw std::runtime_error("segment past the end");
      if (marker == 0xC4) {
        while (pos_ < end) {
          const int id = byte();
          // Only class 0 with destinations 0 to 3 is accepted, and the class/destination byte
          // itself is the key.
          if (id > 3) throw std::runtime_error("not a lossless table class/destination");
          Table t;
          int total = 0;
          // The number of symbols is the sum of the 16 per-length counts.
          for (int i = 0; i < 16; ++i) total += (t.counts[i] = byte());
          for (int i = 0; i < total; ++i) t.symbols.push_back(static_cast<uint8_t>(byte()));
          buildDecoding(t);
          // A later table with the same id replaces the earlier one.
          tables_[id] = t;
          out.tableCounts[id] = t.counts;
        }
      } else if (marker == 0xC3) {
        out.precision = byte();
        out.height = (byte() << 8) | byte();
        out.width = (byte() << 8) | byte();
        out.components = byte();
        // The component specifications after the count are skipped without being checked.
        pos_ = end;
      } else if (marker == 0xDD) {
        out.restartInterval = (byte() << 8) | byte();
      } else if (marker == 0xDA) {
        const int ns = byte();
        if (ns != out.components) throw std::runtime_error("scan must hold every component");
        for (int i = 0; i < ns; ++i) {
          // The component selector is skipped. The high nibble of the next byte picks the table
          // for the i-th component in scan order.
          byte();
          tableOf.push_back(byte() >> 4);
        }
        out.predictor = byte();
        // Se is skipped. Ah and Al share the last byte, which must be 0.
        byte();
        if (byte() != 0) throw std::runtime_error("point transform not supported");
        // Breaks before the length check because the entropy-coded data follows SOS directly.
        break;
      } else {
        throw std::runtime_error("unexpected marker");
      }
      if (pos_ != end) throw std::runtime_error("segment length mismatch");
    }
    decodeScan(out, tableOf);
    if (byte() != 0xFF || byte() != 0xD9) throw std::runtime_error("no EOI after the scan");
    if (pos_ != size_) throw std::runtime_error("bytes after EOI");
    return out;
  }

 private:
  struct Table {
    std::array<uint8_t, 16> counts{};
    std::vector<uint8_t> symbols;
    std::array<int, 17> minCode{}, maxCode{}, valuePointer{};
  };

  // Codes of each length are consecutive, and each length starts from the previous length's next
  // code shifted left. Counts of 0 at length 1 and 2 at length 2 give codes 00 and 01 (minCode 0,
  // maxCode 1), and length 3 starts at 4. maxCode -1 marks a length with no codes.
  static void buildDecoding(Table& t) {
    int code = 0, k = 0;
    for (int len = 1; len <= 16; ++len) {
      t.valuePointer[len] = k;
      t.minCode[len] = code;
      code += t.counts[len - 1];
      k += t.counts[len - 1];
      t.maxCode[len] = t.counts[len - 1] ? code - 1 : -1;
      code <<= 1;
    }
  }

  int byte() {
    if (pos_ >= size_) throw std::runtime_error("unexpected end of data");
    return d_[pos_++];
  }

  // Bits come out most significant first. A 0xFF byte must be followed by a stuffed 0x00, which is
  // consumed.
  int bit() {
    if (bitsLeft_ == 0) {
      current_ = byte();
      if (current_ == 0xFF) {
        const int next = byte();
        if (next != 0) throw std::runtime_error("marker inside entropy-coded data");
      }
      bitsLeft_ = 8;
    }
    --bitsLeft_;
    return (current_ >> bitsLeft_) & 1;
  }

  int receive(int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | bit();
    return v;
  }

  // Extends the code one bit at a time until it is at or below maxCode for its length, then uses
  // the offset from minCode to index the symbols.
  int decodeSymbol(const Table& t) {
    int code = bit();
    for (int len = 1; len <= 16; ++len) {
      if (code <= t.maxCode[len]) return t.symbols[t.valuePointer[len] + code - t.minCode[len]];
      code = (code << 1) | bit();
    }
    throw std::runtime_error("invalid Huffman code");
  }

  void decodeScan(DecodedLosslessJpeg& out, const std::vector<int>& tableOf) {
    const int comps = out.components;
    const size_t lineLength = static_cast<size_t>(out.width) * comps;
    out.samples.assign(lineLength * out.height, 0);
    // The interval must be a whole number of lines. Width 1000 with an interval of 2000 gives a
    // restart every 2 lines.
    const int linesPerInterval = out.restartInterval ? out.restartInterval / out.width : 0;
    if (out.restartInterval && out.restartInterval % out.width)
      throw std::runtime_error("restart interval is not whole lines");
    int expectedRestart = 0;
    for (int line = 0; line < out.height; ++line) {
      const bool intervalStart = line == 0 || (linesPerInterval && line % linesPerInterval == 0);
      if (line != 0 && intervalStart) {
        bitsLeft_ = 0;  // the rest of the byte is padding
        // Markers cycle through RST0 to RST7. Setting bitsLeft_ to 0 first drops the leftover bits
        // of the last byte.
        if (byte() != 0xFF || byte() != 0xD0 + (expectedRestart++ & 7))
          throw std::runtime_error("restart marker missing");
      }
      uint16_t* cur = &out.samples[line * lineLength];
      // On an interval's first line, above is null, so that line is predicted like the image's
      // first line.
      const uint16_t* above = intervalStart ? nullptr : cur - lineLength;
      for (size_t i = 0; i < lineLength; ++i) {
        const int c = static_cast<int>(i % comps);
        const int ssss = decodeSymbol(tables_.at(tableOf[c]));
        int diff = 0;
        // SSSS 16 means a difference of 32768, with no extra bits read.
        if (ssss == 16) {
          diff = 32768;
        } else if (ssss > 0) {
          diff = receive(ssss);
          // A value below half the range is negative: SSSS 3 with bits 010 (2) gives 2 - 7 = -5.
          if (diff < (1 << (ssss - 1))) diff -= (1 << ssss) - 1;
        }
        int prediction;
        if (i < static_cast<size_t>(comps)) {
          // The first sample of each component uses the sample above it, or 2^(P-1) on an
          // interval's first line, e.g. 8192 at 14 bits.
          prediction = above ? above[i] : 1 << (out.precision - 1);
        } else if (!above) {
          // The rest of an interval's first line is predicted from its left neighbour alone.
          prediction = cur[i - comps];
        } else {
          const int ra = cur[i - comps], rb = above[i], rc = above[i - comps];
          switch (out.predictor) {
            case 1:
              prediction = ra;
              break;
            case 2:
              prediction = rb;
              break;
            case 3:
              prediction = rc;
              break;
            case 4:
              prediction = ra + rb - rc;
              break;
            case 5:
              prediction = ra + ((rb - rc) >> 1);
              break;
            case 6:
              prediction = rb + ((ra - rc) >> 1);
              break;
            case 7:
              prediction = (ra + rb) >> 1;
              break;
            default:
              throw std::runtime_error("bad predictor");
          }
        }
        // The sum wraps modulo 65536.
        cur[i] = static_cast<uint16_t>((prediction + diff) & 0xFFFF);
      }
    }
    // Drops the padding bits so that the EOI check starts on a byte boundary.
    bitsLeft_ = 0;
  }

  const uint8_t* d_;
  size_t size_;
  // A single cursor shared by byte, bit and the marker parser.
  size_t pos_ = 0;
  int current_ = 0;
  int bitsLeft_ = 0;
  std::map<int, Table> tables_;
};

inline DecodedLosslessJpeg decodeLosslessJpeg(const std::vector<uint8_t>& bytes, size_t offset = 0,
                                              size_t size = std::string::npos) {
  // npos means everything from offset to the end of the data.
  if (size == std::string::npos) size = bytes.size() - offset;
  if (offset > bytes.size() || bytes.size() - offset < size) throw std::runtime_error("stream outside the data");
  return LosslessJpegTestDecoder(bytes.data() + offset, size).decode();
}

}  // namespace forge_test
