#pragma once

#include "batch/filename_part_state.h"

#include <QComboBox>

// One editable output-name part selector: a source-name, sequence or date item,
// or any text the user types (never with a "/").
class TWD_FilenamePart : public QComboBox {
  Q_OBJECT

 public:
  explicit TWD_FilenamePart(QWidget* parent = nullptr);

  static QStringList itemTexts() { return TWD_FilenamePartState::itemTexts(); }
  static QStringList suffixList();

  // The chosen item and the shown text, as the naming rules take them.
  TWD_FilenamePartState state() const;
  QString mkText(const QString& base, const QDateTime& date, int seq, bool& isSequence) const;
  void setIndexFromText(const QString& text, bool a, bool b);

 protected:
  // A pasted text keeps its characters but loses its path separators.
  bool eventFilter(QObject* watched, QEvent* event) override;
};
