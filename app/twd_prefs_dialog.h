#pragma once

#include "batch/twd_prefs.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QSpinBox;

// Edits the eight preferences; the caller stores them when the dialog is accepted.
class TWD_PrefsDialog : public QDialog {
  Q_OBJECT

 public:
  // The base font sizes offered, in points.
  static constexpr int SmallestFontSize = 8;
  static constexpr int LargestFontSize = 18;

  explicit TWD_PrefsDialog(QWidget* parent);

  void setPrefs(const TWD_prefs& prefs);
  TWD_prefs getPrefs() const;

  // Texts of "UpdatesCheckFrequency" in index order.
  static QStringList frequencyTexts();

 private:
  QComboBox* compression = nullptr;
  QComboBox* dataMax = nullptr;
  QCheckBox* subtractBlack = nullptr;
  QCheckBox* embedProfile = nullptr;
  QSpinBox* threads = nullptr;
  QComboBox* updatesFrequency = nullptr;
  QSpinBox* fontSize = nullptr;
  QComboBox* debugLog = nullptr;
};
