/*
 * Tests Sensa's lossless JPEG decoding against streams built by the ljpeg_test helpers: Huffman
 * table building, bit reading with byte stuffing and markers, header checks in ljpeg_start, and
 * row decoding in ljpeg_row for every predictor. LibraryOnBytes points a Sensa object at an
 * in-memory stream and stores the offsets of damage reports, so results can be compared with the
 * encoder's samples or with the byte-at-a-time ReferenceDecoder. The tests call ljpeg_start first,
 * then ljpeg_row for rows in order, then ljpeg_end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "decoders/ljpeg.h"
#include "ljpeg_test_stream.h"
#include "sensa/sensa.h"

using namespace ljpeg_test;

namespace {

// A library object reading a memory block, recording where damage is reported.
class LibraryOnBytes {
 public:
  // Flag 0x2 removes the printing callback, and then this one is installed. The lambda cannot
  // capture, so the wrapper passes itself through dataErrorCallbackData and receives it back as
  // self.
  explicit LibraryOnBytes(const std::vector<uint8_t>& bytes)
      : stream_(bytes.data(), bytes.size()), lib_(std::make_unique<Sensa>(0x2)) {
    lib_->inputStream = &stream_;
    lib_->dataErrorCallback = [](void* self, const char*, int64_t offset) {
      // Each report overwrites the field, so it holds the offset of the latest report.
      static_cast<LibraryOnBytes*>(self)->firstReport = offset;
    };
    lib_->dataErrorCallbackData = this;
  }
  // Members are destroyed in reverse order, so lib_ goes before stream_; clearing inputStream
  // first leaves the object pointing at no stream while it is torn down.
  ~LibraryOnBytes() { lib_->inputStream = nullptr; }

  Sensa& operator*() { return *lib_; }
  Sensa* operator->() { return lib_.get(); }
  Sensa_buffer_datastream& stream() { return stream_; }
  // INT64_MIN means that no report has been made.
  int64_t firstReport = INT64_MIN;

 private:
  // Declared before lib_, so the stream already exists when the constructor hands its address to
  // the object.
  Sensa_buffer_datastream stream_;
  std::unique_ptr<Sensa> lib_;
};

// Offset of the first occurrence of marker 0xFF `code`.
size_t markerOffset(const std::vector<uint8_t>& bytes, uint8_t code) {
  // The i + 1 bound keeps the pair read inside the vector, and an empty vector skips the loop. A
  // missing marker throws, so a broken fixture fails loudly instead of writing at a bad index.
  for (size_t i = 0; i + 1 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == code) return i;
  throw std::logic_error("marker not found");
}

std::vector<uint16_t> randomSamples(std::mt19937& rng, const StreamSpec& s, int style) {
  // Samples must fit the precision left after the point transform: bits 14 with a transform of 2
  // gives precision 12 and top 4095.
  const int precision = s.bits - s.pointTransform;
  const int top = (1 << precision) - 1;
  std::vector<uint16_t> samples(size_t(s.high) * s.wide * s.clrs);
  std::uniform_int_distribution<int> any(0, top), step(-40, 40);
  int walk = top / 2;
  for (auto& v : samples) {
    // Style 0 is a walk that starts mid-range and moves by at most 40, clamped to the range, which
    // gives small differences. Style 1 is uniform over the whole range, which gives large
    // differences. Style 2 is a constant top / 3.
    if (style == 0) {
      walk = std::clamp(walk + step(rng), 0, top);
      v = uint16_t(walk);
    } else if (style == 1) {
      v = uint16_t(any(rng));
    } else {
      v = uint16_t(top / 3);
    }
  }
  return samples;
}

// 1 + 5 + 6 = 12 codes in all, so the loop appends symbols 0..11. table[0] holds the longest
// length, 9, and the 512 entries after it are indexed by the next 9 bits, each holding length << 8
// | symbol. The 2-bit code 00 covers 2^7 = 128 of them (indices 1..128). The one 9-bit code is
// 111111110, which leaves 111111111 empty.
TEST(LjpegTables, DecoderTableFollowsTheCodeCounts) {
  // One code of length 2, five of length 3, one each of lengths 4..9.
  std::vector<uint8_t> dht{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  for (int s = 0; s < 12; ++s) dht.push_back(uint8_t(s));
  auto lib = std::make_unique<Sensa>();
  const unsigned char* cursor = dht.data();
  uint16_t* table = lib->make_decoder_ref(&cursor);
  ASSERT_NE(table, nullptr);
  // The cursor must move past all 16 counts and 12 symbols.
  EXPECT_EQ(cursor, dht.data() + dht.size());
  EXPECT_EQ(table[0], 9);
  // Code 00 (symbol 0) fills the first quarter, then 010 (symbol 1) ...
  EXPECT_EQ(table[1], 2 << 8 | 0);
  EXPECT_EQ(table[128], 2 << 8 | 0);
  EXPECT_EQ(table[129], 3 << 8 | 1);
  EXPECT_EQ(table[1 + 0b111111110], 9 << 8 | 11);
  EXPECT_EQ(table[1 + 0b111111111], 0);  // unused code space
  // The table comes from the object's pool, so it goes back through lib->free.
  lib->free(table);
}

// With all counts zero there are no codes. One bit holds only two codes, so three codes of length
// 1 overfill it. Both must give null.
TEST(LjpegTables, RejectsEmptyAndOverfullTables) {
  auto lib = std::make_unique<Sensa>();
  const std::vector<std::vector<uint8_t>> bad = {
      std::vector<uint8_t>(16, 0),                                // no codes at all
      {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3},  // three codes of one bit
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    const unsigned char* cursor = bad[i].data();
    EXPECT_EQ(lib->make_decoder_ref(&cursor), nullptr) << i;
  }
}

// Decoding follows the JPEG rule: a difference of length n whose extra bits begin with 0 is
// negative, bits minus (2^n - 1). Code 10 with extra bit 0 gives 0 - 1 = -1, with bit 1 gives +1.
// Length 16 reads no extra bits and gives -32768.
TEST(LjpegBits, DifferenceLengthsZeroOneAndSixteen) {
  // Codes: 0 -> length 0, 10 -> length 1, 11 -> length 16.
  HuffmanSpec t;
  t.counts = {1, 2};
  t.symbols = {0, 1, 16};
  std::vector<uint16_t> table = referenceTable(t);
  // 0 | 10 0 | 10 1 | 11, then padding ones: 0100 1011 1111 ...
  const std::vector<uint8_t> bytes{0x4B, 0xFF, 0x00, 0xFF, 0x00};
  LibraryOnBytes lib(bytes);
  EXPECT_EQ(lib->ljpeg_diff(table.data()), 0);
  EXPECT_EQ(lib->ljpeg_diff(table.data()), -1);
  EXPECT_EQ(lib->ljpeg_diff(table.data()), 1);
  EXPECT_EQ(lib->ljpeg_diff(table.data()), -32768);
  EXPECT_EQ(lib->dataErrorCount, 0u);
  // A null table throws rather than decoding.
  EXPECT_THROW(lib->ljpeg_diff(nullptr), Sensa_exceptions);
}

TEST(LjpegBits, StuffedZeroIsDroppedAndMarkersEndTheData) {
  jhead jh;
  // Enable byte stuffing the way a frame header does.
  StreamSpec s;
  // Only the header up to entropyStart is kept; the encoded samples are dropped.
  const Encoded header = encode(s, std::vector<uint16_t>(size_t(s.high) * s.wide * s.clrs, 100));
  std::vector<uint8_t> bytes(header.bytes.begin(), header.bytes.begin() + long(header.entropyStart));
  // At entropyStart + 0..5 come FF, a stuffed 00, 5A, the marker FF D0, and 77.
  bytes.insert(bytes.end(), {0xFF, 0x00, 0x5A, 0xFF, 0xD0, 0x77});
  LibraryOnBytes lib(bytes);
  ASSERT_EQ(lib->ljpeg_start(&jh, 0), 1);
  EXPECT_EQ(lib->getbits(8), 0xFFu);
  EXPECT_EQ(lib->getbits(8), 0x5Au);
  // The marker stops the data: zeros follow, and taking them is damage.
  EXPECT_EQ(lib->getbits(8), 0u);
  EXPECT_EQ(lib->dataErrorCount, 1u);
  // The report carries entropyStart + 5, the index of the byte just after the FF D0 marker.
  EXPECT_EQ(lib.firstReport, int64_t(header.entropyStart + 5));
  EXPECT_EQ(lib->getbits(4), 0u);
  EXPECT_EQ(lib->dataErrorCount, 1u);  // after an underrun reads give 0 until the reader is reset
  // getbits(-1) resets the reader, which clears the underrun.
  lib->getbits(-1);
  EXPECT_EQ(lib->getbits(8), 0x77u);  // reading resumes after the marker
  lib->ljpeg_end(&jh);
}

// Every broken stream must make ljpeg_start return 0 and leave jpegRow null, so no row buffer is
// left for ljpeg_end.
TEST(LjpegHeader, UnusableHeadersAreRejected) {
  StreamSpec s;
  const std::vector<uint16_t> samples(size_t(s.high) * s.wide * s.clrs, 7);
  const std::vector<uint8_t> good = encode(s, samples).bytes;
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>()> make;
  } cases[] = {
      {"missing SOI",
       [&] {
         auto b = good;
         b[1] = 0xD9;
         return b;
       }},
      {"SOS before any DHT",
       [&] {
         StreamSpec late = s;
         late.dhtBeforeSos = false;
         return encode(late, samples).bytes;
       }},
      {"no DHT",
       [&] {
         StreamSpec none = s;
         none.withDht = false;
         return encode(none, samples).bytes;
       }},
      {"frame header of 7 bytes",
       [&] {
         std::vector<uint8_t> b{0xFF, 0xD8};
         putSegment(b, 0xC4, dhtPayload(defaultTable()));
         // The frame header declares two components, but the segment ends one byte into their
         // specifications.
         putSegment(b, 0xC3, {14, 0, 4, 0, 6, 2, 1});
         putSegment(b, 0xDA, {1, 1, 0, 1, 0, 0});
         return b;
       }},
      {"DHT symbols past its segment",
       [&] {
         std::vector<uint8_t> b{0xFF, 0xD8};
         auto dht = dhtPayload(defaultTable());
         // Cutting three symbols leaves counts that promise more symbols than the segment holds.
         dht.resize(dht.size() - 3);
         putSegment(b, 0xC4, dht);
         putSegment(b, 0xC3, {14, 0, 4, 0, 6, 2, 1, 0x11, 0, 2, 0x11, 0});
         putSegment(b, 0xDA, {2, 1, 0, 2, 0, 1, 0, 0});
         return b;
       }},
      {"over-full DHT",
       [&] {
         HuffmanSpec t;
         t.counts = {3};
         t.symbols = {0, 1, 2};
         std::vector<uint8_t> b{0xFF, 0xD8};
         putSegment(b, 0xC4, dhtPayload(t));
         putSegment(b, 0xC3, {14, 0, 4, 0, 6, 2, 1, 0x11, 0, 2, 0x11, 0});
         putSegment(b, 0xDA, {2, 1, 0, 2, 0, 1, 0, 0});
         return b;
       }},
      {"17-bit samples",
       [&] {
         auto b = good;
         // In a frame header, FF C3 is followed by a two-byte length, then the precision at offset
         // 4 and the line count at offsets 5 and 6.
         b[markerOffset(b, 0xC3) + 4] = 17;
         return b;
       }},
      {"zero lines",
       [&] {
         auto b = good;
         b[markerOffset(b, 0xC3) + 5] = 0;
         b[markerOffset(b, 0xC3) + 6] = 0;
         return b;
       }},
      {"segment longer than the file", [&] { return std::vector<uint8_t>(good.begin(), good.begin() + 30); }},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> bytes = c.make();
    LibraryOnBytes lib(bytes);
    jhead jh;
    EXPECT_EQ(lib->ljpeg_start(&jh, 0), 0) << c.what;
    EXPECT_EQ(jh.jpegRow, nullptr) << c.what;
  }
}

// With the information-only argument set to 1, a stream without any DHT still parses, and the
// header fields are filled in.
TEST(LjpegHeader, InformationOnlyNeedsNoTables) {
  StreamSpec s;
  s.withDht = false;
  s.high = 3;
  s.wide = 5;
  s.clrs = 4;
  s.bits = 12;
  s.pointTransform = 2;
  const auto bytes = encode(s, std::vector<uint16_t>(size_t(s.high) * s.wide * s.clrs, 5)).bytes;
  LibraryOnBytes lib(bytes);
  jhead jh;
  ASSERT_EQ(lib->ljpeg_start(&jh, 1), 1);
  EXPECT_EQ(jh.jpegAlgo, 0xC3);
  EXPECT_EQ(jh.jpegBits, 10);  // precision less the point transform
  EXPECT_EQ(jh.jpegHigh, 3);
  EXPECT_EQ(jh.jpegWide, 5);
  EXPECT_EQ(jh.jpegClrs, 4);
  EXPECT_EQ(jh.jpegSraw, 0);
  EXPECT_EQ(jh.jpegRestart, INT32_MAX);
}

// One encoder configuration for the round trip; longCodes swaps in the table with long codes.
struct RoundTrip {
  int psv, clrs, bits, pointTransform, restartLines;
  bool longCodes;
};

TEST(LjpegRows, EveryPredictorDecodesToTheEncodedSamples) {
  std::vector<RoundTrip> cases;
  for (int psv = 1; psv <= 7; ++psv)
    for (int clrs : {1, 2, 3, 4}) cases.push_back({psv, clrs, psv == 7 ? 16 : 14, psv == 3 ? 2 : 0, 0, psv % 2 == 0});
  cases.push_back({1, 4, 14, 0, 2, false});  // restart every two lines
  cases.push_back({6, 2, 12, 0, 1, true});   // restart every line, 16-bit codes
  std::mt19937 rng(7);
  for (const RoundTrip& c : cases) {
    for (int style = 0; style < 3; ++style) {
      StreamSpec s;
      s.psv = c.psv;
      s.clrs = c.clrs;
      s.bits = c.bits;
      s.pointTransform = c.pointTransform;
      s.restartLines = c.restartLines;
      s.high = 7;
      s.wide = 23;
      if (c.longCodes) s.table = longCodeTable();
      const auto samples = randomSamples(rng, s, style);
      const Encoded e = encode(s, samples);
      LibraryOnBytes lib(e.bytes);
      jhead jh;
      ASSERT_EQ(lib->ljpeg_start(&jh, 0), 1);
      // Each decoded row must equal the next wide times clrs values of the sample vector.
      const size_t lineSamples = size_t(s.wide) * s.clrs;
      for (int row = 0; row < s.high; ++row) {
        const uint16_t* line = lib->ljpeg_row(row, &jh);
        ASSERT_EQ(std::vector<uint16_t>(line, line + lineSamples),
                  std::vector<uint16_t>(samples.begin() + long(row * lineSamples),
                                        samples.begin() + long((row + 1) * lineSamples)))
            << "psv " << c.psv << " clrs " << c.clrs << " style " << style << " row " << row;
      }
      // An intact stream must produce no damage reports.
      EXPECT_EQ(lib->dataErrorCount, 0u);
      lib->ljpeg_end(&jh);
    }
  }
}

// Damaged entropy data: the library must give the same lines, the same
// number of damage reports at the same first offset, and stop at the same
// line as a decoder that reads one byte at a time.
TEST(LjpegRows, DamagedStreamsDecodeLikeTheByteAtATimeReader) {
  // A fixed seed makes each failing trial reproducible from the number printed in `what`.
  std::mt19937 rng(2024);
  for (int trial = 0; trial < 400; ++trial) {
    StreamSpec s;
    s.clrs = 1 + int(rng() % 4);
    s.psv = 1 + int(rng() % 7);
    s.bits = 8 + int(rng() % 9);
    s.high = 2 + int(rng() % 7);
    s.wide = 1 + int(rng() % 40);
    s.restartLines = int(rng() % 3);
    if (rng() % 2) s.table = longCodeTable();
    Encoded e = encode(s, randomSamples(rng, s, int(rng() % 3)));
    std::vector<uint8_t> bytes = e.bytes;
    const size_t entropyBytes = bytes.size() - e.entropyStart;
    // Mutations: 0 truncates inside the entropy data, 1 flips bits in three bytes, 2 inserts a
    // marker from FF C0 to FF EF, 3 forces a byte to FF, and 4 leaves the stream intact. All of
    // them touch only bytes from entropyStart on, so the header stays valid.
    const int mutation = int(rng() % 5);
    auto somewhere = [&] { return e.entropyStart + rng() % entropyBytes; };
    switch (mutation) {
      case 0:
        bytes.resize(somewhere());
        break;
      case 1:
        for (int i = 0; i < 3; ++i) bytes[somewhere()] ^= uint8_t(1 + rng() % 255);
        break;
      case 2: {
        const size_t at = somewhere();
        bytes.insert(bytes.begin() + long(at), {0xFF, uint8_t(0xC0 + rng() % 0x30)});
        break;
      }
      case 3:
        bytes[somewhere()] = 0xFF;
        break;
      default:
        break;  // intact
    }
    const std::string what = "trial " + std::to_string(trial) + " mutation " + std::to_string(mutation);

    ReferenceDecoder reference(bytes, e.entropyStart, s);
    LibraryOnBytes lib(bytes);
    jhead jh;
    // The header is untouched, so start must still succeed.
    ASSERT_EQ(lib->ljpeg_start(&jh, 0), 1) << what;
    bool ended = false;
    // The loop stops at the first row where input ends; both decoders must end on the same row.
    for (int row = 0; row < s.high && !ended; ++row) {
      std::vector<uint16_t> expected;
      bool referenceEnded = false;
      try {
        expected = reference.row(row);
      } catch (EndOfInput) {
        referenceEnded = true;
      }
      const uint16_t* line = nullptr;
      try {
        line = lib->ljpeg_row(row, &jh);
      } catch (Sensa_exceptions kind) {
        // Running out of data is the only exception allowed here.
        EXPECT_EQ(kind, SENSA_EXCEPTION_IO_EOF) << what;
        ended = true;
      }
      ASSERT_EQ(ended, referenceEnded) << what << " row " << row;
      if (!ended) {
        // Only as many values as the reference produced are compared.
        ASSERT_EQ(std::vector<uint16_t>(line, line + expected.size()), expected) << what << " row " << row;
      }
    }
    EXPECT_EQ(lib->dataErrorCount, unsigned(reference.errors)) << what;
    EXPECT_EQ(lib.firstReport, reference.firstReport) << what;
    // After a complete decode, ljpeg_end must leave the stream at the same position as the
    // reference reader.
    if (!ended) {
      lib->ljpeg_end(&jh);
      EXPECT_EQ(lib.stream().tell(), reference.position()) << what;
    }
  }
}

}  // namespace
