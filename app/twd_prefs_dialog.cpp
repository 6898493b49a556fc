/*
 * Builds a preferences dialog of two groups, output DNG settings and other settings, and moves a
 * TWD_prefs value into its eight controls and back again. Combo boxes hold prefs fields as
 * indices, check boxes as 0 or 1, and spin boxes as plain values. The thread count is clamped in
 * both directions to between 1 and the machine's ideal thread count. The constructor loads a
 * default TWD_prefs so every control is filled before a caller's setPrefs.
 */
#include "twd_prefs_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Example: with 8 ideal threads, 0 becomes 1 and 12 becomes 8. The outer max keeps the result at 1
// or more even if the ideal count is lower.
int clampThreads(int value) {
  return std::max(1, std::min(value, QThread::idealThreadCount()));
}

}  // namespace

// The index order matches the background check's day table: index 0 checks every run, index 6
// never.
QStringList TWD_PrefsDialog::frequencyTexts() {
  return {QStringLiteral("Every program run"),
          QStringLiteral("Every day"),
          QStringLiteral("Every 3 days"),
          QStringLiteral("Every week"),
          QStringLiteral("Every 2 weeks"),
          QStringLiteral("Every month"),
          QStringLiteral("Never")};
}

TWD_PrefsDialog::TWD_PrefsDialog(QWidget* parent) : QDialog(parent) {
  // Only the context-help button is removed from the title bar; all other flags stay.
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  setWindowTitle(QStringLiteral("Preferences"));
  auto* layout = new QVBoxLayout(this);

  auto* output = new QGroupBox(QStringLiteral("Output DNG Settings"), this);
  auto* outputGrid = new QGridLayout(output);
  compression = new QComboBox(output);
  compression->addItems({QStringLiteral("compressed (lossless)"), QStringLiteral("uncompressed")});
  dataMax = new QComboBox(output);
  dataMax->addItems({QStringLiteral("Normal White"), QStringLiteral("Specular White"),
                     QStringLiteral("Data max (or specular)"), QStringLiteral("Data format max")});
  subtractBlack = new QCheckBox(QStringLiteral("Subtract black level"), output);
  embedProfile = new QCheckBox(QStringLiteral("Embed standard camera profile"), output);
  outputGrid->addWidget(new QLabel(QStringLiteral("Compression"), output), 0, 0);
  outputGrid->addWidget(compression, 0, 1);
  outputGrid->addWidget(new QLabel(QStringLiteral("Data Maximum"), output), 1, 0);
  outputGrid->addWidget(dataMax, 1, 1);
  outputGrid->addWidget(subtractBlack, 2, 0, 1, 2);
  outputGrid->addWidget(embedProfile, 3, 0, 1, 2);
  layout->addWidget(output);

  auto* other = new QGroupBox(QStringLiteral("Other settings"), this);
  auto* otherGrid = new QGridLayout(other);
  threads = new QSpinBox(other);
  // The spin box itself refuses values outside 1 to the ideal thread count.
  threads->setRange(1, QThread::idealThreadCount());
  updatesFrequency = new QComboBox(other);
  updatesFrequency->addItems(frequencyTexts());
  fontSize = new QSpinBox(other);
  fontSize->setSuffix(QStringLiteral(" pt"));
  fontSize->setRange(SmallestFontSize, LargestFontSize);
  debugLog = new QComboBox(other);
  debugLog->addItems({QStringLiteral("None"), QStringLiteral("Errors"), QStringLiteral("All")});
  otherGrid->addWidget(new QLabel(QStringLiteral("Processing threads"), other), 0, 0);
  otherGrid->addWidget(threads, 0, 1);
  otherGrid->addWidget(new QLabel(QStringLiteral("Updates check frequency"), other), 1, 0);
  otherGrid->addWidget(updatesFrequency, 1, 1);
  otherGrid->addWidget(new QLabel(QStringLiteral("Base font size"), other), 2, 0);
  otherGrid->addWidget(fontSize, 2, 1);
  otherGrid->addWidget(new QLabel(QStringLiteral("Debug log messages"), other), 3, 0);
  otherGrid->addWidget(debugLog, 3, 1);
  layout->addWidget(other);

  layout->addStretch();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  setPrefs(TWD_prefs());
}

void TWD_PrefsDialog::setPrefs(const TWD_prefs& prefs) {
  compression->setCurrentIndex(prefs.dngCompression);
  dataMax->setCurrentIndex(prefs.dngDataMax);
  subtractBlack->setChecked(prefs.subtractBlack != 0);
  embedProfile->setChecked(prefs.embedStandardProfile != 0);
  // The stored count is clamped before display, so a value saved on a machine with more threads
  // shows as this machine's maximum.
  threads->setValue(clampThreads(prefs.threadCount));
  updatesFrequency->setCurrentIndex(prefs.updatesCheckFrequency);
  fontSize->setValue(prefs.standardFontSize);
  debugLog->setCurrentIndex(prefs.debugLog);
}

TWD_prefs TWD_PrefsDialog::getPrefs() const {
  TWD_prefs prefs;
  prefs.dngCompression = compression->currentIndex();
  prefs.dngDataMax = dataMax->currentIndex();
  // Check boxes are stored as 1 or 0, and setPrefs treats any nonzero value as checked.
  prefs.subtractBlack = subtractBlack->isChecked() ? 1 : 0;
  prefs.embedStandardProfile = embedProfile->isChecked() ? 1 : 0;
  // Clamped again on the way out, so the stored count always lies within the range the spin box
  // allows.
  prefs.threadCount = clampThreads(threads->value());
  prefs.updatesCheckFrequency = updatesFrequency->currentIndex();
  prefs.standardFontSize = fontSize->value();
  prefs.debugLog = debugLog->currentIndex();
  return prefs;
}
