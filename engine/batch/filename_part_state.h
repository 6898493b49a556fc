#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// What one output-name part selector holds: the chosen item and the text shown.
// The window's editable combo box and the command line both keep one per part; the
// part contributes by its item unless the text was edited, then the text literally.
struct TWD_FilenamePartState {
  enum Item {
    SourceHeading = 0,
    Filename = 1,
    FilenameUpper = 2,
    FilenameLower = 3,
    SequenceHeading = 4,
    Sequence2 = 5,
    Sequence3 = 6,
    Sequence4 = 7,
    DateHeading = 8,
    DateDdMM = 9,
    DateMMdd = 10,
    DateDdMMyy = 11,
    DateMMddyy = 12,
    DateDdMMyyyy = 13,
    DateMMddyyyy = 14,
  };

  // The 15 item texts of the selector, headings included, in item order.
  static QStringList itemTexts();
  // Headings only group the items and are not selectable.
  static bool isHeading(int index);
  // The state after choosing an item; its text is the item text.
  static TWD_FilenamePartState item(int index);

  // This part's contribution to a name. isSequence tells whether it is a sequence number.
  QString mkText(const QString& base, const QDateTime& date, int seq, bool& isSequence) const;
  // Restores a saved part: an item text selects that item; another text is set as
  // edited text when not empty, or when stored (a) for a part without a default (!b);
  // else a part with a default (b) selects "  Filename"; else nothing changes.
  void setIndexFromText(const QString& text, bool a, bool b);

  int index = -1;
  QString text;
};
