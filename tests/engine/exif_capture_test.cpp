#include "exif/cr3_exif_blocks.h"
#include "exif/exif_entry_parser.h"
#include "exif/sensa_exif.h"

#include <sensa/sensa_datastream.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr unsigned kII = 0x4949;
constexpr unsigned kMM = 0x4D4D;

// Calls the capture callback the way the library does: stream at the value.
struct CallbackHarness {
  std::vector<uint8_t> bytes;
  EXIF_Table_MN capture;

  void call(int tag, int type, int count, unsigned order, int64_t valueAt, int64_t base = 0) {
    Sensa_buffer_datastream stream(bytes.data(), bytes.size());
    stream.seek(valueAt, 0);
    exif_entry_parser(&capture, tag, type, count, order, &stream, base);
  }
  const EXIF_Entry& entry(int tag) const { return *capture.exifTable.find(tag); }
};

TEST(ExifCapture, ValuesOfEveryTypeAreReadInTheFileByteOrder) {
  CallbackHarness h;
  h.bytes = {0x01, 0xFF, 0x00, 0x02, 0xFF, 0xFE, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,
             0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x3F, 0xC0, 0x00, 0x00};
  h.call(0x10, 1, 2, kMM, 0);    // BYTE 1, 255
  h.call(0x11, 6, 2, kMM, 0);    // SBYTE 1, -1
  h.call(0x12, 3, 2, kMM, 2);    // SHORT 2, 65534
  h.call(0x13, 8, 2, kMM, 2);    // SSHORT 2, -2
  h.call(0x14, 4, 1, kMM, 6);    // LONG 7
  h.call(0x15, 9, 1, kMM, 4);    // SLONG 0xFFFE0000
  h.call(0x16, 5, 1, kMM, 6);    // RATIONAL 7/0 stored as 0
  h.call(0x17, 10, 1, kMM, 10);  // SRATIONAL 0/1
  h.call(0x18, 11, 1, kMM, 22);  // FLOAT 1.5
  h.call(0x19, 3, 1, kII, 2);    // SHORT little-endian 0x0200
  h.call(0x1A, 13, 3, kII, 0);   // unknown type: no values
  EXPECT_EQ(h.entry(0x10).ints, QVector<int>({1, 255}));
  EXPECT_EQ(h.entry(0x11).ints, QVector<int>({1, -1}));
  EXPECT_EQ(h.entry(0x12).ints, QVector<int>({2, 65534}));
  EXPECT_EQ(h.entry(0x13).ints, QVector<int>({2, -2}));
  EXPECT_EQ(h.entry(0x14).ints, QVector<int>({7}));
  EXPECT_EQ(h.entry(0x15).ints, QVector<int>({int(0xFFFE0000u)}));
  EXPECT_EQ(h.entry(0x16).reals, QVector<double>({0.0}));
  EXPECT_EQ(h.entry(0x17).reals, QVector<double>({0.0}));
  EXPECT_EQ(h.entry(0x18).reals, QVector<double>({1.5}));
  EXPECT_EQ(h.entry(0x19).ints, QVector<int>({0x200}));
  EXPECT_EQ(h.entry(0x1A).count, 3);
  EXPECT_TRUE(h.entry(0x1A).ints.isEmpty());

  EXPECT_EQ(exifEntryText(h.capture.exifTable, 0x13), "2");
  EXPECT_EQ(exifEntryText(h.capture.exifTable, 0x18), "1.5");
  EXPECT_EQ(exifEntryText(h.capture.exifTable, 0x1A), "--");
  EXPECT_EQ(exifEntryText(h.capture.exifTable, 0x99), "");
}

TEST(ExifCapture, RationalsDoublesAndTextKeepTheirValues) {
  CallbackHarness h;
  const char date[] = "2023:05:01 10:20:30";  // 19 characters and the zero: 20 bytes
  const uint8_t rational[] = {1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0, 0, 0};
  const double d = -2.25;
  const size_t at = sizeof date, dAt = at + sizeof rational;
  h.bytes.resize(dAt + sizeof d);
  std::memcpy(h.bytes.data(), date, sizeof date);
  std::memcpy(h.bytes.data() + at, rational, sizeof rational);
  std::memcpy(h.bytes.data() + dAt, &d, sizeof d);  // this machine is little-endian

  h.call(0x9003, 2, 20, kII, 0);
  h.call(0x829A, 5, 2, kII, int64_t(at));
  h.call(0x9204, 10, 1, kII, int64_t(at) + 16);
  h.call(0x20, 12, 1, kII, int64_t(dAt));
  // The 20-bit tag keeps the IFD number bits of the library's IFD0 entries off.
  h.call(0x100000 | 0x0110, 2, 3, kII, 0);

  EXPECT_EQ(h.entry(0x9003).text, "2023:05:01 10:20:30");
  EXPECT_EQ(exifEntryText(h.capture.exifTable, 0x9003).size(), 19);
  EXPECT_EQ(h.entry(0x829A).reals, QVector<double>({0.0, 1.5}));
  EXPECT_EQ(h.entry(0x9204).reals, QVector<double>({-0.25}));
  EXPECT_EQ(h.entry(0x20).reals, QVector<double>({-2.25}));
  EXPECT_EQ(exifEntryText(h.capture.exifTable, 0x829A), "0");
  EXPECT_EQ(h.entry(0x0110).text, "202");
}

TEST(ExifCapture, EmptyOrAbsurdCountsAreDroppedAndLaterEntriesReplaceEarlierOnes) {
  CallbackHarness h;
  h.bytes.assign(16, 0x05);
  h.call(0x30, 3, 0, kII, 0);
  h.call(0x31, 1, 65537, kII, 0);
  h.call(0x32, 1, -4, kII, 0);
  h.call(0x33, 1, 1, kII, 0);
  h.bytes[0] = 9;
  h.call(0x33, 1, 1, kII, 0);
  // A count past the end of the stream keeps what the stream held.
  h.call(0x34, 3, 100, kII, 10);
  EXPECT_FALSE(h.capture.exifTable.contains(0x30));
  EXPECT_FALSE(h.capture.exifTable.contains(0x31));
  EXPECT_FALSE(h.capture.exifTable.contains(0x32));
  EXPECT_EQ(h.entry(0x33).ints, QVector<int>({9}));
  EXPECT_EQ(h.entry(0x34).count, 100);
  EXPECT_EQ(h.entry(0x34).ints.size(), 3);
}

TEST(ExifCapture, UserCommentWithATextCodeBecomesText) {
  const struct {
    QByteArray value;
    unsigned order;
    int type;
    QString text;
  } cases[] = {
      {QByteArray("ASCII\0\0\0Hello", 13), kII, 2, "Hello"},
      {QByteArray("ASCII\0\0\0Hi\0\0\0", 13), kII, 2, "Hi"},
      {QByteArray("UNICODE\0H\0i\0\0\0x\0", 16), kII, 2, "Hi"},
      {QByteArray("UNICODE\0\0H\0i", 12), kMM, 2, "Hi"},
      {QByteArray("UNICODE\0\0H\0", 11), kMM, 2, "H"},
      {QByteArray("\0\0\0\0\0\0\0\0abc", 11), kII, 7, ""},
      {QByteArray("ASCII\0\0\0", 8), kII, 2, ""},
      {QByteArray("ASCII\0\0", 7), kII, 7, ""},
  };
  for (const auto& c : cases) {
    CallbackHarness h;
    h.bytes.assign(c.value.begin(), c.value.end());
    h.call(0x9286, 7, c.value.size(), c.order, 0);
    const EXIF_Entry& e = h.entry(0x9286);
    EXPECT_EQ(e.type, c.type) << c.value.toHex().constData();
    EXPECT_EQ(e.text, c.text) << c.value.toHex().constData();
    EXPECT_EQ(e.bytes.size(), c.value.size() + 1);
  }
}

TEST(ExifCapture, MakerNoteIsCapturedOnceWithTheOffsetItsDirectoryCountsFrom) {
  CallbackHarness h;
  h.bytes.assign(100000, 0);
  for (size_t i = 0; i < h.bytes.size(); ++i) h.bytes[i] = uint8_t(i * 7);

  // A CR2 maker note larger than 64 KiB: offset is its file position.
  h.call(0x927C, 7, 70000, kII, 300, 0);
  ASSERT_EQ(h.capture.makerNoteBytes.size(), 70000);
  EXPECT_EQ(h.capture.makerNoteOffset, 300);
  EXPECT_EQ(uint8_t(h.capture.makerNoteBytes[0]), uint8_t(300 * 7));
  EXPECT_FALSE(h.capture.makerNoteBigEndian);
  EXPECT_FALSE(h.capture.exifTable.contains(0x927C));
  // A later one changes nothing.
  h.call(0x927C, 7, 50, kII, 10, 0);
  EXPECT_EQ(h.capture.makerNoteOffset, 300);
  EXPECT_EQ(h.capture.makerNoteBytes.size(), 70000);
}

TEST(ExifCapture, Cr3MakerNoteBlocksGiveTheDirectoryAfterTheTiffHeader) {
  CallbackHarness h;
  h.bytes.assign(4000, 0);
  for (size_t i = 0; i < h.bytes.size(); ++i) h.bytes[i] = uint8_t(i * 13);
  const int64_t blockStart = 1000;

  // Timed-metadata record 9 is EXIF data, not a maker note.
  h.call(0x98927C, 7, 200, kII, 3008, 3000);
  EXPECT_TRUE(h.capture.makerNoteBytes.isEmpty());
  EXPECT_TRUE(h.capture.exifTable.isEmpty());

  // The CMT3 block: the library reports it whole, with the stream after its header.
  h.call(0x7927C, 7, 600, kMM, blockStart + 8, blockStart);
  ASSERT_EQ(h.capture.makerNoteBytes.size(), 592);
  EXPECT_EQ(h.capture.makerNoteOffset, 8);
  EXPECT_TRUE(h.capture.makerNoteBigEndian);
  EXPECT_EQ(uint8_t(h.capture.makerNoteBytes[0]), uint8_t((blockStart + 8) * 13));

  // The per-frame copy in the timed metadata does not replace it.
  h.call(0x78927C, 7, 300, kII, 2008, 2000);
  EXPECT_EQ(h.capture.makerNoteBytes.size(), 592);
  EXPECT_TRUE(h.capture.exifTable.isEmpty());

  // Without a metadata-box maker note, a timed-metadata one is taken.
  CallbackHarness t;
  t.bytes = h.bytes;
  t.call(0x88927C, 7, 300, kII, 2008, 2000);
  EXPECT_EQ(t.capture.makerNoteBytes.size(), 292);
  EXPECT_EQ(t.capture.makerNoteOffset, 8);

  // A block too short to hold a directory is no maker note.
  CallbackHarness s;
  s.bytes = h.bytes;
  s.call(0x7927C, 7, 8, kII, 8, 0);
  EXPECT_TRUE(s.capture.makerNoteBytes.isEmpty());
}

TEST(ExifCapture, RecycleEmptiesTheCapture) {
  auto lib = std::make_unique<Sensa_EXIF>(0);
  lib->exifTable.insert(1, EXIF_Entry());
  lib->makerNoteBytes = "abc";
  lib->makerNoteOffset = 12;
  lib->makerNoteBigEndian = true;
  lib->recycle();
  EXPECT_TRUE(lib->exifTable.isEmpty());
  EXPECT_TRUE(lib->makerNoteBytes.isEmpty());
  EXPECT_EQ(lib->makerNoteOffset, 0);
  EXPECT_FALSE(lib->makerNoteBigEndian);
  EXPECT_EQ(lib->exifCallback, &exif_entry_parser);
  EXPECT_EQ(lib->exifCallbackData, static_cast<EXIF_Table_MN*>(lib.get()));
  EXPECT_TRUE(lib->cr3exifdata().empty());
  EXPECT_TRUE(cr3TiffBlock(lib.get()).empty());
}

}  // namespace
