/*
 * Builds a small IFD tree with TiffWriter and walks the output bytes. The checks cover arrays of
 * sub-IFD offsets, tile offsets and multi-value fields stored out of line, blobs placed on even
 * offsets, and layout() given only blob sizes reproducing the directory part of write(). le16 and
 * le32 read little-endian values, and entryOf scans an IFD's 12-byte entries for a tag.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "dng/tiff_writer.h"

namespace {

using twindle::ByteSpan;
using twindle::TiffIfd;
using twindle::TiffWriter;

uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 3]} << 24);
}

// The value field (or, out of line, the value's offset) of `tag` in the IFD at `ifd`.
size_t entryOf(const std::vector<uint8_t>& b, uint32_t ifd, uint16_t tag) {
  // An IFD begins with a 16-bit entry count, and its 12-byte entries follow from ifd + 2.
  for (uint16_t i = 0; i < le16(b, ifd); ++i) {
    const size_t at = ifd + 2 + 12u * i;
    if (le16(b, at) == tag) return at;
  }
  ADD_FAILURE() << "no tag " << tag;
  // After the recorded failure, 0 is returned so the caller reads from the file header instead of
  // out of range.
  return 0;
}

// Several sub-IFDs and several blob offsets need out-of-line arrays; the layout
// without blobs matches the full write byte for byte.
TEST(TiffWriter, SubIfdArraysBlobArraysAndLayoutWithoutBlobs) {
  TiffIfd a, b, root;
  a.setShort(0x0100, 11);
  b.setShort(0x0100, 22);
  b.setFloats(50938, {1.5f, -2.0f});
  root.setSubIfds(0x014A, {a, b});
  root.setBlobOffsets(0x0144, {0, 1, 2});
  root.setSRationals(50721, {{-1, 3}, {2, 5}});
  const std::vector<uint8_t> d0{1, 2, 3}, d1{4}, d2{5, 6};
  const std::vector<ByteSpan> blobs{{d0.data(), d0.size()}, {d1.data(), d1.size()}, {d2.data(), d2.size()}};

  const twindle::TiffLayout full = TiffWriter().write({root}, blobs);
  // The sizes 3, 1, 2 match d0, d1, d2, so the blob offsets must come out the same as in the full
  // write.
  const twindle::TiffLayout dirs = TiffWriter().layout({root}, {3, 1, 2});
  EXPECT_EQ(dirs.blobOffsets, full.blobOffsets);
  ASSERT_LE(dirs.bytes.size(), full.bytes.size());
  // The directory-only bytes must be a prefix of the full output.
  EXPECT_TRUE(std::equal(dirs.bytes.begin(), dirs.bytes.end(), full.bytes.begin()));

  const std::vector<uint8_t>& f = full.bytes;
  // The header's offset of the first IFD is at byte 4.
  const uint32_t ifd0 = le32(f, 4);
  const size_t sub = entryOf(f, ifd0, 0x014A);
  // The count field at entry + 4 holds 2 sub-IFDs; the field at entry + 8 holds the offset of
  // their offset array.
  EXPECT_EQ(le32(f, sub + 4), 2u);
  const uint32_t subArray = le32(f, sub + 8);
  EXPECT_EQ(subArray % 2, 0u);
  EXPECT_EQ(le16(f, entryOf(f, le32(f, subArray), 0x0100) + 8), 11u);
  const uint32_t second = le32(f, subArray + 4);
  EXPECT_EQ(le16(f, entryOf(f, second, 0x0100) + 8), 22u);
  const size_t floats = entryOf(f, second, 50938);
  // The type field at entry + 2; 11 is the TIFF FLOAT type.
  EXPECT_EQ(le16(f, floats + 2), 11u);
  float v;
  // Two floats take 8 bytes, more than the 4-byte value field, so the entry holds an offset; the
  // second float is 4 bytes past it.
  std::memcpy(&v, &f[le32(f, floats + 8) + 4], 4);
  EXPECT_EQ(v, -2.0f);

  const size_t tiles = entryOf(f, ifd0, 0x0144);
  const uint32_t offsets = le32(f, tiles + 8);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(le32(f, offsets + 4 * i), full.blobOffsets[i]);
    EXPECT_EQ(full.blobOffsets[i] % 2, 0u);
  }
  // Checks a known byte of each blob: blob 1 starts with 4, and blob 2's second byte is 6.
  EXPECT_EQ(f[full.blobOffsets[1]], 4);
  EXPECT_EQ(f[full.blobOffsets[2] + 1], 6);
}

}  // namespace
