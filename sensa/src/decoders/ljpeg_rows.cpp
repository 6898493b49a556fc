#include <algorithm>
#include <cstring>
#include <type_traits>

#include "decoder_scratch.h"
#include "decoders/ljpeg.h"
#include "decoders/ljpeg_bit_reader.h"
#include "decoders/ljpeg_fast_table.h"
#include "sensa/sensa.h"
#include "twindle/cpu_clones.h"

namespace {

// Register copy of the bit reader for the line loop. Everything unusual
// (bytes 0xFF, window moves, the end of the entropy data, long codes, damage
// reports) goes through the scratch record and the exact single-call reader.
struct LineBits {
  uint64_t buffer;
  int valid;
  int ahead;  // small: at most the bits held
  const unsigned char* window;
  size_t index;
  size_t fill;

  void loadFrom(const sensa_decoder_scratch_t& s) {
    buffer = s.bitBuffer;
    valid = s.validBits;
    ahead = int(s.aheadBits);
    window = s.window;
    const bool readable = s.windowBase >= 0 && !s.resetFlag;
    index = readable ? size_t(s.cursorOffset - s.windowBase) : 0;
    fill = readable ? s.windowFill : 0;
  }

  void storeTo(sensa_decoder_scratch_t& s) const {
    s.bitBuffer = buffer;
    s.validBits = valid;
    s.aheadBits = ahead;
    if (fill) s.cursorOffset = s.windowBase + int64_t(index);
  }

  static bool hasByteFF(uint64_t word) {
    const uint64_t inverted = ~word;
    return ((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) != 0;
  }

  void refill(Sensa& lib, sensa_decoder_scratch_t& s) {
    if (index + 8 <= fill) {
      uint64_t word;
      std::memcpy(&word, window + index, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      word = __builtin_bswap64(word);
#endif
      if (!hasByteFF(word)) {
        const int bytes = (63 - valid) >> 3;  // at most 63 bits held, so a shift by the count stays defined
        buffer |= (word >> (64 - 8 * bytes)) << (64 - valid - 8 * bytes);
        index += size_t(bytes);
        valid += 8 * bytes;
        ahead += 8 * bytes;
        return;
      }
    }
    storeTo(s);
    ljpeg_bits::load(lib, s, 56);
    loadFrom(s);
  }

  // Tops the buffer up to 56..63 bits when a whole word without a byte 0xFF
  // is at hand, however many it holds (a branch on the bits held would go
  // either way at random); otherwise the refill below 32 bits does the work.
  // The bits below the held ones then already hold the next data.
  inline void topUp() {
    if (index + 8 <= fill) {
      uint64_t word;
      std::memcpy(&word, window + index, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      word = __builtin_bswap64(word);
#endif
      if (!hasByteFF(word)) {
        const int bytes = (63 - valid) >> 3;
        buffer |= word >> valid;
        index += size_t(bytes);
        valid += 8 * bytes;
        ahead += 8 * bytes;
      }
    }
  }

  void consume(int n) {
    buffer <<= n;
    valid -= n;
  }

  // The next difference of the component whose short codes, index shift and
  // full decoding table are given. kTopUp: top the buffer up on the way; a
  // top-up leaves bits enough for two samples of all but the longest codes,
  // so the row loop tops up before every other sample.
  template <bool kTopUp = true>
  inline int difference(Sensa& lib, sensa_decoder_scratch_t& s, const uint32_t* shortCodes, int shortShift,
                        uint16_t* table) {
    // The code is looked up in the buffer as it stands while the buffer is
    // topped up for the next one, which keeps the top-up off the chain from
    // sample to sample; the top-up adds bits only below the ones held.
    if (valid < 32) refill(lib, s);
    const uint64_t current = buffer;
    const int held = valid;
    if (kTopUp) topUp();
    const uint32_t entry = held >= 32 ? shortCodes[current >> shortShift] : 0;
    const int used = ljpeg_fast::used(entry);
    if (!used) {
      storeTo(s);
      const int diff = lib.ljpeg_diff(table);
      loadFrom(s);
      return diff;
    }
    // Most samples are finished by the index bits; the rest read their tail.
    const int diff = ljpeg_fast::tailBits(entry) ? ljpeg_fast::difference(entry, buffer) : ljpeg_fast::value(entry);
    consume(used);
    // What a byte-at-a-time reader would hold: the longest code's bits at
    // least, then those of code and difference.
    const int bitsHeld = valid - ljpeg_fast::unusedNeed(entry);
    if (bitsHeld < ahead) ahead = bitsHeld;
    return diff;
  }

  void reportDamage(Sensa& lib, sensa_decoder_scratch_t& s) {
    storeTo(s);
    ljpeg_bits::reportDamage(lib);
    loadFrom(s);
  }
};

int predict(int psv, int left, int above, int aboveLeft) {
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

// Decodes one line. kClrs fixes the component count for the common layouts
// (0: taken from the header).
template <int kClrs>
void decodeLine(Sensa& lib, jhead& jh, bool firstOfInterval, uint16_t* out, const uint16_t* above) {
  const int clrs = kClrs ? kClrs : jh.jpegClrs;
  const int wide = jh.jpegWide;
  const int sampleBits = jh.jpegBits;
  const int sraw = jh.jpegSraw;
  // The first line of the scan and of each restart interval has no line above
  // (T.81 H.1.2.1): every sample after the first is predicted from its left neighbour.
  const int psv = firstOfInterval ? 1 : jh.jpegPsv;
  const bool checkRange = !(lib.loadFlags & 0x200);
  sensa_decoder_scratch_t& state = *lib.decoderScratch;

  const uint32_t* shortCodes[6];
  int shortShift[6];
  for (int c = 0; c < clrs; ++c) {
    shortCodes[c] = jh.jpegFastTable[c];
    shortShift[c] = 64 - jh.jpegFastBits[c];
  }

  LineBits bits;
  bits.loadFrom(state);
  int sharedPred = 0;
  for (int col = 0; col < wide; ++col) {
    for (int c = 0; c < clrs; ++c, ++out, ++above) {
      const int diff = bits.difference(lib, state, shortCodes[c], shortShift[c], jh.jpegHuff[c]);
      int pred;
      if (sraw && c <= sraw && (col | c)) {
        pred = sharedPred;
      } else if (col) {
        pred = out[-clrs];
      } else {
        pred = jh.jpegVpred[c];
        jh.jpegVpred[c] = int(unsigned(pred) + unsigned(diff));
      }
      if (col && psv != 1) pred = predict(psv, pred, above[0], above[-clrs]);

      const uint16_t sample = uint16_t(unsigned(pred) + unsigned(diff));
      *out = sample;
      if (checkRange && (sample >> sampleBits)) bits.reportDamage(lib, state);
      if (c <= sraw) sharedPred = sample;
    }
  }
  bits.storeTo(state);
}

template <int C, int N, typename Body>
inline void forEachComponent(Body& body) {
  if constexpr (C < N) {
    body(std::integral_constant<int, C>());
    forEachComponent<C + 1, N>(body);
  }
}

// The same for lines whose samples are all predicted from the left neighbour
// (predictor 1, or the first line of an interval) in the full-size layout:
// the components unrolled, their tables in registers.
template <int kClrs>
TWINDLE_CPU_CLONES void decodeLeftPredictedLine(Sensa& lib, jhead& jh, uint16_t* out) {
  const int wide = jh.jpegWide;
  // Samples with bits above the precision are damage (unless the caller lets them pass).
  const unsigned outOfRange = lib.loadFlags & 0x200 ? 0u : 0xFFFFu << jh.jpegBits & 0xFFFFu;
  sensa_decoder_scratch_t& state = *lib.decoderScratch;

  const uint32_t* shortCodes[kClrs];
  int shortShift[kClrs];
  for (int c = 0; c < kClrs; ++c) {
    shortCodes[c] = jh.jpegFastTable[c];
    shortShift[c] = 64 - jh.jpegFastBits[c];
  }

  LineBits bits;
  bits.loadFrom(state);
  // The first column continues from the components' running predictions,
  // the others from the sample to the left.
  auto first = [&](auto component) {
    constexpr int c = decltype(component)::value;
    const int diff = bits.difference(lib, state, shortCodes[c], shortShift[c], jh.jpegHuff[c]);
    const uint16_t sample = uint16_t(unsigned(jh.jpegVpred[c]) + unsigned(diff));
    jh.jpegVpred[c] = int(unsigned(jh.jpegVpred[c]) + unsigned(diff));
    out[c] = sample;
    if (sample & outOfRange) bits.reportDamage(lib, state);
  };
  auto next = [&](auto component) {
    constexpr int c = decltype(component)::value;
    const int diff = bits.difference<c % 2 == 0>(lib, state, shortCodes[c], shortShift[c], jh.jpegHuff[c]);
    const uint16_t sample = uint16_t(out[c - kClrs] + unsigned(diff));
    out[c] = sample;
    if (sample & outOfRange) bits.reportDamage(lib, state);
  };
  forEachComponent<0, kClrs>(first);
  for (int col = 1; col < wide; ++col) {
    out += kClrs;
    forEachComponent<0, kClrs>(next);
  }
  bits.storeTo(state);
}

template <int kClrs>
void decodeLineFor(Sensa& lib, jhead& jh, bool firstOfInterval, uint16_t* out, const uint16_t* above) {
  if (kClrs && !jh.jpegSraw && (firstOfInterval || jh.jpegPsv == 1))
    decodeLeftPredictedLine<kClrs ? kClrs : 1>(lib, jh, out);
  else
    decodeLine<kClrs>(lib, jh, firstOfInterval, out, above);
}

}  // namespace

uint16_t* Sensa::ljpeg_row(int jrow, jhead* jh) {
  if (jh->jpegBits < 1 || jh->jpegBits > 16 || jh->jpegClrs < 1 || jh->jpegClrs > 6 || !jh->jpegRow || !jh->jpegFast ||
      jrow < 0)
    throw SENSA_EXCEPTION_IO_CORRUPT;
  sensa_decoder_scratch_t& bits = *decoderScratch;

  const bool restart = jh->jpegRestart != 0 && (int64_t(jrow) * jh->jpegWide) % jh->jpegRestart == 0;
  if (restart) {
    for (int& pred : jh->jpegVpred) pred = 1 << (jh->jpegBits - 1);
    int64_t position = ljpeg_bits::rewindToByteReader(*this, bits);
    if (jrow > 0) {
      // Step back over the marker the bit reader may have consumed and look for RSTn.
      position = std::max<int64_t>(0, position - 2);
      uint16_t mark = 0;
      int c;
      do {
        c = ljpeg_bits::byteAt(*this, bits, position);
        if (c >= 0) ++position;
        mark = uint16_t((mark << 8) + c);
      } while (c >= 0 && (mark >> 4) != 0xFFD);
    }
    ljpeg_bits::restartAt(*this, bits, position);
  }

  const size_t lineSamples = size_t(jh->jpegWide) * size_t(jh->jpegClrs);
  uint16_t* line = jh->jpegRow + (jrow & 1) * lineSamples;
  const uint16_t* above = jh->jpegRow + (~jrow & 1) * lineSamples;
  switch (jh->jpegClrs) {
    case 1:
      decodeLineFor<1>(*this, *jh, jrow == 0 || restart, line, above);
      break;
    case 2:
      decodeLineFor<2>(*this, *jh, jrow == 0 || restart, line, above);
      break;
    case 4:
      decodeLineFor<4>(*this, *jh, jrow == 0 || restart, line, above);
      break;
    default:
      decodeLineFor<0>(*this, *jh, jrow == 0 || restart, line, above);
      break;
  }
  return line;
}
