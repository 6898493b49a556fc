#include "exif/cr3_exif_blocks.h"
#include "exif/exif_entry_parser.h"
#include "exif/job_exif.h"
#include "exif/sensa_exif.h"

#include "exif_record_text.h"
#include "tiff_fixture.h"

#include <dng/dng_host.h>
#include <dng/dng_info.h>
#include <dng/dng_stream.h>
#include <sensa/sensa_datastream.h>

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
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
  const EXIF_Entry& entry(int tag) const { return capture.exifTable.at(tag); }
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
  EXPECT_EQ(h.entry(0x10).ints, std::vector<int>({1, 255}));
  EXPECT_EQ(h.entry(0x11).ints, std::vector<int>({1, -1}));
  EXPECT_EQ(h.entry(0x12).ints, std::vector<int>({2, 65534}));
  EXPECT_EQ(h.entry(0x13).ints, std::vector<int>({2, -2}));
  EXPECT_EQ(h.entry(0x14).ints, std::vector<int>({7}));
  EXPECT_EQ(h.entry(0x15).ints, std::vector<int>({int(0xFFFE0000u)}));
  EXPECT_EQ(h.entry(0x16).reals, std::vector<double>({0.0}));
  EXPECT_EQ(h.entry(0x17).reals, std::vector<double>({0.0}));
  EXPECT_EQ(h.entry(0x18).reals, std::vector<double>({1.5}));
  EXPECT_EQ(h.entry(0x19).ints, std::vector<int>({0x200}));
  EXPECT_EQ(h.entry(0x1A).count, 3);
  EXPECT_TRUE(h.entry(0x1A).ints.empty());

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
  EXPECT_EQ(exifEntryText(h.capture.exifTable, 0x9003).size(), 19u);
  EXPECT_EQ(h.entry(0x829A).reals, std::vector<double>({0.0, 1.5}));
  EXPECT_EQ(h.entry(0x9204).reals, std::vector<double>({-0.25}));
  EXPECT_EQ(h.entry(0x20).reals, std::vector<double>({-2.25}));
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
  EXPECT_EQ(h.capture.exifTable.count(0x30), 0u);
  EXPECT_EQ(h.capture.exifTable.count(0x31), 0u);
  EXPECT_EQ(h.capture.exifTable.count(0x32), 0u);
  EXPECT_EQ(h.entry(0x33).ints, std::vector<int>({9}));
  EXPECT_EQ(h.entry(0x34).count, 100);
  EXPECT_EQ(h.entry(0x34).ints.size(), 3u);
}

TEST(ExifCapture, UserCommentWithATextCodeBecomesText) {
  const struct {
    std::string value;
    unsigned order;
    int type;
    std::string text;  // UTF-8
  } cases[] = {
      {std::string("ASCII\0\0\0Hello", 13), kII, 2, "Hello"},
      {std::string("ASCII\0\0\0Hi\0\0\0", 13), kII, 2, "Hi"},
      {std::string("ASCII\0\0\0caf\xE9", 12), kII, 2, "caf\xC3\xA9"},
      {std::string("UNICODE\0H\0i\0\0\0x\0", 16), kII, 2, "Hi"},
      {std::string("UNICODE\0\0H\0i", 12), kMM, 2, "Hi"},
      {std::string("UNICODE\0\0H\0", 11), kMM, 2, "H"},
      {std::string("UNICODE\0\xE9\0\xAC\x20", 12), kII, 2, "\xC3\xA9\xE2\x82\xAC"},
      {std::string("\0\0\0\0\0\0\0\0abc", 11), kII, 7, ""},
      {std::string("ASCII\0\0\0", 8), kII, 2, ""},
      {std::string("ASCII\0\0", 7), kII, 7, ""},
  };
  for (const auto& c : cases) {
    CallbackHarness h;
    h.bytes.assign(c.value.begin(), c.value.end());
    h.call(0x9286, 7, int(c.value.size()), c.order, 0);
    const EXIF_Entry& e = h.entry(0x9286);
    EXPECT_EQ(e.type, c.type) << testing::PrintToString(c.value);
    EXPECT_EQ(e.text, c.text) << testing::PrintToString(c.value);
    EXPECT_EQ(e.bytes.size(), c.value.size() + 1);
  }
}

TEST(ExifCapture, MakerNoteIsCapturedOnceWithTheOffsetItsDirectoryCountsFrom) {
  CallbackHarness h;
  h.bytes.assign(100000, 0);
  for (size_t i = 0; i < h.bytes.size(); ++i) h.bytes[i] = uint8_t(i * 7);

  // A CR2 maker note larger than 64 KiB: offset is its file position.
  h.call(0x927C, 7, 70000, kII, 300, 0);
  ASSERT_EQ(h.capture.makerNoteBytes.size(), 70000u);
  EXPECT_EQ(h.capture.makerNoteOffset, 300);
  EXPECT_EQ(uint8_t(h.capture.makerNoteBytes[0]), uint8_t(300 * 7));
  EXPECT_FALSE(h.capture.makerNoteBigEndian);
  EXPECT_EQ(h.capture.exifTable.count(0x927C), 0u);
  // A later one changes nothing.
  h.call(0x927C, 7, 50, kII, 10, 0);
  EXPECT_EQ(h.capture.makerNoteOffset, 300);
  EXPECT_EQ(h.capture.makerNoteBytes.size(), 70000u);
}

TEST(ExifCapture, Cr3MakerNoteBlocksGiveTheDirectoryAfterTheTiffHeader) {
  CallbackHarness h;
  h.bytes.assign(4000, 0);
  for (size_t i = 0; i < h.bytes.size(); ++i) h.bytes[i] = uint8_t(i * 13);
  const int64_t blockStart = 1000;

  // Timed-metadata record 9 is EXIF data, not a maker note.
  h.call(0x98927C, 7, 200, kII, 3008, 3000);
  EXPECT_TRUE(h.capture.makerNoteBytes.empty());
  EXPECT_TRUE(h.capture.exifTable.empty());

  // The CMT3 block: the library reports it whole, with the stream after its header.
  h.call(0x7927C, 7, 600, kMM, blockStart + 8, blockStart);
  ASSERT_EQ(h.capture.makerNoteBytes.size(), 592u);
  EXPECT_EQ(h.capture.makerNoteOffset, 8);
  EXPECT_TRUE(h.capture.makerNoteBigEndian);
  EXPECT_EQ(uint8_t(h.capture.makerNoteBytes[0]), uint8_t((blockStart + 8) * 13));

  // The per-frame copy in the timed metadata does not replace it.
  h.call(0x78927C, 7, 300, kII, 2008, 2000);
  EXPECT_EQ(h.capture.makerNoteBytes.size(), 592u);
  EXPECT_TRUE(h.capture.exifTable.empty());

  // Without a metadata-box maker note, a timed-metadata one is taken.
  CallbackHarness t;
  t.bytes = h.bytes;
  t.call(0x88927C, 7, 300, kII, 2008, 2000);
  EXPECT_EQ(t.capture.makerNoteBytes.size(), 292u);
  EXPECT_EQ(t.capture.makerNoteOffset, 8);

  // A block too short to hold a directory is no maker note.
  CallbackHarness s;
  s.bytes = h.bytes;
  s.call(0x7927C, 7, 8, kII, 8, 0);
  EXPECT_TRUE(s.capture.makerNoteBytes.empty());
}

// ---- the EXIF record of a TIFF file from the directories captured while opening it

using tiff_fixture::Entry;
using tiff_fixture::Writer;

// How IFD0 leads to its EXIF IFD in a crafted file.
enum class ExifPointer {
  Sound,
  ThenAnotherDirectory,  // a second pointer, to another directory, follows
  BackToIfd0,
  PastTheEnd,
};

Entry valuesEntry(uint16_t tag, uint16_t type, uint32_t count, std::vector<uint8_t> value) {
  return Entry{tag, type, count, std::move(value)};
}

Entry rationals(const Writer& w, uint16_t tag, uint16_t type, std::initializer_list<uint32_t> terms) {
  return valuesEntry(tag, type, uint32_t(terms.size() / 2), w.pack32(terms));
}

Entry textWithPadding(uint16_t tag, const std::string& text, size_t padding, char pad) {
  std::vector<uint8_t> value(text.begin(), text.end());
  value.insert(value.end(), padding, uint8_t(pad));
  value.push_back(0);
  return valuesEntry(tag, tiff_fixture::ASCII, uint32_t(value.size()), value);
}

// A TIFF file with the EXIF a camera writes: IFD0 with identification and
// rights, the EXIF IFD with values of every kind (an interoperability IFD and a
// maker note inside), the GPS IFD, and a sub-IFD with an EXIF IFD of its own.
std::vector<uint8_t> craftedTiff(bool bigEndian, ExifPointer pointer) {
  using namespace tiff_fixture;
  Writer w(bigEndian);
  const uint32_t note = w.blob(std::vector<uint8_t>(40, 0x5A));
  const uint32_t interop = w.ifd({w.ascii(0x0001, "R98"), valuesEntry(0x0002, UNDEFINED, 4, {'0', '1', '0', '0'})});
  const uint32_t other =
      w.ifd({w.rational(0x829A, 1, 2), w.ascii(0x9003, "1999:01:01 00:00:00"), w.ascii(0xA434, "Another lens")});
  const std::vector<uint8_t> comment =
      bigEndian ? std::vector<uint8_t>{'U', 'N', 'I', 'C', 'O', 'D', 'E', 0, 0, 'H', 0, 'i', 0, 0xE9, 0x20, 0xAC, 0, 0}
                : std::vector<uint8_t>{'U', 'N', 'I', 'C', 'O', 'D', 'E', 0, 'H', 0, 'i', 0, 0xE9, 0, 0xAC, 0x20, 0, 0};
  const uint32_t exif = w.ifd({
      w.rational(0x829A, 1, 125),
      w.rational(0x829D, 28, 10),
      w.shorts(0x8822, {3}),
      w.shorts(0x8827, {400, 800}),
      w.ascii(0x9003, "2023:05:01 10:20:30"),
      w.ascii(0x9004, "2023:05:01 10:20:31"),
      w.ascii(0x9011, "+02:00"),
      rationals(w, 0x9201, 10, {7, 1}),
      w.rational(0x9202, 297, 100),
      rationals(w, 0x9204, 10, {uint32_t(-1), 3}),
      w.shorts(0x9207, {5}),
      w.shorts(0x9209, {16}),
      w.rational(0x920A, 0xFFFFFFFFu, 1),
      Writer::pointerTo(0x927C, UNDEFINED, 40, note),
      valuesEntry(0x9286, UNDEFINED, uint32_t(comment.size()), comment),
      w.ascii(0x9291, "25"),
      Writer::pointerTo(0xA005, LONG, 1, interop),
      valuesEntry(0xA420, 13, 0, {}),
      textWithPadding(0xA430, "Owner", 3, ' '),
      w.ascii(0xA431, "012345678901"),
      rationals(w, 0xA432, RATIONAL, {24, 1, 70, 1, 28, 10, 28, 10}),
      textWithPadding(0xA434, "EF24-70mm f/2.8L II USM", 4, '\0'),
      Writer::pointerTo(0xA435, ASCII, 100, 0x7FFFFF00u),
  });
  const uint32_t gps = w.ifd({
      valuesEntry(0x0000, BYTE, 4, {2, 3, 0, 0}),
      w.ascii(0x0001, "N"),
      rationals(w, 0x0002, RATIONAL, {48, 1, 51, 1, 2959, 100}),
      w.ascii(0x0003, "E"),
      rationals(w, 0x0004, RATIONAL, {2, 1, 17, 1, 4012, 100}),
      valuesEntry(0x0005, BYTE, 1, {1}),
      w.rational(0x0006, 1234, 10),
      w.ascii(0x001D, "2023:05:01"),
  });
  const uint32_t sub = w.ifd({w.shorts(0x100, {8}), Writer::pointerTo(0x8769, LONG, 1, other)});

  // The sub-IFD follows the EXIF pointer, so that its own EXIF IFD is walked
  // after the one IFD0 points to.
  const uint32_t exifTarget = pointer == ExifPointer::PastTheEnd ? 0x7FFFFFF0u : exif;
  std::vector<Entry> ifd0 = {
      w.ascii(0x10F, "Canon"),
      textWithPadding(0x110, "Canon EOS 5D Mark IV", 2, ' '),
      w.ascii(0x132, "2023:05:01 10:20:29"),
      textWithPadding(0x13B, "A. Photographer", 3, '\0'),
      valuesEntry(0x8298, ASCII, 20,
                  {'P', 'h', 'o', 't', 'o', 'g', 'r', 'a', 'p', 'h', 'e', 'r', 0, 'E', 'd', 'i', 't', 'o', 'r', 0}),
      w.rational(0x829A, 1, 4000),  // the EXIF IFD's exposure time replaces it
      Writer::pointerTo(0x8769, LONG, 1, exifTarget),
      Writer::pointerTo(0x14A, LONG, 1, sub),
  };
  const size_t exifPointerAt = 6;
  if (pointer == ExifPointer::ThenAnotherDirectory) ifd0.push_back(Writer::pointerTo(0x8769, LONG, 1, other));
  ifd0.push_back(Writer::pointerTo(0x8825, LONG, 1, gps));
  const uint32_t first = w.ifd(ifd0);
  w.setFirstIfd(first);
  if (pointer == ExifPointer::BackToIfd0) w.patch32(first + 2 + 12 * exifPointerAt + 8, first);
  return w.bytes();
}

// The record read from the file with dng_info, as a conversion read it when it
// opened the file a second time for it.
AutoPtr<dng_exif> readFromTheFile(const std::vector<uint8_t>& bytes) {
  dng_host host;
  dng_stream stream(bytes.data(), uint32(bytes.size()));
  dng_info info;
  info.Parse(host, stream);
  return AutoPtr<dng_exif>(info.fExif.Release());
}

TEST(ExifCapture, Cr2RecordFromTheOpenIsTheOneReadFromTheFile) {
  const struct {
    const char* name;
    ExifPointer pointer;
    const char* exposureTime;  // tells which directory the record came from
  } cases[] = {
      {"sound", ExifPointer::Sound, "1/125"},
      {"a later pointer to another directory", ExifPointer::ThenAnotherDirectory, "1/2"},
      {"pointer back to IFD0", ExifPointer::BackToIfd0, "1/4000"},
      {"pointer past the end", ExifPointer::PastTheEnd, "1/4000"},
  };
  for (const bool bigEndian : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (bigEndian ? ", big-endian" : ", little-endian"));
      const std::vector<uint8_t> bytes = craftedTiff(bigEndian, c.pointer);
      auto lib = std::make_unique<Sensa_EXIF>(0);
      lib->open_buffer(bytes.data(), bytes.size());  // no raw frames: only the capture counts here
      const AutoPtr<dng_exif> captured = readCr2Exif(lib->directories);
      const AutoPtr<dng_exif> read = readFromTheFile(bytes);
      EXPECT_EQ(exifRecordText(*captured), exifRecordText(*read));
      const dng_urational exposure = captured->fExposureTime;
      EXPECT_EQ(std::to_string(exposure.n) + "/" + std::to_string(exposure.d), c.exposureTime);
      EXPECT_EQ(captured->fModel, "Canon EOS 5D Mark IV");
      EXPECT_EQ(captured->fGPSLatitudeRef, "N");
    }
  }
}

TEST(ExifCapture, RecycleEmptiesTheCapture) {
  auto lib = std::make_unique<Sensa_EXIF>(0);
  lib->exifTable[1] = EXIF_Entry();
  lib->directories.ifd0.resize(2);
  lib->directories.walking = EXIF_Directories::Walking::Exif;
  lib->makerNoteBytes = {'a', 'b', 'c'};
  lib->makerNoteOffset = 12;
  lib->makerNoteBigEndian = true;
  lib->recycle();
  EXPECT_TRUE(lib->exifTable.empty());
  EXPECT_TRUE(lib->directories.ifd0.empty());
  EXPECT_EQ(lib->directories.walking, EXIF_Directories::Walking::Other);
  EXPECT_TRUE(lib->makerNoteBytes.empty());
  EXPECT_EQ(lib->makerNoteOffset, 0);
  EXPECT_FALSE(lib->makerNoteBigEndian);
  EXPECT_EQ(lib->exifCallback, &exif_entry_parser);
  EXPECT_EQ(lib->exifCallbackData, static_cast<EXIF_Table_MN*>(lib.get()));
  EXPECT_TRUE(lib->cr3exifdata().empty());
  EXPECT_TRUE(cr3TiffBlock(lib.get()).empty());
}

}  // namespace
