#pragma once

#include "batch/batch_options.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class ElidedLabel;
class TWD_FilenamePart;
class TWD_Settings;

// The main window's conversion options: the processing type, the output location
// with the existing-file policy, and the output names. It tells a batch its
// options and keeps them between runs.
class TWD_OptionsPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TWD_OptionsPanel(QWidget* parent = nullptr);

  // The input the options apply to: a scanned folder or a list of files. Saving
  // beside the sources shows where that is.
  void setInput(const QString& folder, const QStringList& files);
  // Whether the folder is scanned with its subfolders.
  void setRecursive(bool recursive);
  // The options of a batch over the present input.
  TWD_BatchOptions batchOptions() const;
  bool savesInNewLocation() const;
  QString outputFolder() const { return chosenOutputFolder; }
  // The rule that enables "Preserve subfolder structure"; a ticked box counts only while it holds.
  bool mirrorFoldersAllowed() const;
  // The sequence number the next batch starts from.
  void setNextSequence(int sequence);

  void saveState(TWD_Settings& settings) const;
  void loadState(const TWD_Settings& settings);

  // Asks for a folder; the window's folder dialog.
  std::function<QString(const QString& title, const QString& start)> chooseFolder;

 private:
  void selectOutputFolder();
  void outputModeChanged();
  void showOutputFolder();
  void enableMirrorFolders();
  void filenameGenerationChanged();
  TWD_FilenamePattern pattern() const;
  // The chosen "Processing type:", as its table row stores it.
  int processingType() const;

  QString inputFolder;
  QStringList inputFiles;
  bool recursive = false;
  QString chosenOutputFolder;

  QComboBox* processingSelector = nullptr;
  QCheckBox* skipNotOverexposedBox = nullptr;
  QCheckBox* adjustExifBox = nullptr;
  QComboBox* outputModeSelector = nullptr;
  QComboBox* existingFileSelector = nullptr;
  QPushButton* outputFolderButton = nullptr;
  ElidedLabel* outputLabel = nullptr;
  QCheckBox* preserveStructureBox = nullptr;
  TWD_FilenamePart* nameParts[3] = {};
  QComboBox* suffixSelector = nullptr;
  QLabel* sequenceLabel = nullptr;
  QSpinBox* sequenceBox = nullptr;
  QComboBox* extensionSelector = nullptr;
  QLabel* sampleNameLabel = nullptr;
};
