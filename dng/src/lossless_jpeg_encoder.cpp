/*
 * Encodes samples of up to 16 bits as a lossless JPEG (SOF3) stream in two passes over the same
 * predictor differences. The first pass through forEachDifference only counts each component's
 * difference categories, and each histogram gives that component its own optimal Huffman table
 * through buildHuffmanTable. The second pass walks the samples in the identical order, writing
 * each category's code and extra bits through EntropyWriter, and at each restart boundary flushing
 * the bits and placing an RSTn marker. Both passes must see the same predictions, or a coded
 * category could lack a Huffman code.
 */
#include "dng/lossless_jpeg_encoder.h"

#include <stdexcept>

#include "dng/huffman_code.h"

namespace twindle {

namespace {

// Rejects what the headers cannot carry: width, height and restart interval go into 16-bit fields.
// The interval must cover whole lines because forEachDifference only resets prediction at line
// starts.
void validate(const LosslessJpegParams& p, const std::vector<uint16_t>& samples) {
  if (p.width < 1 || p.width > 65535 || p.height < 1 || p.height > 65535)
    throw std::invalid_argument("lossless JPEG size must be 1..65535 in each direction");
  if (p.components < 1 || p.components > 4) throw std::invalid_argument("a lossless JPEG scan holds 1 to 4 components");
  if (p.precision < 2 || p.precision > 16) throw std::invalid_argument("precision must be 2..16 bits");
  if (p.predictor < 1 || p.predictor > 7) throw std::invalid_argument("predictor must be 1..7");
  if (p.restartInterval < 0 || p.restartInterval > 65535 ||
      (p.restartInterval != 0 && p.restartInterval % p.width != 0))
    throw std::invalid_argument("restart interval must be a multiple of the line width, at most 65535");
  const size_t expected = static_cast<size_t>(p.width) * p.height * p.components;
  if (samples.size() != expected) throw std::invalid_argument("sample count does not match the frame size");
  // At precision 16 every uint16_t fits, so the scan is skipped. At precision 12 the limit is
  // 4096: 4095 passes and 4096 throws.
  if (p.precision < 16) {
    const uint32_t limit = 1u << p.precision;
    for (uint16_t s : samples) {
      if (s >= limit) throw std::invalid_argument("sample exceeds the precision");
    }
  }
}

// Walks the samples in coding order and hands every component's difference to
// `sink(component, diff)`; `restart(count)` is called where a restart marker goes.
template <typename Sink, typename Restart>
void forEachDifference(const LosslessJpegParams& p, const std::vector<uint16_t>& samples, Sink&& sink,
                       Restart&& restart) {
  const int comps = p.components;
  const size_t lineLength = static_cast<size_t>(p.width) * comps;
  // One MCU per pixel, so the interval counts pixels. With width 100 and interval 300, a restart
  // comes every 3 lines.
  const int linesPerInterval = p.restartInterval == 0 ? 0 : p.restartInterval / p.width;
  // 2^(P-1): with P = 12, each interval's first pixel is predicted as 2048.
  const int initial = 1 << (p.precision - 1);
  int restarts = 0;
  for (int line = 0; line < p.height; ++line) {
    const bool intervalStart = line == 0 || (linesPerInterval != 0 && line % linesPerInterval == 0);
    if (line != 0 && intervalStart) restart(restarts++);
    const uint16_t* cur = &samples[line * lineLength];
    // A null row above makes the line behave like the first line of the scan, so no prediction
    // reaches across a restart.
    const uint16_t* above = intervalStart ? nullptr : cur - lineLength;
    for (size_t i = 0; i < lineLength; ++i) {
      int prediction;
      // The first pixel of a line is predicted from the sample above, or from the initial value
      // when there is none.
      if (i < static_cast<size_t>(comps)) {
        prediction = above ? above[i] : initial;
      } else if (!above) {
        prediction = cur[i - comps];  // first line of a scan or interval: Ra
      } else {
        const int ra = cur[i - comps], rb = above[i], rc = above[i - comps];
        switch (p.predictor) {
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
          default:
            prediction = (ra + rb) >> 1;
            break;
        }
      }
      // Differences are taken modulo 2^16 into -32767..32768.
      int diff = (static_cast<int>(cur[i]) - prediction) & 0xFFFF;
      // For example, sample 65535 with prediction 0 masks to 65535 and becomes -1. Sample 0 with
      // prediction 40000 masks to 25536 and stays positive.
      if (diff > 32768) diff -= 65536;
      sink(static_cast<int>(i % comps), diff);
    }
  }
}

// Packs bits MSB first into the caller's vector. Between calls fewer than 8 bits are pending.
class EntropyWriter {
 public:
  explicit EntropyWriter(std::vector<uint8_t>& out) : out_(out) {}

  void put(uint32_t bits, int count) {
    // Older bits above the low pending_ ones are never masked off. They are only shifted upward
    // and never emitted, because each byte is taken just above pending_.
    accumulator_ = (accumulator_ << count) | (bits & ((1u << count) - 1u));
    pending_ += count;
    while (pending_ >= 8) {
      pending_ -= 8;
      emit(static_cast<uint8_t>(accumulator_ >> pending_));
    }
  }

  // Pads the last byte with 1-bits, as T.81 asks before a marker.
  void flush() {
    // For example, 3 pending bits get 5 one-bits, completing the byte.
    if (pending_ > 0) put(0xFF, 8 - pending_);
    accumulator_ = 0;
  }

 private:
  void emit(uint8_t byte) {
    out_.push_back(byte);
    // A data byte 0xFF, padding included, is followed by 0x00 so a decoder does not read a marker
    // there.
    if (byte == 0xFF) out_.push_back(0x00);  // byte stuffing
  }

  std::vector<uint8_t>& out_;
  uint64_t accumulator_ = 0;
  int pending_ = 0;
};

void appendBe16(std::vector<uint8_t>& out, int v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void appendMarker(std::vector<uint8_t>& out, uint8_t marker) {
  out.push_back(0xFF);
  out.push_back(marker);
}

}  // namespace

// Writes SOI, DHT, SOF3, DRI only when there are restarts, SOS, the entropy-coded data and EOI, in
// that order.
std::vector<uint8_t> encodeLosslessJpeg(const LosslessJpegParams& p, const std::vector<uint16_t>& samples) {
  validate(p, samples);

  // 17 bins per component, one per category 0..16.
  std::vector<std::vector<uint64_t>> histograms(p.components, std::vector<uint64_t>(17, 0));
  forEachDifference(
      p, samples, [&](int c, int diff) { ++histograms[c][differenceCategory(diff)]; }, [](int) {});
  std::vector<HuffmanTable> tables;
  for (const auto& histogram : histograms) tables.push_back(buildHuffmanTable(histogram));

  std::vector<uint8_t> out;
  out.reserve(samples.size() + samples.size() / 2 + 1024);
  appendMarker(out, 0xD8);

  appendMarker(out, 0xC4);
  int dhtLength = 2;
  // Each table adds one class/destination byte, 16 length counts and its symbols.
  for (const HuffmanTable& t : tables) dhtLength += 17 + static_cast<int>(t.symbols.size());
  appendBe16(out, dhtLength);
  for (int c = 0; c < p.components; ++c) {
    out.push_back(static_cast<uint8_t>(c));  // class 0 (lossless/DC), destination c
    out.insert(out.end(), tables[c].counts.begin(), tables[c].counts.end());
    out.insert(out.end(), tables[c].symbols.begin(), tables[c].symbols.end());
  }

  appendMarker(out, 0xC3);
  // 8 bytes plus 3 per component: two components give 14.
  appendBe16(out, 8 + 3 * p.components);
  out.push_back(static_cast<uint8_t>(p.precision));
  appendBe16(out, p.height);
  appendBe16(out, p.width);
  out.push_back(static_cast<uint8_t>(p.components));
  for (int c = 0; c < p.components; ++c) {
    out.push_back(static_cast<uint8_t>(c + 1));  // component identifier
    out.push_back(0x11);                         // sampling factors 1 x 1
    out.push_back(0);                            // no quantisation table in lossless mode
  }

  if (p.restartInterval != 0) {
    appendMarker(out, 0xDD);
    appendBe16(out, 4);
    appendBe16(out, p.restartInterval);
  }

  appendMarker(out, 0xDA);
  // 6 bytes plus 2 per component.
  appendBe16(out, 6 + 2 * p.components);
  out.push_back(static_cast<uint8_t>(p.components));
  for (int c = 0; c < p.components; ++c) {
    out.push_back(static_cast<uint8_t>(c + 1));
    // The high nibble picks lossless table c. The low nibble, an AC table, is 0.
    out.push_back(static_cast<uint8_t>(c << 4));  // table c
  }
  // In lossless mode Ss carries the predictor.
  out.push_back(static_cast<uint8_t>(p.predictor));  // Ss: predictor selection
  out.push_back(0);                                  // Se
  out.push_back(0);                                  // Ah, Al: no point transform

  EntropyWriter writer(out);
  forEachDifference(
      p, samples,
      [&](int c, int diff) {
        const HuffmanTable& t = tables[c];
        const int category = differenceCategory(diff);
        writer.put(t.code[category], t.length[category]);
        // Category 0 is difference 0 alone and needs no extra bits.
        if (category == 0 || category == 16) return;  // 32768 has no extra bits
        // For negative differences the low bits of diff - 1 are sent, because put masks to
        // `category` bits. Diff -3 (category 2) sends 00, and diff 3 sends 11.
        const int extra = diff < 0 ? diff - 1 : diff;
        writer.put(static_cast<uint32_t>(extra), category);
      },
      [&](int count) {
        writer.flush();
        // Markers cycle RST0..RST7, so the ninth restart (count 8) is RST0 again.
        appendMarker(out, static_cast<uint8_t>(0xD0 + (count & 7)));
      });
  // Pads the last byte before EOI.
  writer.flush();
  appendMarker(out, 0xD9);
  return out;
}

}  // namespace twindle
