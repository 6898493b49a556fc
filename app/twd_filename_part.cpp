/*
 * Wraps the naming rules' part state in an editable combo box. The combo's current index and text
 * form a TWD_FilenamePartState, which computes the name text or sets itself from a given text, and
 * the result is written back to the combo. A validator and a paste filter keep separators out of
 * whatever is typed or pasted.
 */
#include "twd_filename_part.h"

#include "batch/filename_pattern.h"
#include "twd_folder_validator.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>

TWD_FilenamePart::TWD_FilenamePart(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  addItems(itemTexts());
  // Headings group the items and cannot be chosen.
  for (int i = 0; i < count(); ++i)
    if (TWD_FilenamePartState::isHeading(i)) setItemData(i, 0, Qt::UserRole - 1);
  // The edit field starts empty rather than showing the first item's text.
  setEditText(QString());
  setValidator(new TWD_FolderValidator(this));
  lineEdit()->installEventFilter(this);
}

bool TWD_FilenamePart::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lineEdit() && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
    // The validator refuses a whole paste that holds a "/"; drop just those.
    QString text = QGuiApplication::clipboard()->text();
    validator()->fixup(text);
    lineEdit()->insert(text);
    // Returning true consumes the key press, so the line edit does not also paste the unfiltered
    // clipboard.
    return true;
  }
  return QComboBox::eventFilter(watched, event);
}

QStringList TWD_FilenamePart::suffixList() {
  return ::suffixList();
}

TWD_FilenamePartState TWD_FilenamePart::state() const {
  TWD_FilenamePartState part;
  part.index = currentIndex();
  part.text = currentText();
  return part;
}

QString TWD_FilenamePart::mkText(const QString& base, const QDateTime& date, int seq, bool& isSequence) const {
  return state().mkText(base, date, seq, isSequence);
}

void TWD_FilenamePart::setIndexFromText(const QString& text, bool a, bool b) {
  TWD_FilenamePartState part = state();
  part.setIndexFromText(text, a, b);
  // Only values that differ are written back, so an unchanged part is not rewritten.
  if (part.index != currentIndex()) setCurrentIndex(part.index);
  if (part.text != currentText()) setEditText(part.text);
}
