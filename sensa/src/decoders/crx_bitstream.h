#pragma once

// Bit reader of one CRX subband. The subband's bytes are read from the file in
// windows of at most 64 KiB through positional reads, so several subbands (and
// several threads) can read one stream at once. Bits are consumed most
// significant first; past the subband's last byte the reader supplies zero
// bits. A run of zero bits that reaches the end of the data marks the reader
// exhausted: the line decoders turn that into a failed line instead of counting
// zeros for ever.

#include <cstdint>

class Sensa_abstract_datastream;

constexpr uint32_t kCrxWindowBytes = 65536;

struct CrxBitstream {
  // The counters are 64-bit on purpose: decoders store 32-bit values through
  // pointers, and state of another type cannot alias them, so it stays in
  // registers across those stores.
  uint64_t bitWord = 0;  // valid bits left-aligned; bits below them are either zero or the next bits of the data
  int64_t bitCount = 0;
  const uint8_t* buffer = nullptr;  // window of kCrxWindowBytes bytes owned by the caller
  uint64_t bufferPos = 0;
  uint64_t bufferFill = 0;
  int64_t bytesLeftInBand = 0;  // not yet read from the file
  int64_t nextFileOffset = 0;
  Sensa_abstract_datastream* stream = nullptr;
  bool exhausted = false;  // a zero run reached the end of the data

  // Starts reading `bytes` bytes at `fileOffset` into `window`; reads the first
  // window now. A read that yields nothing throws the end-of-input kind.
  void open(Sensa_abstract_datastream* input, uint8_t* window, int64_t fileOffset, int64_t bytes);
  // Same for bytes already in memory (no file behind them).
  void openMemory(const uint8_t* data, uint64_t bytes);

  // Tops the bit word up to at least 56 valid bits while data remains.
  inline void refill() {
    if (bufferFill - bufferPos >= 8) {
      const uint8_t* p = buffer + bufferPos;
      const uint64_t next = (uint64_t(p[0]) << 56) | (uint64_t(p[1]) << 48) | (uint64_t(p[2]) << 40) |
                            (uint64_t(p[3]) << 32) | (uint64_t(p[4]) << 24) | (uint64_t(p[5]) << 16) |
                            (uint64_t(p[6]) << 8) | uint64_t(p[7]);
      bitWord |= next >> bitCount;
      const int64_t bytes = (63 - bitCount) >> 3;
      bufferPos += uint64_t(bytes);
      bitCount += bytes << 3;
    } else {
      refillSlow();
    }
  }

  // The next n bits (0..32) as an unsigned number; zeros past the end.
  inline uint32_t bits(int n) {
    if (bitCount < n) refill();
    const uint32_t value = uint32_t((bitWord >> 1) >> (63 - n));  // two shifts: n = 0 gives 0
    bitWord <<= n;
    bitCount -= n;
    if (bitCount < 0) bitCount = 0;  // only past the end of the data
    return value;
  }

  // Counts and consumes the zero bits before the next one bit and that bit.
  // Returns `limit` when the count reaches it (the caller's escape path) and
  // also when the data ends inside the run, which sets `exhausted`.
  inline uint32_t zeros(uint32_t limit) {
    if (bitCount < 32) refill();
    const uint64_t word = bitWord;
    if (word != 0) {
      const int64_t z = __builtin_clzll(word);
      if (z < bitCount) {
        bitWord = (word << z) << 1;
        bitCount -= z + 1;
        return uint32_t(z) < limit ? uint32_t(z) : limit;
      }
    }
    return zerosSlow(limit);
  }

 private:
  void refillSlow();
  uint32_t zerosSlow(uint32_t limit);
};

// One Rice-coded value: z = zeros(); z >= limit ? bits(escapeBits) : (z << k) | bits(k).
template <uint32_t Limit, int EscapeBits>
inline uint32_t crxRiceCode(CrxBitstream& bs, int k) {
  const uint32_t z = bs.zeros(Limit);
  if (z >= Limit) return bs.bits(EscapeBits);
  return (z << k) | bs.bits(k);
}

// The reader's state in locals for one line loop, where the compiler keeps it
// in registers (it cannot keep the reader itself there once a slow path takes
// the reader's address). A code that lies within the bits at hand decodes
// here; near the end of the window, for escapes and at the end of the data the
// cursor hands its state back and the reader decodes the code.
class CrxBitCursor {
  // The reader's own decoding, kept out of the line loop: inlined, its
  // registers would push the loop's state onto the stack.
  template <uint32_t Limit, int EscapeBits>
  static __attribute__((noinline)) uint32_t riceCodeOutOfLine(CrxBitstream& bs, int k) {
    return crxRiceCode<Limit, EscapeBits>(bs, k);
  }

 public:
  explicit CrxBitCursor(CrxBitstream& bs) : bs_(bs) { load(); }

  // Hands the state back before the reader is used directly; load() takes it up again.
  void store() {
    bs_.bitWord = word_;
    bs_.bitCount = count_;
    bs_.bufferPos = uint64_t(next_ - bs_.buffer);
  }
  void load() {
    word_ = bs_.bitWord;
    count_ = bs_.bitCount;
    next_ = bs_.buffer + bs_.bufferPos;
    end_ = bs_.buffer + bs_.bufferFill;
  }

  // crxRiceCode<Limit, EscapeBits>(reader, k) for 0 <= k <= 31; k pointer-wide
  // as the line loops keep it.
  template <uint32_t Limit, int EscapeBits>
  inline uint32_t riceCode(intptr_t k) {
    if (end_ - next_ >= 8) {
      // The code is read from the word as it stands while the word is topped
      // up to 56..63 valid bits for the next code: the top-up stays off the
      // chain from one code to the next. The load's address depends only on
      // the previous top-up, so it issues ahead too.
      const uint64_t word = word_;
      const int64_t held = count_;
      uint64_t bytes;
      __builtin_memcpy(&bytes, next_, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      bytes = __builtin_bswap64(bytes);
#endif
      word_ |= bytes >> count_;
      next_ += (63 - count_) >> 3;
      count_ |= 56;
      const uint32_t z = uint32_t(__builtin_clzll(word | 1));
      const int64_t used = int64_t(z) + 1 + k;
      if (z < Limit && used <= held) {
        word_ <<= used;
        count_ -= used;
        // The one bit and the k bits after it are 2^k + the low bits: the
        // code is z * 2^k + low, two shifts after z.
        return uint32_t((word << z) >> (63 - k)) + ((z - 1) << k);
      }
    }
    store();
    const uint32_t code = riceCodeOutOfLine<Limit, EscapeBits>(bs_, int(k));
    load();
    return code;
  }

 private:
  CrxBitstream& bs_;
  uint64_t word_;
  int64_t count_;
  const uint8_t* next_;
  const uint8_t* end_;
};

// Signed mapping of a code: 0, 1, 2, 3, 4 ... give 0, -1, 1, -2, 2 ...
inline int32_t crxSigned(uint32_t code) {
  return int32_t((code >> 1) ^ (0u - (code & 1)));
}

// Adaptive Rice parameter update (uncapped).
inline int crxPredictK(int k, uint32_t code) {
  return k - int(code < ((1u << k) >> 1)) + int((code >> k) > 2) + int((code >> k) > 5);
}
