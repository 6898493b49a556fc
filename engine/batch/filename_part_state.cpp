/*
 * Supplies the fixed item list of an output-name part selector and turns a part's chosen item or
 * edited text into its piece of a file name. itemTexts() is the shared source for all of it:
 * item() copies an entry's text, mkText() tells edited text from item text by comparing against
 * it, and setIndexFromText() looks a saved text up in it.
 */
#include "batch/filename_part_state.h"

#include <algorithm>

QStringList TWD_FilenamePartState::itemTexts() {
  // The order matches the Item enum, so an index reads its text directly; the indented entries are
  // the selectable items.
  static const QStringList texts = {
      QStringLiteral("-- Source filename"),
      QStringLiteral("  Filename"),
      QStringLiteral("  FILENAME"),
      QStringLiteral("  filename"),
      QStringLiteral("-- Sequence number"),
      QStringLiteral("  2 digit"),
      QStringLiteral("  3 digit"),
      QStringLiteral("  4 digit"),
      QStringLiteral("-- EXIF date"),
      QStringLiteral("  ddMM"),
      QStringLiteral("  MMdd"),
      QStringLiteral("  ddMMYY"),
      QStringLiteral("  MMddYY"),
      QStringLiteral("  ddMMYYYY"),
      QStringLiteral("  MMddYYYY"),
  };
  return texts;
}

bool TWD_FilenamePartState::isHeading(int index) {
  return index == SourceHeading || index == SequenceHeading || index == DateHeading;
}

TWD_FilenamePartState TWD_FilenamePartState::item(int index) {
  TWD_FilenamePartState state;
  state.index = index;
  // value() gives an empty text for an index outside the list, such as -1.
  state.text = itemTexts().value(index);
  return state;
}

QString TWD_FilenamePartState::mkText(const QString& base, const QDateTime& date, int seq, bool& isSequence) const {
  isSequence = false;
  // An index outside 0..14 is clamped, so -1 is checked against the first heading's text and 20
  // against the last date item.
  const int i = std::clamp(index, 0, int(DateMMddyyyy));
  // Text that differs from its item's own text counts as edited; a default part, with index -1 and
  // empty text, therefore yields an empty literal.
  if (text != itemTexts().at(i)) {
    // Edited text is used literally, but never as a path: the window's validator
    // keeps "/" out of what is typed, and a stored text gets the same treatment.
    QString literal = text;
    return literal.remove(QLatin1Char('/'));
  }
  switch (i) {
    case Filename:
      return base;
    case FilenameUpper:
      return base.toUpper();
    case FilenameLower:
      return base.toLower();
    case Sequence2:
    case Sequence3:
    case Sequence4:
      isSequence = true;
      // The width is the item's distance from Sequence2 plus 2, so Sequence4 (7) gives 4 digits
      // and seq 5 becomes "0005".
      return QStringLiteral("%1").arg(seq, i - Sequence2 + 2, 10, QLatin1Char('0'));
    case DateDdMM:
      return date.toString(QStringLiteral("ddMM"));
    case DateMMdd:
      return date.toString(QStringLiteral("MMdd"));
    case DateDdMMyy:
      return date.toString(QStringLiteral("ddMMyy"));
    case DateMMddyy:
      return date.toString(QStringLiteral("MMddyy"));
    case DateDdMMyyyy:
      return date.toString(QStringLiteral("ddMMyyyy"));
    case DateMMddyyyy:
      return date.toString(QStringLiteral("MMddyyyy"));
    // Headings land here and contribute nothing.
    default:
      return QString();
  }
}

void TWD_FilenamePartState::setIndexFromText(const QString& saved, bool a, bool b) {
  const int found = itemTexts().indexOf(saved);
  // A saved heading text also matches the list and selects that heading.
  if (found >= 0) {
    *this = item(found);
  } else if (!saved.isEmpty() || (a && !b)) {
    // Only the text changes; the index stays as it was, and mkText() compares this literal against
    // that item's text.
    text = saved;
  } else if (b) {
    *this = item(Filename);
  }
}
