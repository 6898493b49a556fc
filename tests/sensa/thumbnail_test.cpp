/*
 * Tests for thumbnail extraction. Each case puts a payload after 100 filler bytes and puts a
 * library object into the state that a successful open leaves. It then points the current
 * thumbnail, or the thumbnail list, at a span of that file. Each test checks what unpack_thumb or
 * unpack_thumb_ex returns and the bytes, format and colour count they leave. The helper owns both
 * the file bytes and the buffer stream over them, so all reads come from memory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "sensa/sensa.h"

namespace {

// An 8 x 8 colour JPEG.
const std::vector<uint8_t>& smallJpeg() {
  // Function-local static, built on first use and shared by every test; the tests compare results
  // against it by value.
  static const std::vector<uint8_t> bytes = {
#include "thumbnail_test_jpeg.inc"
  };
  return bytes;
}

// A library object after a successful open whose current thumbnail is
// `length` bytes at `offset` of `file`.
class OpenedWithThumbnail {
 public:
  OpenedWithThumbnail(std::vector<uint8_t> file, int64_t offset, unsigned length)
      : file_(std::move(file)), stream_(file_.data(), file_.size()), lib_(std::make_unique<Sensa>(0x2)) {
    lib_->inputStream = &stream_;
    // With these flags unpack_thumb takes the object as already opened; a fresh object is refused
    // with SENSA_OUT_OF_ORDER_CALL, as the end of RefusalsHaveTheirCodes shows.
    lib_->progressFlags = SENSA_PROGRESS_OPEN | SENSA_PROGRESS_IDENTIFY | SENSA_PROGRESS_SIZE_ADJUST;
    lib_->rawDecoder = &Sensa::lossless_jpeg_load_raw;
    lib_->thumbOffset = offset;
    lib_->thumbLength = length;
    lib_->thumbKind = 4;
  }
  ~OpenedWithThumbnail() {
    // Detaches the buffer stream before lib_ is destroyed, but leaves it alone if the library has
    // already dropped or replaced it.
    if (lib_->inputStream == &stream_) lib_->inputStream = nullptr;
  }
  Sensa* operator->() { return lib_.get(); }
  // Copies thumbLength bytes from thumbData, so it only means something after a successful unpack.
  std::vector<uint8_t> thumb() const { return {lib_->thumbData, lib_->thumbData + lib_->thumbLength}; }

 private:
  // Members are initialised in declaration order, so file_ already holds the moved bytes when
  // stream_ takes its data pointer and size; stream_ must also come before lib_.
  std::vector<uint8_t> file_;
  Sensa_buffer_datastream stream_;
  std::unique_ptr<Sensa> lib_;
};

std::vector<uint8_t> fileWith(const std::vector<uint8_t>& payload, size_t offset = 100) {
  // The 0x11 filler puts the payload at the default offset of 100, the offset the tests pass.
  std::vector<uint8_t> file(offset, 0x11);
  file.insert(file.end(), payload.begin(), payload.end());
  return file;
}

TEST(Thumbnail, JpegHeadersAreReadInMemory) {
  OpenedWithThumbnail opened(fileWith(smallJpeg()), 100, unsigned(smallJpeg().size()));
  ASSERT_EQ(opened->unpack_thumb(), 0);
  EXPECT_EQ(opened->thumbFormat, 1);
  EXPECT_EQ(opened->thumbColors, 3);
  EXPECT_EQ(opened.thumb(), smallJpeg());
  // A second unpack of the same thumbnail is refused.
  EXPECT_EQ(opened->unpack_thumb(), SENSA_OUT_OF_ORDER_CALL);
}

TEST(Thumbnail, DamagedStartOfImageIsRepaired) {
  auto damaged = smallJpeg();
  // The expected result is the unchanged original, so the zeroed first two bytes are written back
  // as the start marker.
  damaged[0] = damaged[1] = 0;
  OpenedWithThumbnail opened(fileWith(damaged), 100, unsigned(damaged.size()));
  ASSERT_EQ(opened->unpack_thumb(), 0);
  EXPECT_EQ(opened->thumbFormat, 1);
  EXPECT_EQ(opened.thumb(), smallJpeg());
}

TEST(Thumbnail, UnreadableBytesAreKeptUnaltered) {
  std::vector<uint8_t> garbage(300);
  // The pattern runs 3, 10, 17, ...; the expected outcome is format 0 with the bytes returned
  // exactly as read.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 7 + 3);
  OpenedWithThumbnail opened(fileWith(garbage), 100, unsigned(garbage.size()));
  ASSERT_EQ(opened->unpack_thumb(), 0);
  EXPECT_EQ(opened->thumbFormat, 0);
  EXPECT_EQ(opened->thumbColors, 3);
  EXPECT_EQ(opened.thumb(), garbage);
}

TEST(Thumbnail, HevcPreviewBlocksOfCr3Files) {
  std::vector<uint8_t> block(300, 0x42);
  const uint8_t box[8] = {0, 0, 0, 0x14, 'C', 'I', 'S', 'Z'};
  std::memcpy(block.data(), box, sizeof box);
  OpenedWithThumbnail cr3(fileWith(block), 100, unsigned(block.size()));
  // Only the decoder pointer differs: with crxLoadRaw the block gets format 6, with the lossless
  // JPEG decoder format 0.
  cr3->rawDecoder = &Sensa::crxLoadRaw;
  ASSERT_EQ(cr3->unpack_thumb(), 0);
  EXPECT_EQ(cr3->thumbFormat, 6);
  EXPECT_EQ(cr3.thumb(), block);
  // The same bytes in a CR2 are taken for a (broken) JPEG.
  OpenedWithThumbnail cr2(fileWith(block), 100, unsigned(block.size()));
  ASSERT_EQ(cr2->unpack_thumb(), 0);
  EXPECT_EQ(cr2->thumbFormat, 0);
}

TEST(Thumbnail, ReadsPastTheEndOfTheFileAreZeroFilled) {
  const auto& jpeg = smallJpeg();
  // The span ends 1000 bytes past the end of the file, which is within the 16 KiB allowance, so
  // the read succeeds.
  OpenedWithThumbnail opened(fileWith(jpeg), 100, unsigned(jpeg.size() + 1000));
  ASSERT_EQ(opened->unpack_thumb(), 0);
  const auto thumb = opened.thumb();
  EXPECT_TRUE(std::equal(jpeg.begin(), jpeg.end(), thumb.begin()));
  EXPECT_TRUE(std::all_of(thumb.begin() + long(jpeg.size()), thumb.end(), [](uint8_t b) { return b == 0; }));
}

TEST(Thumbnail, RefusalsHaveTheirCodes) {
  const auto file = fileWith(smallJpeg());
  struct Case {
    const char* what;
    int64_t offset;
    unsigned length;
    int kind;
    int expected;
  } cases[] = {
      {"no thumbnail", 0, 289, 4, SENSA_NO_THUMBNAIL},
      {"63 bytes", 100, 63, 4, SENSA_NO_THUMBNAIL},
      {"more than 16 KiB past the end", 100, unsigned(file.size()) + 16384, 4, SENSA_NO_THUMBNAIL},
      {"offset and length overflow", INT64_MAX - 10, 100, 4, SENSA_NO_THUMBNAIL},
      {"bitmap kind", 100, 289, 7, SENSA_UNSUPPORTED_THUMBNAIL},
      {"unknown kind", 100, 289, 0, SENSA_UNSUPPORTED_THUMBNAIL},
  };
  // In the third case, offset 100 plus file.size() + 16384 ends 16484 bytes past the end. In the
  // fourth, INT64_MAX - 10 + 100 does not fit in int64_t. Both are refused as no thumbnail.
  for (const Case& c : cases) {
    OpenedWithThumbnail opened(file, c.offset, c.length);
    opened->thumbKind = c.kind;
    EXPECT_EQ(opened->unpack_thumb(), c.expected) << c.what;
  }
  auto fresh = std::make_unique<Sensa>();
  EXPECT_EQ(fresh->unpack_thumb(), SENSA_OUT_OF_ORDER_CALL);
}

TEST(Thumbnail, ListEntriesCanBeReadOneAfterAnother) {
  std::vector<uint8_t> garbage(100, 0x33);
  auto file = fileWith(smallJpeg());
  file.insert(file.end(), garbage.begin(), garbage.end());
  // The top-level offset and length are zero; unpack_thumb_ex takes position and size from
  // thumbList instead.
  OpenedWithThumbnail opened(file, 0, 0);
  opened->thumbCount = 2;
  opened->thumbList[0] = {4, 8, 8, 0, unsigned(smallJpeg().size()), 104, 100};
  // Entry 1 starts right after the JPEG, at 100 plus its size, and covers the 100 bytes of 0x33.
  opened->thumbList[1] = {4, 0, 0, 0, 100, 104, int64_t(100 + smallJpeg().size())};
  // With thumbCount 2, a negative index and any index at or past the count are refused.
  for (int index : {-1, 2, 8}) EXPECT_EQ(opened->unpack_thumb_ex(index), SENSA_REQUEST_FOR_NONEXISTENT_THUMBNAIL);
  ASSERT_EQ(opened->unpack_thumb_ex(0), 0);
  EXPECT_EQ(opened->thumbFormat, 1);
  EXPECT_EQ(opened->thumbWidth, 8);
  // Unlike a repeated unpack_thumb, reading another list entry after a success is accepted and
  // replaces the current thumbnail.
  ASSERT_EQ(opened->unpack_thumb_ex(1), 0);
  EXPECT_EQ(opened->thumbFormat, 0);
  EXPECT_EQ(opened.thumb(), garbage);
}

}  // namespace
