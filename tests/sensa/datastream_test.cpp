/*
 * Exercises the two datastream kinds and the library's open entry points: the memory stream's seek
 * clamping, short reads, line and byte reads, scanf window and positioned reads; the file stream
 * with and without a handle; and the codes the open calls return for missing, tiny, unsupported,
 * ABI-mismatched and oversized inputs. TempFile and SparseFile make throwaway files under /tmp
 * with mkstemp and remove them when they go out of scope. Within a test the steps share one stream
 * or library object, so each step starts where the previous one left off.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "sensa/sensa.h"

namespace {

TEST(BufferStream, SeekClampsToTheData) {
  const char data[3] = {'a', 'b', 'c'};
  Sensa_buffer_datastream s(data, sizeof(data));
  const struct {
    int64_t offset;
    int whence;
    int64_t expected;
  } cases[] = {
      {-5, 2, 0}, {10, 0, 3}, {-1, 0, 0}, {1, 0, 1},  {1, 1, 2}, {5, 1, 3}, {-2, 1, 1},
      {-9, 1, 0}, {0, 2, 3},  {7, 2, 3},  {-1, 2, 2}, {2, 0, 2}, {9, 3, 2},
  };
  // The cases run in order on one stream, so each expected position depends on the last one: {5,
  // 1, 3} starts at 2 and clamps 7 to the size 3, {-9, 1, 0} starts at 1 and clamps -8 to 0, and
  // the final whence of 3 still returns 0 and leaves the position at 2.
  for (const auto& c : cases) {
    EXPECT_EQ(s.seek(c.offset, c.whence), 0);
    EXPECT_EQ(s.tell(), c.expected) << c.offset << "/" << c.whence;
  }
}

TEST(BufferStream, ShortReadCountsPartialItems) {
  const unsigned char data[3] = {1, 2, 3};
  Sensa_buffer_datastream s(data, sizeof(data));
  unsigned char out[8];
  std::memset(out, 0xEE, sizeof(out));
  // Four items of 2 bytes are asked for but only 3 bytes exist: all 3 are copied and the half item
  // counts, so the result is 2, not 1.
  EXPECT_EQ(s.read(out, 2, 4), 2);
  EXPECT_EQ(out[2], 3);
  EXPECT_EQ(out[3], 0xEE);
  EXPECT_EQ(s.read(out, 2, 4), 0);
  EXPECT_EQ(out[0], 1) << "a read at the end leaves the destination untouched";
}

TEST(BufferStream, GetsStopsAfterNewline) {
  const char data[5] = {'a', 'b', '\n', 'c', 'd'};
  Sensa_buffer_datastream s(data, sizeof(data));
  char line[10];
  ASSERT_NE(s.gets(line, 10), nullptr);
  EXPECT_STREQ(line, "ab\n");
  EXPECT_EQ(s.tell(), 3);
  // The last line has no newline and ends at the end of the data; the next call finds nothing left
  // and returns null.
  ASSERT_NE(s.gets(line, 10), nullptr);
  EXPECT_STREQ(line, "cd");
  EXPECT_EQ(s.gets(line, 10), nullptr);
  s.seek(0, 0);
  ASSERT_NE(s.gets(line, 2), nullptr);
  EXPECT_STREQ(line, "a");
  EXPECT_EQ(s.gets(line, 0), nullptr);
}

TEST(BufferStream, NextByteAndEndOfData) {
  const unsigned char data[1] = {0xFE};
  Sensa_buffer_datastream s(data, 1);
  EXPECT_FALSE(s.eof());
  EXPECT_EQ(s.get_char(), 0xFE);
  EXPECT_EQ(s.get_char(), -1);
  EXPECT_TRUE(s.eof());
  EXPECT_EQ(s.tell(), 1);
}

TEST(BufferStream, ScanfNeedsAFullWindowAndSkipsTheToken) {
  const char text[] = "12345 and more text following here";
  Sensa_buffer_datastream s(text, sizeof(text) - 1);
  int value = 0;
  // The position moves only over the parsed digits, to 5, not over the space after them.
  EXPECT_EQ(s.scanf_one("%d", &value), 1);
  EXPECT_EQ(value, 12345);
  EXPECT_EQ(s.tell(), 5);
  Sensa_buffer_datastream shortStream(text, 23);
  // The 23-byte stream starts with the same number yet parses nothing, while the full 34-byte text
  // parses, so scanf_one needs more than 23 bytes ahead.
  EXPECT_EQ(shortStream.scanf_one("%d", &value), 0);
}

TEST(BufferStream, ReadAtLeavesThePositionAlone) {
  const unsigned char data[4] = {9, 8, 7, 6};
  Sensa_buffer_datastream s(data, 4);
  s.seek(1, 0);
  unsigned char out[4] = {};
  // From offset 2 of 4 bytes only 2 remain, so 2 of the 4 asked for are read; an offset at the end
  // or below zero reads nothing.
  EXPECT_EQ(s.read_at(out, 4, 2), 2u);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(s.read_at(out, 4, 4), 0u);
  EXPECT_EQ(s.read_at(out, 4, -1), 0u);
  EXPECT_EQ(s.tell(), 1);
}

class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    char name[] = "/tmp/sensa-stream-XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    if (!content.empty()) {
      EXPECT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
    }
    close(fd);
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

TEST(FileStream, ReadsLikeTheBufferStream) {
  TempFile file("ab\ncd");
  Sensa_bigfile_datastream s(file.path());
  ASSERT_TRUE(s.valid());
  EXPECT_EQ(s.size(), 5);
  EXPECT_STREQ(s.fname(), file.path());
  char line[10];
  ASSERT_NE(s.gets(line, 10), nullptr);
  EXPECT_STREQ(line, "ab\n");
  EXPECT_EQ(s.get_char(), 'c');
  unsigned char out[2] = {};
  EXPECT_EQ(s.read_at(out, 2, 0), 2u);
  EXPECT_EQ(out[1], 'b');
  // read_at did not move the position, which still sits after the 'c' read at offset 3.
  EXPECT_EQ(s.tell(), 4);
  EXPECT_EQ(s.seek(-1, 2), 0);
  EXPECT_EQ(s.get_char(), 'd');
  EXPECT_EQ(s.get_char(), -1);
  EXPECT_TRUE(s.eof());
}

TEST(FileStream, WithoutAHandleEveryReadFails) {
  // An empty name, a missing path and a directory all leave the stream without a handle, and every
  // operation then throws Sensa_exceptions instead of returning a value.
  for (const char* name : {"", "/nonexistent/sensa/file.CR2", "/tmp"}) {
    Sensa_bigfile_datastream s(name);
    EXPECT_FALSE(s.valid()) << name;
    char byte;
    EXPECT_THROW(s.read(&byte, 1, 1), Sensa_exceptions) << name;
    EXPECT_THROW(s.seek(0, 0), Sensa_exceptions);
    EXPECT_THROW(s.tell(), Sensa_exceptions);
    EXPECT_THROW(s.gets(&byte, 1), Sensa_exceptions);
    EXPECT_THROW(s.eof(), Sensa_exceptions);
  }
}

TEST(OpenFile, MissingEmptyAndUnreadableInputs) {
  auto lib = std::make_unique<Sensa>(0x2, SENSA_ABI_VERSION);
  EXPECT_EQ(lib->open_file(""), SENSA_IO_ERROR);
  EXPECT_EQ(lib->open_file("/nonexistent/file.CR2"), SENSA_IO_ERROR);
  EXPECT_EQ(lib->open_file("/tmp"), SENSA_IO_ERROR);
  EXPECT_EQ(lib->open_buffer(nullptr, 10), SENSA_IO_ERROR);
  EXPECT_EQ(lib->open_datastream(nullptr), 2);

  TempFile empty("");
  EXPECT_EQ(lib->open_file(empty.path()), SENSA_IO_ERROR) << "fewer than 64 bytes is an input error";
  TempFile text(std::string(200, 'x'));
  EXPECT_EQ(lib->open_file(text.path()), SENSA_FILE_UNSUPPORTED);
  EXPECT_EQ(lib->inputStream, nullptr);
}

TEST(OpenFile, CallerAbiMismatchIsRefused) {
  Sensa_buffer_datastream stream("x", 1);
  auto lib = std::make_unique<Sensa>(0, 0x12345678);
  EXPECT_EQ(lib->open_datastream(&stream), SENSA_CALLER_ABI_MISMATCH);
}

// A sparse file of 3 GiB costs no disk space.
class SparseFile {
 public:
  SparseFile(const unsigned char* header, size_t headerSize, int64_t size) {
    char name[] = "/tmp/sensa-sparse-XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    EXPECT_EQ(write(fd, header, headerSize), ssize_t(headerSize));
    EXPECT_EQ(ftruncate(fd, off_t(size)), 0);
    close(fd);
  }
  ~SparseFile() { std::remove(path_.c_str()); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

TEST(OpenFile, FilesOverTwoGigabytesOnlyOpenAsAdmittedCr3) {
  const int64_t threeGiB = int64_t(3) << 30;
  // A 24-byte ISO base media ftyp box with the brand 'crx ', then zeros up to 64 bytes.
  unsigned char cr3Header[64] = {0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'c', 'r', 'x', ' '};
  SparseFile cr3(cr3Header, sizeof(cr3Header), threeGiB);
  // A little-endian TIFF header (II, 42, first IFD at offset 16) followed by the CR2 signature
  // 'CR', 2, 0 at offset 8.
  unsigned char cr2Header[64] = {'I', 'I', 42, 0, 16, 0, 0, 0, 'C', 'R', 2, 0};
  SparseFile cr2(cr2Header, sizeof(cr2Header), threeGiB);

  auto lib = std::make_unique<Sensa>(0x2, SENSA_ABI_VERSION);
  EXPECT_EQ(lib->open_file(cr3.path()), SENSA_TOO_BIG);
  EXPECT_EQ(lib->open_file(cr2.path()), SENSA_TOO_BIG);
  // The option lifts the size limit for CR3 only, so the CR2 file is still too big.
  lib->rawOptions |= SENSA_RAWOPTION_CR3_LARGE_FILES;
  EXPECT_EQ(lib->open_file(cr2.path()), SENSA_TOO_BIG);
  EXPECT_NE(lib->open_file(cr3.path()), SENSA_TOO_BIG) << "the size limit is waived; the content decides";
}

}  // namespace
