/*
 * Tests the box walker, the hvcC reader and the colour-profile parser against hand-built
 * big-endian byte blocks. putBox and hvcC write the layouts the readers expect, so each test can
 * place a fault at a known byte. getAtoms must return payload pointers into the caller's block and
 * stop at the first box whose size cannot fit. readhvcC must give length-prefixed units or nothing
 * at all, and parsefrom must fall back to defaults on a short or unknown payload.
 */
#include "heif_atoms.h"

#include <gtest/gtest.h>

#include "mp4_color_profile.h"

namespace {

// Writes v most significant byte first, so 20 becomes 00 00 00 14.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

// The size field is written as given rather than derived from payloadBytes, so a test can declare
// a size that disagrees with the bytes that follow.
void putBox(std::vector<uint8_t>& out, uint32_t size, const char* type, size_t payloadBytes) {
  put32(out, size);
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), payloadBytes, 0xAB);
}

TEST(HeifAtoms, ListsTopLevelBoxesInOrder) {
  std::vector<uint8_t> block;
  putBox(block, 20, "CISZ", 12);
  putBox(block, 8, "free", 0);
  putBox(block, 12, "IMGD", 4);
  const auto atoms = getAtoms(block.data(), uint32_t(block.size()));
  ASSERT_EQ(atoms.size(), 3u);
  EXPECT_EQ(atoms[0].atomType, fourcc("CISZ"));
  EXPECT_EQ(atoms[0].payloadLength, 12u);
  // Each payload follows an 8-byte size and type header; the boxes start at 0, 20 and 28, so the
  // third payload starts at 28 + 8 = 36.
  EXPECT_EQ(atoms[0].payload, block.data() + 8);
  EXPECT_EQ(atoms[1].payloadLength, 0u);
  EXPECT_EQ(atoms[2].payload, block.data() + 36);
  EXPECT_EQ(find_atom(atoms, fourcc("IMGD")), 2);
  EXPECT_EQ(find_atom(atoms, fourcc("hvcC")), -1);
}

TEST(HeifAtoms, WalkEndsAtUndersizedOrOverlongBoxes) {
  // 0, 1 and 7 are below the 8-byte header, 1000 runs past the 40-byte block, and 0xFFFFFFFF is
  // the largest value the field holds; in each case the valid IMGD box after the bad one is not
  // reached.
  for (uint32_t badSize : {0u, 1u, 7u, 1000u, 0xFFFFFFFFu}) {
    std::vector<uint8_t> block;
    putBox(block, 12, "CISZ", 4);
    putBox(block, badSize, "hvcC", 8);
    putBox(block, 12, "IMGD", 4);
    const auto atoms = getAtoms(block.data(), uint32_t(block.size()));
    ASSERT_EQ(atoms.size(), 1u) << "size " << badSize;
    EXPECT_EQ(atoms[0].atomType, fourcc("CISZ"));
  }
  // A null block gives nothing even with a nonzero length, and seven bytes are too few for one
  // header.
  EXPECT_TRUE(getAtoms(nullptr, 100).empty());
  const uint8_t shortBlock[7] = {0, 0, 0, 7, 'a', 'b', 'c'};
  EXPECT_TRUE(getAtoms(shortBlock, sizeof(shortBlock)).empty());
}

// hvcC: 22 fixed bytes, the array count, then {type, count, {length, unit}...}.
std::vector<uint8_t> hvcC(const std::vector<std::vector<uint8_t>>& arrays) {
  std::vector<uint8_t> out(22, 0);
  out[0] = 1;
  out.push_back(uint8_t(arrays.size()));
  // Every array holds exactly one unit, so an empty vector still writes an array with a unit of
  // length 0.
  for (const auto& units : arrays) {
    out.push_back(0xA0);
    out.push_back(0);
    out.push_back(1);
    out.push_back(uint8_t(units.size() >> 8));
    out.push_back(uint8_t(units.size()));
    out.insert(out.end(), units.begin(), units.end());
  }
  return out;
}

TEST(HeifAtoms, HvcCUnitsBecomeLengthPrefixed) {
  const auto record = hvcC({{0x40, 0x01, 0x0C}, {}, {0x42, 0x01}});
  const auto units = readhvcC(record.data(), uint32_t(record.size()));
  const std::vector<uint8_t> expected{0, 0, 0, 3, 0x40, 0x01, 0x0C, 0, 0, 0, 2, 0x42, 0x01};
  EXPECT_EQ(units, expected);  // the empty unit is skipped
}

TEST(HeifAtoms, DamagedHvcCGivesNothing) {
  auto record = hvcC({{0x40, 0x01, 0x0C}, {0x42, 0x01}});
  for (size_t cut = 0; cut < record.size(); ++cut)
    EXPECT_TRUE(readhvcC(record.data(), uint32_t(cut)).empty()) << "cut at " << cut;
  auto noArrays = hvcC({});
  // A record announcing zero arrays gives nothing, even with a byte after the count.
  noArrays.push_back(0);
  EXPECT_TRUE(readhvcC(noArrays.data(), uint32_t(noArrays.size())).empty());
  // More arrays announced than present.
  record[22] = 5;
  EXPECT_TRUE(readhvcC(record.data(), uint32_t(record.size())).empty());
}

TEST(Mp4ColorProfile, ReadsNclxAndIccPayloads) {
  mp4_color_profile profile;
  const uint8_t nclx[] = {'n', 'c', 'l', 'x', 0, 9, 0, 16, 0, 9, 0x80};
  profile.parsefrom(nclx, sizeof(nclx));
  EXPECT_EQ(profile.profileKind, 1);
  EXPECT_EQ(profile.colourPrimaries, 9);
  EXPECT_EQ(profile.transferCharacteristics, 16);
  EXPECT_EQ(profile.matrixCoefficients, 9);
  EXPECT_TRUE(profile.fullRange);

  const uint8_t limited[] = {'n', 'c', 'l', 'x', 0, 1, 0, 1, 0, 1, 0x00};
  profile.parsefrom(limited, sizeof(limited));
  EXPECT_FALSE(profile.fullRange);

  for (const char* kind : {"rICC", "prof"}) {
    std::vector<uint8_t> icc(kind, kind + 4);
    icc.insert(icc.end(), {1, 2, 3, 4, 5});
    profile.parsefrom(icc.data(), uint32_t(icc.size()));
    EXPECT_EQ(profile.profileKind, 2);
    EXPECT_EQ(profile.iccBytes, std::vector<uint8_t>({1, 2, 3, 4, 5}));
  }
}

TEST(Mp4ColorProfile, ShortOrUnknownPayloadsLeaveDefaults) {
  mp4_color_profile profile;
  const uint8_t nclx[] = {'n', 'c', 'l', 'x', 0, 9, 0, 16, 0, 9, 0x00};
  profile.parsefrom(nclx, sizeof(nclx));
  // The full parse above set the range flag false and the matrix to 9; the failed parse must
  // restore the defaults rather than keep those values.
  profile.parsefrom(nclx, 10);  // the range byte is missing
  EXPECT_EQ(profile.profileKind, 0);
  EXPECT_TRUE(profile.fullRange);
  EXPECT_EQ(profile.matrixCoefficients, 0);
  profile.parsefrom(nclx, 6);
  EXPECT_EQ(profile.profileKind, 0);
  const uint8_t other[] = {'a', 'b', 'c', 'd', 1, 2, 3, 4};
  profile.parsefrom(other, sizeof(other));
  EXPECT_EQ(profile.profileKind, 0);
  EXPECT_TRUE(profile.iccBytes.empty());
}

}  // namespace
