/*
 * Tests of the TIFF parser on files built with the Writer fixture. Most tests feed bytes straight
 * to parse_tiff through DirectParse, and some then copy the results into the library fields with
 * apply_tiff. Others go through open_buffer, which also identifies the file. CallbackLog records
 * what the EXIF callback receives, and its own stream reads check that parsing resumes where it
 * was. The cases cover both byte orders, entry and directory limits, looping pointers, absurd
 * counts, text truncation, truncated directories, the date and the GPS directory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "sensa/sensa.h"
#include "tiff_canon_fixture.h"
#include "tiff_fixture.h"

using namespace tiff_fixture;

namespace {

TEST(TiffParser, FirstIfdBeyondTheFileParsesNothing) {
  Writer w;
  w.bytes().resize(64);
  w.setFirstIfd(1000);
  DirectParse parse(w.bytes());
  // parse_tiff returns 1 once the header is recognised, even when no directory can be read.
  EXPECT_EQ(parse.lib->parse_tiff(0), 1);
  EXPECT_EQ(parse.lib->tiffIfdCount, 0);
}

TEST(TiffParser, NotATiffReturnsZero) {
  std::vector<uint8_t> bytes(64, 0);
  DirectParse parse(bytes);
  // Without an II or MM header the input is not taken for TIFF and the result is 0.
  EXPECT_EQ(parse.lib->parse_tiff(0), 0);
}

TEST(TiffParser, EntryCountLimitIs512) {
  for (const int entries : {512, 513}) {
    Writer w;
    std::vector<Entry> list(size_t(entries), w.shorts(0x9999, {1}));
    // The width tag is the last entry, so it is read only when the whole directory is accepted.
    list.back() = w.shorts(0x100, {1234});
    w.setFirstIfd(w.ifd(list));
    DirectParse parse(w.bytes());
    EXPECT_EQ(parse.lib->parse_tiff(0), 1);
    // At 513 entries the directory is skipped entirely: parsing still returns 1, but the width
    // stays 0.
    EXPECT_EQ(parse.lib->tiffIfds[0].ifdWidth, entries == 512 ? 1234 : 0) << entries;
  }
}

TEST(TiffParser, OrientationBecomesFlipCode) {
  const struct {
    uint16_t orientation;
    int flip;
  } cases[] = {{1, 0}, {3, 3}, {6, 6}, {8, 5}};
  for (const auto& c : cases) {
    Writer w;
    w.setFirstIfd(w.ifd({w.shorts(0x112, {c.orientation})}));
    DirectParse parse(w.bytes());
    EXPECT_EQ(parse.lib->parse_tiff(0), 1);
    EXPECT_EQ(parse.lib->tiffIfds[0].ifdFlip, c.flip) << c.orientation;
  }
}

TEST(TiffParser, BothByteOrdersReadTheSameValues) {
  for (const bool big : {false, true}) {
    CanonTiffLayout layout;
    layout.rawFrames = 1;
    const CanonTiffFile file = buildCanonTiff(layout, big);
    DirectParse parse(file.bytes);
    ASSERT_EQ(parse.lib->parse_tiff(0), 1);
    // apply_tiff copies what parse_tiff collected into the library fields; shutter and ISO come
    // from tags 0x829A and 0x8827 of the EXIF IFD.
    parse.lib->apply_tiff();
    EXPECT_STREQ(parse.lib->make, "Canon") << big;
    EXPECT_EQ(parse.lib->rawWidth, 6880) << big;
    EXPECT_EQ(parse.lib->rawHeight, 4544) << big;
    EXPECT_EQ(parse.lib->dataOffset, file.rawDataOffsets[0]) << big;
    EXPECT_FLOAT_EQ(parse.lib->shutter, 1.0f / 125) << big;
    EXPECT_EQ(parse.lib->isoSpeed, 400) << big;
  }
}

// Records what the EXIF callback receives.
struct CallbackLog {
  std::vector<int> tags;
  std::vector<int> counts;
  static void record(void* context, int tag, int, int count, unsigned, Sensa_abstract_datastream* stream, int64_t) {
    auto* log = static_cast<CallbackLog*>(context);
    log->tags.push_back(tag);
    log->counts.push_back(count);
    // The callee may read; the library puts the stream back.
    char scratch[8];
    // Moves the stream on by up to 8 bytes; the later checks pass only if the library seeks back
    // before parsing on.
    stream->read(scratch, 1, sizeof(scratch));
  }
  bool has(int tag) const { return std::find(tags.begin(), tags.end(), tag) != tags.end(); }
};

TEST(TiffParser, RawFrameChoiceComparesSizesWithoutOverflow) {
  // 65535 x 65535 x 16 bits wraps a 32-bit product below the small frame's.
  Writer w;
  // Each call appends a raw IFD with strip offset 8, so the inner call writes the large frame
  // first and the small one chains to it.
  const auto rawIfd = [&w](uint16_t width, uint16_t height, uint32_t next) {
    return w.ifd({w.shorts(0x100, {width}), w.shorts(0x101, {height}), w.shorts(0x102, {16}), w.shorts(0x103, {6}),
                  w.shorts(0x115, {1}), w.longs(0x111, {8})},
                 next);
  };
  // 1000 x 1000 x 16 is 16,000,000. 65535 x 65535 x 16 is 68,717,379,600, which wraps to
  // -2,097,136 as a signed 32-bit value and would lose the comparison.
  w.setFirstIfd(rawIfd(1000, 1000, rawIfd(65535, 65535, 0)));
  DirectParse parse(w.bytes());
  ASSERT_EQ(parse.lib->parse_tiff(0), 1);
  parse.lib->rawCount = 1;  // as identification starts
  parse.lib->apply_tiff();
  EXPECT_EQ(parse.lib->rawWidth, 65535);
  // Choosing the larger frame leaves rawCount as it was.
  EXPECT_EQ(parse.lib->rawCount, 1u);
}

TEST(TiffParser, CallbackNumbersTagsByIfdAndPassesExifTagsPlain) {
  CanonTiffLayout layout;
  const CanonTiffFile file = buildCanonTiff(layout);
  auto lib = newLibrary();
  CallbackLog log;
  lib->exifCallback = &CallbackLog::record;
  lib->exifCallbackData = &log;
  ASSERT_EQ(lib->open_buffer(file.bytes.data(), file.bytes.size()), 0);
  // Tags from the IFD chain carry the IFD's position plus one above 0x100000: IFD0 gives 0x1xxxxx
  // and the raw IFDs chained after it give 0x2xxxxx and 0x3xxxxx.
  EXPECT_TRUE(log.has(0x100000 | 0x10F));  // IFD0 Make
  EXPECT_TRUE(log.has(0x200000 | 0x100));  // first raw IFD
  EXPECT_TRUE(log.has(0x300000 | 0x100));  // second raw IFD
  // Tags of the EXIF IFD and of the maker note arrive with no IFD number added.
  EXPECT_TRUE(log.has(0x927C));            // maker note, EXIF IFD
  EXPECT_TRUE(log.has(0x829A));
  // The reads of the callback did not disturb parsing.
  EXPECT_STREQ(lib->make, "Canon");
  // The model comes out without its leading make.
  EXPECT_STREQ(lib->model, "EOS 5D Mark IV");
}

TEST(TiffParser, AbsurdCountsNeverReachTheCallback) {
  Writer w;
  // As a signed int, the count 0x80000000 is negative.
  Entry negative = Writer::pointerTo(0x9998, LONG, 0x80000000u, 8);
  // 1000 shorts need 2000 bytes from offset 40, far past the end of this small file.
  Entry pastTheEnd = Writer::pointerTo(0x9997, SHORT, 1000, 40);
  w.setFirstIfd(w.ifd({negative, pastTheEnd, w.shorts(0x100, {77})}));
  DirectParse parse(w.bytes());
  CallbackLog log;
  parse.lib->exifCallback = &CallbackLog::record;
  parse.lib->exifCallbackData = &log;
  EXPECT_EQ(parse.lib->parse_tiff(0), 1);
  // Only the width entry reaches the callback: both absurd entries are dropped before it, and
  // parsing still reaches the third entry.
  EXPECT_EQ(log.tags, std::vector<int>{0x100000 | 0x100});
  EXPECT_EQ(parse.lib->tiffIfds[0].ifdWidth, 77);
}

TEST(TiffParser, ChainsThatLoopStopAtTenIfds) {
  Writer w;
  const uint32_t ifd = w.ifd({w.shorts(0x100, {5})});
  // The only IFD's next pointer points at itself, so the chain never ends by itself.
  w.patch32(w.nextPointerOf(ifd), ifd);  // points at itself
  w.setFirstIfd(ifd);
  DirectParse parse(w.bytes());
  EXPECT_EQ(parse.lib->parse_tiff(0), 1);
  EXPECT_EQ(parse.lib->tiffIfdCount, SENSA_MAX_TIFF_IFDS);
}

TEST(TiffParser, SubIfdsThatPointAtTheirParentStopAtTenIfds) {
  Writer w;
  const uint32_t ifd = w.ifd({Writer::pointerTo(0x14A, LONG, 1, 0)});
  // A single SubIFD offset is stored inline: make it point back at this IFD.
  w.patch32(ifd + 2 + 8, ifd);
  w.setFirstIfd(ifd);
  DirectParse parse(w.bytes());
  EXPECT_EQ(parse.lib->parse_tiff(0), 1);
  // Recursion into SubIFDs is cut off by the same directory limit as the chain.
  EXPECT_EQ(parse.lib->tiffIfdCount, SENSA_MAX_TIFF_IFDS);
}

TEST(TiffParser, LongSubIfdListsAreReadAsFarAsTheir999thOffset) {
  Writer w;
  const uint32_t readSub = w.ifd({w.longs(0x100, {111})});
  const uint32_t ignoredSub = w.ifd({w.longs(0x100, {222})});
  // 1000 offsets: the first 998 lead past the end of the file, the 999th and
  // the 1000th to real directories.
  std::vector<uint8_t> offsets;
  for (int i = 0; i < 1000; ++i) {
    const uint32_t target = i == 998 ? readSub : i == 999 ? ignoredSub : 0x7FFFFFF0u;
    const std::vector<uint8_t> packed = w.pack32({target});
    offsets.insert(offsets.end(), packed.begin(), packed.end());
  }
  w.setFirstIfd(w.ifd({Writer::pointerTo(0x14A, LONG, 1000, w.blob(offsets))}));
  DirectParse parse(w.bytes());
  // The 998 offsets past the end are skipped without adding directories, and the 1000th is not
  // followed, so only IFD0 and readSub are counted.
  EXPECT_EQ(parse.lib->parse_tiff(0), 1);
  ASSERT_EQ(parse.lib->tiffIfdCount, 2);
  EXPECT_EQ(parse.lib->tiffIfds[1].ifdWidth, 111);
}

TEST(TiffParser, LongTextsAreCutToTheirFields) {
  Writer w;
  const std::string longText(300, 'x');
  w.setFirstIfd(w.ifd({w.ascii(0x10F, longText), w.ascii(0x110, longText), w.ascii(0x131, longText)}));
  DirectParse parse(w.bytes());
  EXPECT_EQ(parse.lib->parse_tiff(0), 1);
  // Each of the three 300-character texts keeps its first 63 characters.
  EXPECT_EQ(std::string(parse.lib->make), std::string(63, 'x'));
  EXPECT_EQ(std::string(parse.lib->model), std::string(63, 'x'));
  EXPECT_EQ(std::string(parse.lib->software), std::string(63, 'x'));
}

TEST(TiffParser, TruncatedDirectoryIsAnInputError) {
  CanonTiffLayout layout;
  CanonTiffFile file = buildCanonTiff(layout);
  // IFD0 claims more entries than the file holds.
  const uint32_t ifd0 = uint32_t(file.bytes[4] | file.bytes[5] << 8 | file.bytes[6] << 16 | file.bytes[7] << 24);
  file.bytes[ifd0] = 0xFF;
  file.bytes[ifd0 + 1] = 0x01;  // 511 entries
  auto lib = newLibrary();
  // open_buffer reports the short directory as SENSA_IO_ERROR instead of parsing the entries that
  // are there.
  EXPECT_EQ(lib->open_buffer(file.bytes.data(), file.bytes.size()), SENSA_IO_ERROR);
}

TEST(TiffParser, DateTimeBecomesLocalTimestamp) {
  CanonTiffLayout layout;
  layout.dateTime = "2023:05:01 10:20:30";
  const CanonTiffFile file = buildCanonTiff(layout);
  auto lib = newLibrary();
  ASSERT_EQ(lib->open_buffer(file.bytes.data(), file.bytes.size()), 0);
  std::tm expected{};
  // tm_year counts from 1900 and tm_mon from 0, so 123 and 4 match the 2023:05 of the date string.
  expected.tm_year = 123;
  expected.tm_mon = 4;
  expected.tm_mday = 1;
  expected.tm_hour = 10;
  expected.tm_min = 20;
  expected.tm_sec = 30;
  // With -1, mktime decides daylight saving itself, so the expected value follows the local time
  // zone.
  expected.tm_isdst = -1;
  EXPECT_EQ(lib->timestamp, std::mktime(&expected));
}

TEST(TiffParser, GpsDirectoryFillsTheLibraryRecordAndReachesTheCallback) {
  Writer w;
  // Three rationals, 48/1, 8/1 and 30/1; index 1 is the 8 checked below.
  Entry latitude{0x02, RATIONAL, 3, w.pack32({48, 1, 8, 1, 30, 1})};
  const uint32_t gps = w.ifd({Entry{0x01, ASCII, 2, {'N', 0}}, latitude, w.rational(0x06, 520, 1)});
  w.setFirstIfd(w.ifd({Writer::pointerTo(0x8825, LONG, 1, gps)}));
  DirectParse parse(w.bytes());
  CallbackLog log;
  parse.lib->exifCallback = &CallbackLog::record;
  parse.lib->exifCallbackData = &log;
  EXPECT_EQ(parse.lib->parse_tiff(0), 1);
  // parsed is 1 only if the GPS IFD was reached through the 0x8825 pointer of IFD0.
  EXPECT_EQ(parse.lib->gpsInfo.parsed, 1);
  EXPECT_EQ(parse.lib->gpsInfo.latitudeRef, 'N');
  EXPECT_FLOAT_EQ(parse.lib->gpsInfo.latitude[1], 8.0f);
  EXPECT_FLOAT_EQ(parse.lib->gpsInfo.altitude, 520.0f);
  // GPS tags reach the callback under their plain numbers.
  EXPECT_TRUE(log.has(0x02));
}

}  // namespace
