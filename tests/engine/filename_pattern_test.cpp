/*
 * Tests the parts that build output file names: the frame-suffix choices, how one pattern part
 * turns into text, how three parts, a suffix and an extension make a whole name, and how a part is
 * restored from saved text. Each part is either a numbered item (filename, sequence, date) or
 * edited text taken literally. generateFilename joins the parts' texts, the frame suffix and the
 * extension, and can report how many sequence parts it used.
 */
#include "batch/filename_pattern.h"

#include <twindle/core/processing_modes.h>

#include <gtest/gtest.h>

namespace {

using Part = TWD_FilenamePartState;

// Builds a pattern from up to three parts; parts left out are default, empty Parts, and the
// extension is appended exactly as given, so ".DNG" stays upper case.
TWD_FilenamePattern pattern(const Part& a, const Part& b = Part(), const Part& c = Part(),
                            const QString& extension = QStringLiteral(".dng")) {
  TWD_FilenamePattern p;
  p.parts[0] = a;
  p.parts[1] = b;
  p.parts[2] = c;
  p.extension = extension;
  return p;
}

// Starts from the item's own part and replaces only its text, which is how a user-edited part ends
// up holding an item index together with literal text.
Part edited(int index, const QString& text) {
  Part part = Part::item(index);
  part.text = text;
  return part;
}

}  // namespace

TEST(FilenamePatternTest, SuffixChoicesAndTheirItems) {
  // Six suffix choices: the separator, then either digits, upper-case letters or lower-case
  // letters for the two frames.
  EXPECT_EQ(suffixList(), QStringList({"-1/-2", "_1/_2", "-A/-B", "_A/_B", "-a/-b", "_a/_b"}));
  // A choice index past the list yields the last entry, "_a/_b", and a negative one yields the
  // first. A frame value of 5 still yields the second frame's letter, and -1 yields the first
  // frame's mark.
  EXPECT_EQ(frameSuffix(7, 1), "_b");
  EXPECT_EQ(frameSuffix(2, 5), "-B");
  EXPECT_EQ(frameSuffix(-3, -1), "-1");
  // The merged frame's mark is the same for every choice; the separator follows it.
  EXPECT_EQ(frameSuffix(0, twindle::MergedFrameMark), "-HR");
  EXPECT_EQ(frameSuffix(1, twindle::MergedFrameMark), "_HR");
  // Choice 4 is "-a/-b", so the merged mark takes its "-" separator; choice 5 below gives "_".
  EXPECT_EQ(frameSuffix(4, twindle::MergedFrameMark), "-HR");
  EXPECT_EQ(frameSuffix(0, twindle::ViewAMark), "-VA");
  EXPECT_EQ(frameSuffix(1, twindle::ViewBMark), "_VB");
  EXPECT_EQ(frameSuffix(5, twindle::ViewAMark), "_VA");
  // The map's files take view A's name without its mark and extension.
  EXPECT_EQ(viewsCompanionName("IMG_1-VA.dng", "confidence.tif"), "IMG_1-confidence.tif");
  // The separator in front of the view mark is kept, and the companion's own extension replaces
  // the source's, whatever its case.
  EXPECT_EQ(viewsCompanionName("trip_0007_VA.DNG", "disparity.png"), "trip_0007_disparity.png");
}

TEST(FilenamePatternTest, PartsContributeByItemOrLiterally) {
  const QDateTime date(QDate(2023, 5, 1), QTime(10, 20, 30));
  const struct {
    Part part;
    const char* expected;
    bool isSequence;
  } cases[] = {
      {Part::item(Part::Filename), "IMG_0001", false},
      {Part::item(Part::FilenameUpper), "IMG_0001", false},
      {Part::item(Part::FilenameLower), "img_0001", false},
      {Part::item(Part::Sequence2), "07", true},
      {Part::item(Part::Sequence4), "0007", true},
      {Part::item(Part::DateDdMM), "0105", false},
      {Part::item(Part::DateMMddyy), "050123", false},
      {Part::item(Part::DateMMddyyyy), "05012023", false},
      {Part::item(Part::SequenceHeading), "", false},
      {Part(), "", false},
      {edited(Part::Filename, "trip_"), "trip_", false},
      {edited(Part::Sequence3, "  2 digit"), "  2 digit", false},
      {edited(-1, "a/../b/"), "a..b", false},
  };
  for (const auto& c : cases) {
    // Starts out as the opposite of the expected flag, so each case proves that mkText writes the
    // flag rather than leaving it untouched.
    bool isSequence = !c.isSequence;
    // The expected texts follow from the date 2023-05-01: DdMM gives "0105" and MMddyy gives
    // "050123". Sequence 7 is padded to the width of its item. Edited text comes out literally,
    // with "/" removed, even where it matches a different item's label.
    EXPECT_EQ(c.part.mkText("IMG_0001", date, 7, isSequence), c.expected) << c.part.text.toStdString();
    EXPECT_EQ(isSequence, c.isSequence) << c.part.text.toStdString();
  }
  bool isSequence = true;
  // A null date gives an empty text, not a formatted default.
  EXPECT_EQ(Part::item(Part::DateDdMMyyyy).mkText("x", QDateTime(), 1, isSequence), "");
  // A sequence wider than its item's digit count is printed in full rather than cut, so 123 in a
  // 2-digit item gives "123".
  EXPECT_EQ(Part::item(Part::Sequence2).mkText("x", date, 123, isSequence), "123");
}

TEST(FilenamePatternTest, NamesOfBothFramesAndTheSampleName) {
  const TWD_FilenamePattern p = pattern(Part::item(Part::Filename), Part::item(Part::Sequence3));
  int sequences = -1;
  // Filename, then 7 as three digits, then suffix choice 1 ("_1/_2") for frame 0, then ".dng":
  // "IMG_0001" + "007" + "_1" + ".dng". The counter receives 1 for the single sequence part.
  EXPECT_EQ(p.generateFilename("IMG_0001", 1, 0, QDateTime(), 7, &sequences), "IMG_0001007_1.dng");
  EXPECT_EQ(sequences, 1);
  // The count pointer is optional; frame 1 changes only the suffix.
  EXPECT_EQ(p.generateFilename("IMG_0001", 1, 1, QDateTime(), 7), "IMG_0001007_2.dng");

  const TWD_FilenamePattern upper = pattern(Part::item(Part::FilenameUpper), Part(), Part(), ".DNG");
  // Choice 2 is "-A/-B". No sequence part is present, so the counter is reset to 0 even though it
  // held 1 from the previous call.
  EXPECT_EQ(upper.generateFilename("DSC0123", 2, 0, QDateTime::currentDateTime(), 1, &sequences), "DSC0123-A.DNG");
  EXPECT_EQ(sequences, 0);

  const TWD_FilenamePattern twoSequences = pattern(Part::item(Part::Sequence2), Part::item(Part::Sequence2));
  // Each sequence item is counted separately, so two identical ones report 2.
  twoSequences.generateFilename("x", 0, 0, QDateTime(), 3, &sequences);
  EXPECT_EQ(sequences, 2);
}

TEST(FilenamePatternTest, RestoringASavedPart) {
  const QStringList items = Part::itemTexts();
  // The part list has 15 entries. Index 6 is the 3-digit sequence, and its label carries two
  // leading spaces.
  ASSERT_EQ(items.size(), 15);
  EXPECT_EQ(items.at(6), "  3 digit");

  const struct {
    const char* saved;
    bool a;
    bool b;
    int index;
    const char* text;
  } cases[] = {
      {"  MMdd", true, false, Part::DateMMdd, "  MMdd"},
      {"trip_", true, true, Part::Sequence2, "trip_"},  // edited text; the item stays
      {"", true, false, Part::Sequence2, ""},           // a stored empty part stays empty
      {"", true, true, Part::Filename, "  Filename"},   // the first part is never empty
      {"", false, true, Part::Filename, "  Filename"},
      {"", false, false, Part::Sequence2, "  2 digit"},  // unchanged
  };
  for (const auto& c : cases) {
    // Every case starts from the 2-digit sequence item, so "unchanged" can be checked against a
    // known index and text.
    Part part = Part::item(Part::Sequence2);
    part.setIndexFromText(c.saved, c.a, c.b);
    EXPECT_EQ(part.index, c.index) << c.saved << c.a << c.b;
    EXPECT_EQ(part.text, c.text) << c.saved << c.a << c.b;
  }
}
