/*
 * Builds the conversion options panel in three groups (processing type, output location and output
 * filenames) and turns the widgets' state into batch options and stored settings. The main window
 * passes in the input through setInput and setRecursive. Every change to a naming control reruns
 * filenameGenerationChanged, which shows a sample name and enables the sequence fields only when
 * the pattern uses them. The folder picked through chooseFolder is held in chosenOutputFolder.
 * After each change to input, recursion, mode or folder, enableMirrorFolders works out again
 * whether "Preserve subfolder structure" may be ticked. saveState and loadState pair each control
 * with one settings key.
 */
#include "twd_options_panel.h"

#include "batch/twd_settings.h"
#include "elided_label.h"
#include "twd_filename_part.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The mark of the first file a processing type writes: frame 2 alone, frame 1
// of both, the merged frame, view A.
int firstWrittenFrame(int processingType) {
  // The mode row is looked up by type; when its first output is NoOutput, the mark of the second
  // output is used instead.
  const twindle::ProcessingMode& mode = twindle::processingMode(processingType);
  return mode.firstOutput != twindle::NoOutput ? mode.firstOutput : mode.secondOutput;
}

}  // namespace

TWD_OptionsPanel::TWD_OptionsPanel(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  // Group contents sit close to their frames and to each other.
  const auto tight = [](QGridLayout* grid) {
    grid->setContentsMargins(8, 0, 8, 4);
    grid->setVerticalSpacing(4);
  };
  // Rows inside a group keep the usual distance between a label and its field.
  const auto row = [this] {
    auto* box = new QHBoxLayout;
    box->setSpacing(style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing));
    return box;
  };
  // The tests and the screenshot tour find the controls by these names.
  const auto named = [](auto* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
  };

  auto* typeBox = new QGroupBox(QStringLiteral("Select processing type"), this);
  auto* typeGrid = new QGridLayout(typeBox);
  tight(typeGrid);
  processingSelector = named(new QComboBox(typeBox), "processingSelector");
  // Each item carries the mode's type as data and processingType reads it back, so the row order
  // need not match the type numbers.
  for (const twindle::ProcessingMode& mode : twindle::processingModes())
    processingSelector->addItem(QString::fromUtf8(mode.label), int(mode.type));
  skipNotOverexposedBox =
      named(new QCheckBox(QStringLiteral("Skip processing if 1st frame is not overexposed"), typeBox),
            "skipNotOverexposedBox");
  adjustExifBox = named(
      new QCheckBox(QStringLiteral("Adjust EXIF shutter speed by -1EV for second frame (for HDR merge)"), typeBox),
      "adjustExifBox");
  typeGrid->addWidget(new QLabel(QStringLiteral("Processing type:"), typeBox), 0, 0);
  typeGrid->addWidget(processingSelector, 0, 1);
  // The expanding spacer keeps the selector at its natural width, while the check boxes below span
  // all three columns.
  typeGrid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
  typeGrid->addWidget(skipNotOverexposedBox, 1, 0, 1, 3);
  typeGrid->addWidget(adjustExifBox, 2, 0, 1, 3);
  layout->addWidget(typeBox);

  auto* outputBox = new QGroupBox(QStringLiteral("Output DNG location"), this);
  auto* outputGrid = new QGridLayout(outputBox);
  tight(outputGrid);
  outputModeSelector = named(new QComboBox(outputBox), "outputModeSelector");
  outputModeSelector->addItems({QStringLiteral("Save in same location"), QStringLiteral("Save in new location")});
  auto* existingLabel = new QLabel(QStringLiteral("If destination file already exists:"), outputBox);
  existingFileSelector = named(new QComboBox(outputBox), "existingFileSelector");
  existingFileSelector->addItems(
      {QStringLiteral("Skip converting"), QStringLiteral("Overwrite"), QStringLiteral("Create -(1).dng file")});
  outputFolderButton = named(new QPushButton(QStringLiteral("Select output folder"), outputBox), "outputFolderButton");
  // The button starts disabled to match the first mode, "Save in same location"; outputModeChanged
  // and loadState enable it.
  outputFolderButton->setEnabled(false);
  outputLabel = named(new ElidedLabel(outputBox), "outputLabel");
  outputLabel->setText(false, QStringLiteral("<i>Same as input folder</i>"));
  // The Ignored horizontal policy lets a long path shrink into its column instead of widening the
  // panel.
  outputLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  preserveStructureBox =
      named(new QCheckBox(QStringLiteral("Preserve subfolder structure"), outputBox), "preserveStructureBox");
  auto* existingRow = row();
  existingRow->addWidget(existingLabel);
  existingRow->addWidget(existingFileSelector);
  outputGrid->addWidget(outputModeSelector, 0, 0);
  outputGrid->addLayout(existingRow, 0, 1, 1, 2, Qt::AlignRight);
  outputGrid->addWidget(outputFolderButton, 1, 0);
  outputGrid->addWidget(outputLabel, 1, 1);
  outputGrid->addWidget(preserveStructureBox, 1, 2);
  // Column 1, the folder label, takes all spare width.
  outputGrid->setColumnStretch(1, 1);
  layout->addWidget(outputBox);

  auto* namesBox = new QGroupBox(QStringLiteral("Output DNG filenames"), this);
  auto* namesGrid = new QGridLayout(namesBox);
  tight(namesGrid);
  for (int i = 0; i < 3; ++i)
    nameParts[i] = named(new TWD_FilenamePart(namesBox), QStringLiteral("namePart%1").arg(i).toLatin1().constData());
  nameParts[0]->setCurrentIndex(1);
  suffixSelector = named(new QComboBox(namesBox), "suffixSelector");
  suffixSelector->addItems(TWD_FilenamePart::suffixList());
  auto* suffixLabel = new QLabel(QStringLiteral("Frame Suffix:"), namesBox);
  sequenceLabel = new QLabel(QStringLiteral("Start sequence #"), namesBox);
  sequenceBox = named(new QSpinBox(namesBox), "sequenceBox");
  // The sequence can be set from 0 to 9999.
  sequenceBox->setRange(0, 9999);
  auto* extensionLabel = new QLabel(QStringLiteral("File extension:"), namesBox);
  extensionSelector = named(new QComboBox(namesBox), "extensionSelector");
  extensionSelector->addItems({QStringLiteral(".dng"), QStringLiteral(".DNG")});
  sampleNameLabel = named(new QLabel(namesBox), "sampleNameLabel");
  auto* partsRow = row();
  partsRow->addWidget(nameParts[0], 1);
  partsRow->addWidget(new QLabel(QStringLiteral("+"), namesBox));
  partsRow->addWidget(nameParts[1], 1);
  partsRow->addWidget(new QLabel(QStringLiteral("+"), namesBox));
  partsRow->addWidget(nameParts[2], 1);
  auto* choicesRow = row();
  choicesRow->addWidget(suffixLabel);
  choicesRow->addWidget(suffixSelector);
  choicesRow->addStretch(1);
  choicesRow->addWidget(sequenceLabel);
  choicesRow->addWidget(sequenceBox);
  choicesRow->addStretch(1);
  choicesRow->addWidget(extensionLabel);
  choicesRow->addWidget(extensionSelector);
  auto* sampleRow = row();
  sampleRow->addWidget(new QLabel(QStringLiteral("Sample output name:"), namesBox));
  sampleRow->addWidget(sampleNameLabel, 1);
  namesGrid->addLayout(partsRow, 0, 0);
  namesGrid->addLayout(choicesRow, 1, 0);
  namesGrid->addLayout(sampleRow, 2, 0);
  layout->addWidget(namesBox);

  connect(outputFolderButton, &QPushButton::clicked, this, &TWD_OptionsPanel::selectOutputFolder);
  connect(outputModeSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &TWD_OptionsPanel::outputModeChanged);
  // The EXIF box is enabled only for modes with halvesSecondFrame set. A disabled box keeps its
  // tick, and batchOptions reads it either way.
  connect(processingSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this] { adjustExifBox->setEnabled(twindle::processingMode(processingType()).halvesSecondFrame); });
  connect(processingSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &TWD_OptionsPanel::filenameGenerationChanged);
  // Each name part reports both picks from its list and typed text, so editing a part refreshes
  // the sample at once.
  for (TWD_FilenamePart* part : nameParts) {
    connect(part, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &TWD_OptionsPanel::filenameGenerationChanged);
    connect(part, &QComboBox::editTextChanged, this, &TWD_OptionsPanel::filenameGenerationChanged);
  }
  for (QComboBox* box : {extensionSelector, suffixSelector})
    connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &TWD_OptionsPanel::filenameGenerationChanged);
  connect(sequenceBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &TWD_OptionsPanel::filenameGenerationChanged);
  // Run once directly so the sample name and the sequence fields match the initial state before
  // any signal fires.
  filenameGenerationChanged();
  enableMirrorFolders();
}

// In same-location mode, a file list shows the first file's folder and a folder alone shows that
// folder. With no input at all, the notice is shown in either mode.
void TWD_OptionsPanel::setInput(const QString& folder, const QStringList& files) {
  inputFolder = folder;
  inputFiles = files;
  const bool sameLocation = outputModeSelector->currentIndex() == SaveInSameLocation;
  if (!inputFiles.isEmpty()) {
    if (sameLocation) outputLabel->setText(true, QDir::toNativeSeparators(QFileInfo(inputFiles.first()).path()));
  } else if (!inputFolder.isEmpty()) {
    if (sameLocation) outputLabel->setText(true, QDir::toNativeSeparators(inputFolder));
  } else {
    outputLabel->setText(false, QStringLiteral("<i>No input folder selected</i>"));
  }
  enableMirrorFolders();
}

void TWD_OptionsPanel::setRecursive(bool on) {
  recursive = on;
  enableMirrorFolders();
}

int TWD_OptionsPanel::processingType() const {
  return processingSelector->currentData().toInt();
}

TWD_FilenamePattern TWD_OptionsPanel::pattern() const {
  TWD_FilenamePattern pattern;
  for (int i = 0; i < 3; ++i) pattern.parts[i] = nameParts[i]->state();
  pattern.extension = extensionSelector->currentText();
  return pattern;
}

// preserveSubfolders needs both the tick and mirrorFoldersAllowed; for example, a ticked box with
// a file list as input gives false.
TWD_BatchOptions TWD_OptionsPanel::batchOptions() const {
  TWD_BatchOptions options;
  options.inputFolder = inputFolder;
  options.outputFolder = chosenOutputFolder;
  options.outputMode = outputModeSelector->currentIndex();
  options.recurseSubfolders = recursive;
  options.preserveSubfolders = preserveStructureBox->isChecked() && mirrorFoldersAllowed();
  options.existingFile = existingFileSelector->currentIndex();
  options.processingType = processingType();
  options.skipNotOverexposed = skipNotOverexposedBox->isChecked();
  options.halveFrame2Exposure = adjustExifBox->isChecked();
  options.naming = pattern();
  options.suffixChoice = suffixSelector->currentIndex();
  options.startSequence = sequenceBox->value();
  return options;
}

bool TWD_OptionsPanel::savesInNewLocation() const {
  return outputModeSelector->currentIndex() == SaveInNewLocation;
}

void TWD_OptionsPanel::setNextSequence(int sequence) {
  // An equal value is skipped. A different one fires valueChanged and so refreshes the sample
  // name.
  if (sequence != sequenceBox->value()) sequenceBox->setValue(sequence);
}

void TWD_OptionsPanel::filenameGenerationChanged() {
  int sequenceParts = 0;
  // The sample is built from the fixed source name DSC0123 and the current time. The sequence
  // fields are enabled only when generateFilename leaves sequenceParts above zero.
  sampleNameLabel->setText(pattern().generateFilename(QStringLiteral("DSC0123"), suffixSelector->currentIndex(),
                                                      firstWrittenFrame(processingType()), QDateTime::currentDateTime(),
                                                      sequenceBox->value(), &sequenceParts));
  sequenceLabel->setEnabled(sequenceParts > 0);
  sequenceBox->setEnabled(sequenceParts > 0);
}

void TWD_OptionsPanel::showOutputFolder() {
  outputLabel->setText(true, QDir::toNativeSeparators(chosenOutputFolder));
}

void TWD_OptionsPanel::selectOutputFolder() {
  // The dialog starts in the last chosen folder, or in the input folder if none was chosen.
  // Without a chooseFolder callback the result is empty and nothing is asked.
  const QString start = chosenOutputFolder.isEmpty() ? inputFolder : chosenOutputFolder;
  const QString folder = chooseFolder ? chooseFolder(QStringLiteral("Select Output folder"), start) : QString();
  // A cancelled dialog, which gives an empty result, or a path that is not a directory keeps the
  // previous choice.
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
    chosenOutputFolder = folder;
    showOutputFolder();
  }
  // The notice appears only while no folder has ever been chosen, for example after the first
  // dialog was cancelled.
  if (chosenOutputFolder.isEmpty()) outputLabel->setText(false, QStringLiteral("<i>Not set yet</i>"));
  enableMirrorFolders();
}

void TWD_OptionsPanel::outputModeChanged() {
  const int mode = outputModeSelector->currentIndex();
  outputFolderButton->setEnabled(mode == SaveInNewLocation);
  if (mode == SaveInNewLocation) {
    // Queued: the folder dialog opens after the selector has closed.
    if (chosenOutputFolder.isEmpty())
      QMetaObject::invokeMethod(this, &TWD_OptionsPanel::selectOutputFolder, Qt::QueuedConnection);
    else
      showOutputFolder();
  } else if (!inputFolder.isEmpty()) {
    outputLabel->setText(true, QDir::toNativeSeparators(inputFolder));
  } else if (!inputFiles.isEmpty()) {
    outputLabel->setText(true, QDir::toNativeSeparators(QFileInfo(inputFiles.first()).path()));
  } else {
    outputLabel->setText(false, QStringLiteral("<i>Same as input folder (not selected yet)"));
  }
  enableMirrorFolders();
}

// Example: a scanned folder with recursion on, new-location mode and a chosen folder gives true;
// undoing any one of these gives false.
bool TWD_OptionsPanel::mirrorFoldersAllowed() const {
  // Only a scanned folder has subfolders to mirror; a file list has none.
  return inputFiles.isEmpty() && recursive && outputModeSelector->currentIndex() == SaveInNewLocation &&
         !chosenOutputFolder.isEmpty();
}

void TWD_OptionsPanel::enableMirrorFolders() {
  preserveStructureBox->setEnabled(mirrorFoldersAllowed());
}

// The output folder is written only once one is chosen, so an earlier stored folder survives. Name
// parts are stored by text; the other controls by index or value.
void TWD_OptionsPanel::saveState(TWD_Settings& settings) const {
  settings.setValue(QStringLiteral("processingMethod"), processingType());
  settings.setValue(QStringLiteral("skipNotOverexposed"), skipNotOverexposedBox->isChecked());
  settings.setValue(QStringLiteral("adjustEXIF"), adjustExifBox->isChecked());
  settings.setValue(QStringLiteral("overwriteDestination"), existingFileSelector->currentIndex());
  settings.setValue(QStringLiteral("preserveFolderStructure"), preserveStructureBox->isChecked());
  settings.setValue(QStringLiteral("destFolderType"), outputModeSelector->currentIndex());
  if (!chosenOutputFolder.isEmpty()) settings.setValue(QStringLiteral("outputFolder"), chosenOutputFolder);
  for (int i = 0; i < 3; ++i) settings.setValue(QStringLiteral("fnpart%1").arg(i), nameParts[i]->currentText());
  settings.setValue(QStringLiteral("serialCount"), sequenceBox->value());
  settings.setValue(QStringLiteral("outputExtension"), extensionSelector->currentIndex());
  settings.setValue(QStringLiteral("outputSuffix"), suffixSelector->currentIndex());
}

void TWD_OptionsPanel::loadState(const TWD_Settings& settings) {
  preserveStructureBox->setChecked(settings.value(QStringLiteral("preserveFolderStructure")).toBool());
  existingFileSelector->setCurrentIndex(settings.value(QStringLiteral("overwriteDestination")).toInt());
  // The stored method goes through processingMode to a type, and findData then finds the row
  // holding that type.
  processingSelector->setCurrentIndex(processingSelector->findData(
      int(twindle::processingMode(settings.value(QStringLiteral("processingMethod")).toInt()).type)));
  skipNotOverexposedBox->setChecked(settings.value(QStringLiteral("skipNotOverexposed")).toBool());
  adjustExifBox->setChecked(settings.value(QStringLiteral("adjustEXIF")).toBool());
  {
    // Blocking signals keeps outputModeChanged from running. In new-location mode with no folder
    // yet, it would open the folder dialog during loading.
    const QSignalBlocker block(outputModeSelector);
    outputModeSelector->setCurrentIndex(settings.value(QStringLiteral("destFolderType")).toInt());
  }

  const QString output = settings.value(QStringLiteral("outputFolder")).toString();
  const QFileInfo outputInfo(output);
  // The stored folder is taken only if it still exists and is writable; the label shows it only in
  // new-location mode.
  if (!output.isEmpty() && outputInfo.isDir() && outputInfo.isWritable()) {
    chosenOutputFolder = output;
    if (outputModeSelector->currentIndex() == SaveInNewLocation) showOutputFolder();
  }
  // The button is enabled for every mode except same-location.
  outputFolderButton->setEnabled(outputModeSelector->currentIndex() != SaveInSameLocation);

  for (int i = 0; i < 3; ++i) {
    const QString key = QStringLiteral("fnpart%1").arg(i);
    // setIndexFromText learns whether the key exists, so a missing key is handled apart from a
    // stored empty text; the last argument is true only for the first part.
    nameParts[i]->setIndexFromText(settings.value(key).toString(), settings.contains(key), i == 0);
  }
  sequenceBox->setValue(settings.value(QStringLiteral("serialCount")).toInt());
  extensionSelector->setCurrentIndex(settings.value(QStringLiteral("outputExtension")).toInt());
  suffixSelector->setCurrentIndex(settings.value(QStringLiteral("outputSuffix")).toInt());
  // This runs last because the restored mode and folder feed mirrorFoldersAllowed.
  enableMirrorFolders();
}
