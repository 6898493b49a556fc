// Timed-metadata (CTMD) samples of CR3 files: little-endian records whose
// sub-blocks carry TIFF blocks for the EXIF callback and the maker note.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "cr3_container_builder.h"

namespace {

using cr3test::Bytes;

// Appends the low byte first, then the high byte, so le16(b, 0x1234) pushes 0x34 and then 0x12.
void le16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
// Writes the low 16 bits first, so the four bytes come out least significant first.
void le32(Bytes& b, uint32_t v) {
  le16(b, v & 0xFFFF);
  le16(b, v >> 16);
}

// declaredSize < 0: the true size.
Bytes record(uint16_t type, const Bytes& payload, int64_t declaredSize = -1) {
  // Record header is 12 bytes: a 32-bit size that counts the header, a 16-bit type, then zeros. An
  // 8-byte payload gives a size of 20 unless declaredSize overrides it.
  Bytes b;
  le32(b, declaredSize >= 0 ? uint32_t(declaredSize) : uint32_t(12 + payload.size()));
  le16(b, type);
  // Pads bytes 6 to 11 with zeros so the payload always starts at offset 12.
  b.resize(12, 0);
  cr3test::append(b, payload);
  return b;
}

// Sub-block header is 8 bytes: the size, which counts the header, then the tag. The 26-byte
// maker-note TIFF block therefore gets a size of 34.
Bytes subBlock(uint32_t tag, const Bytes& data, int64_t declaredSize = -1) {
  Bytes b;
  le32(b, declaredSize >= 0 ? uint32_t(declaredSize) : uint32_t(8 + data.size()));
  le32(b, tag);
  cr3test::append(b, data);
  return b;
}

// A maker-note TIFF block with one entry (file number 42).
Bytes makernoteTiff() {
  // Little-endian TIFF header with magic 42 and IFD0 at offset 8. One entry follows: tag 0x0008,
  // type 4, count 1, value 42. The block ends with a next-IFD offset of 0, for 26 bytes in all.
  Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  le16(b, 1);
  le16(b, 0x0008);
  le16(b, 4);
  le32(b, 1);
  le32(b, 42);
  le32(b, 0);
  return b;
}

// Samples sit 16 bytes into the buffer, so a file offset reported to a callback differs from the
// matching offset inside the sample.
constexpr int64_t kSampleOffset = 16;

// Puts the sample after kSampleOffset zero bytes and reads the buffer through a stream. Track 2 is
// described as a frame at kSampleOffset, sample.size() bytes long. trackKind defaults to 3, the
// kind these tests use for timed metadata.
struct Sample {
  explicit Sample(const Bytes& sample, int trackKind = 3)
      : file(size_t(kSampleOffset), 0), lib(std::make_unique<Sensa>(0x2, SENSA_ABI_VERSION)) {
    cr3test::append(file, sample);
    // The stream is created only once file is complete, because it holds file.data() and a later
    // append could move the buffer.
    stream = std::make_unique<Sensa_buffer_datastream>(file.data(), file.size());
    lib->inputStream = stream.get();
    std::strcpy(lib->make, "Canon");
    crx_data_header_t& t = lib->crxTracks[2];
    t.trackKind = trackKind;
    t.frameFileOffset = kSampleOffset;
    t.frameBytes = uint32_t(sample.size());
  }
  // Members are destroyed in reverse order, so stream dies before lib; clearing the pointer first
  // keeps lib from holding a dangling stream.
  ~Sample() { lib->inputStream = nullptr; }

  Bytes file;
  std::unique_ptr<Sensa> lib;
  std::unique_ptr<Sensa_buffer_datastream> stream;
};

// Collects what both callbacks see. lib lets onMakernote read parsingCtmd at the moment of each
// call.
struct Seen {
  Sensa* lib;
  std::vector<int> exifTags, lengths;
  std::vector<int64_t> bases;
  std::vector<int> makernoteCtmdFlags;
};

void onExif(void* context, int tag, int, int len, unsigned, Sensa_abstract_datastream*, int64_t base) {
  auto* seen = static_cast<Seen*>(context);
  seen->exifTags.push_back(tag);
  seen->lengths.push_back(len);
  seen->bases.push_back(base);
}

void onMakernote(void* context, int, int, int, unsigned, Sensa_abstract_datastream*, int64_t) {
  auto* seen = static_cast<Seen*>(context);
  seen->makernoteCtmdFlags.push_back(seen->lib->parsingCtmd);
}

TEST(Cr3ContainerCtmd, TiffBlocksGoToTheCallbackAndTheMakerNote) {
  const Bytes tiff = makernoteTiff();
  Bytes sample = record(1, Bytes(8, 0));
  // File offset of record 7's TIFF block: sample start, plus the bytes already in the sample, plus
  // the 12-byte record header and the 8-byte sub-block header. With the 20-byte type-1 record in
  // front that is 16 + 20 + 12 + 8 = 56.
  const int64_t type7Tiff = kSampleOffset + int64_t(sample.size()) + 12 + 8;
  cr3test::append(sample, record(7, subBlock(0x927C, tiff)));
  const int64_t type9Tiff = kSampleOffset + int64_t(sample.size()) + 12 + 8;
  cr3test::append(sample, record(9, subBlock(0x927C, tiff)));
  // A type-8 record with an unrelated sub-block before its TIFF block.
  Bytes twoBlocks = subBlock(0x1234, Bytes(4, 0xEE));
  cr3test::append(twoBlocks, subBlock(0x927C, tiff));
  // The extra 12 bytes skip the unrelated 0x1234 sub-block: an 8-byte header plus 4 data bytes.
  const int64_t type8Tiff = kSampleOffset + int64_t(sample.size()) + 12 + 12 + 8;
  cr3test::append(sample, record(8, twoBlocks));

  Sample s(sample);
  Seen seen{s.lib.get(), {}, {}, {}, {}};
  s.lib->exifCallback = onExif;
  s.lib->exifCallbackData = &seen;
  s.lib->makernoteCallback = onMakernote;
  s.lib->makernoteCallbackData = &seen;
  // Starts big-endian so the last check can show that parsing the little-endian records leaves
  // byteOrder as it was.
  s.lib->byteOrder = 0x4D4D;

  EXPECT_EQ(s.lib->parseCR3_CTMD(2), SENSA_CTMD_OK);
  // Each tag is the record type shifted left by 20, ORed with 0x8927C; for record 7 that is
  // 0x78927C. The calls come in sample order 7, 9, 8.
  EXPECT_EQ(seen.exifTags, (std::vector<int>{7 << 20 | 0x8927C, 9 << 20 | 0x8927C, 8 << 20 | 0x8927C}));
  EXPECT_EQ(seen.bases, (std::vector<int64_t>{type7Tiff, type9Tiff, type8Tiff}));
  EXPECT_EQ(seen.lengths, (std::vector<int>(3, int(tiff.size()))));
  // Maker notes of records 7 and 8 only, read while parsingCtmd is set.
  EXPECT_EQ(seen.makernoteCtmdFlags, (std::vector<int>{1, 1}));
  // 42 is the value of the single maker-note entry.
  EXPECT_EQ(s.lib->shotOrder, 42u);
  // The flag is set only while the maker notes are read and is cleared when parsing returns.
  EXPECT_EQ(s.lib->parsingCtmd, 0);
  EXPECT_EQ(s.lib->byteOrder, 0x4D4D);
}

TEST(Cr3ContainerCtmd, DamagedSamplesEndInTheirCodes) {
  const Bytes tiff = makernoteTiff();
  Bytes badTiff = tiff;
  // Magic 43 instead of 42 gives a TIFF header of the wrong kind.
  badTiff[2] = 43;
  Bytes twoRecords = record(1, Bytes(8, 0));
  cr3test::append(twoRecords, record(2, Bytes(4, 0)));
  const struct {
    const char* name;
    Bytes sample;
    int trackKind;
    int expected;
  } cases[] = {
      {"not a timed-metadata track", record(7, subBlock(0x927C, tiff)), 2, SENSA_CTMD_NOT_A_CTMD_TRACK},
      {"sample under 7 bytes", Bytes{6, 0, 0, 0, 1, 0}, 3, SENSA_CTMD_OK},
      {"record of size 0", record(1, Bytes(8, 0), 0), 3, SENSA_CTMD_RECORD_OUTSIDE_SAMPLE},
      {"record longer than the sample", record(1, Bytes(8, 0), 64), 3, SENSA_CTMD_RECORD_OUTSIDE_SAMPLE},
      {"sub-block shorter than its header", record(7, subBlock(0x927C, tiff, 4)), 3, SENSA_CTMD_SHORT_SUB_BLOCK},
      {"sub-block past its record", record(7, subBlock(0x927C, tiff, 200)), 3, SENSA_CTMD_RECORD_OUTSIDE_SAMPLE},
      {"TIFF header of the wrong kind", record(7, subBlock(0x927C, badTiff)), 3, SENSA_CTMD_BAD_TIFF_HEADER},
      {"record too short for sub-blocks", record(7, Bytes(8, 0xFF)), 3, SENSA_CTMD_OK},
      {"two plain records", twoRecords, 3, SENSA_CTMD_OK},
  };
  // Every case, failing ones included, must also leave parsingCtmd cleared.
  for (const auto& c : cases) {
    Sample s(c.sample, c.trackKind);
    EXPECT_EQ(s.lib->parseCR3_CTMD(2), c.expected) << c.name;
    EXPECT_EQ(s.lib->parsingCtmd, 0) << c.name;
  }
}

TEST(Cr3ContainerCtmd, SampleReachingPastTheStreamFails) {
  Sample s(record(1, Bytes(8, 0)));
  // The frame now starts 3 bytes before the end of the buffer but still claims the full sample
  // size, so the read reaches past the stream.
  s.lib->crxTracks[2].frameFileOffset = int64_t(s.file.size()) - 3;
  EXPECT_EQ(s.lib->parseCR3_CTMD(2), SENSA_CTMD_RECORD_OUTSIDE_SAMPLE);
  // Only indices 0 to SENSA_MAX_CRX_TRACKS - 1 name a track; both neighbours outside that range
  // are refused.
  EXPECT_EQ(s.lib->parseCR3_CTMD(-1), SENSA_CTMD_NOT_A_CTMD_TRACK);
  EXPECT_EQ(s.lib->parseCR3_CTMD(SENSA_MAX_CRX_TRACKS), SENSA_CTMD_NOT_A_CTMD_TRACK);
}

}  // namespace
