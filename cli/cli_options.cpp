/*
 * Parses twindle-cli's arguments into a CliOptions and prepares a conversion's output folder.
 * Parsing starts from the stored preferences and lays each option given over them. --help, -h and
 * --version are found anywhere. Then the command word is read, and the remaining arguments are
 * walked one by one, each bad value failing at once with a message. Checks that tie several
 * options together run only after the walk, so options may come in any order. prepareOutputFolder
 * takes the parsed result and does nothing unless it is a conversion with --output.
 */
#include "cli_options.h"

#include "batch/output_folders.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// Values of --name that pick an item rather than literal text: the item texts
// without their leading blanks.
int namePartItem(const QString& value) {
  // The list holds headings as well as items; headings are never matched. The index returned is
  // the position in itemTexts, headings included.
  const QStringList items = TWD_FilenamePartState::itemTexts();
  for (int i = 0; i < items.size(); ++i) {
    // Only the item text is trimmed, not the value, so '--name " Filename"' is not matched and
    // stays literal text.
    if (!TWD_FilenamePartState::isHeading(i) && items.at(i).trimmed() == value) return i;
  }
  return -1;
}

bool hasControlCharacter(const QString& text) {
  // Other_Control is the Unicode Cc category: line feed, tab, escape and the other C0 and C1
  // codes. Format characters are not counted.
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// Why a --name part cannot make file names; empty when it can. `first` for the
// part that starts the name.
QString namePartProblem(const QString& part, bool first) {
  // The empty test comes first because trimmed() of an empty part is also empty, and the
  // blanks-only message would be wrong for it.
  if (part.isEmpty()) return QStringLiteral("--name must not be empty");
  // Blanks alone would give names that look empty: "  -2.dng".
  if (part.trimmed().isEmpty()) return QStringLiteral("--name must not be only spaces");
  // '/' is the path separator, so it would split the name into folders. Other characters, '\'
  // included, pass.
  if (part.contains(QLatin1Char('/'))) return QStringLiteral("--name takes a part without '/', not '%1'").arg(part);
  if (hasControlCharacter(part))
    return QStringLiteral("--name takes a part without line breaks or other control characters");
  if (part == QLatin1String(".") || part == QLatin1String(".."))
    return QStringLiteral("--name takes a part of a file name, not '%1'").arg(part);
  // Only the part that starts the name can make the file hidden. A later part such as '.v2' is
  // allowed.
  if (first && part.startsWith(QLatin1Char('.')))
    return QStringLiteral("the first --name part must not start with '.' (the DNG files would be hidden): '%1'")
        .arg(part);
  return QString();
}

// As many as the "ThreadCount" preference may ask for.
constexpr int kMostThreads = 1024;

// On failure *value is left as it was, and the caller writes its own message. A number too large
// for int fails toInt's ok flag and is rejected like text. For example, '--suffix 7' is out of the
// range 0 to 5.
bool parseNumber(const QString& text, int low, int high, int* value) {
  bool ok = false;
  const int n = text.toInt(&ok);
  if (!ok || n < low || n > high) return false;
  *value = n;
  return true;
}

// The processing types' options, as a list in a sentence: "--both, --merge and --views".
QString processingOptionsText() {
  QStringList options;
  // A mode whose option is an empty string has no command-line option and is left out of the
  // sentence.
  for (const twindle::ProcessingMode& mode : twindle::processingModes())
    if (*mode.option) options << QString::fromLatin1(mode.option);
  const QString last = options.takeLast();
  return options.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

}  // namespace

QString usageText() {
  return QStringLiteral(
      "usage: twindle-cli analyze [--recurse] [--json] PATH...\n"
      "       twindle-cli convert [options] PATH...\n"
      "\n"
      "Finds Canon Dual Pixel RAW files (CR2, CR3) among the files and folders given and\n"
      "writes their frames as DNG files. Folders are searched for *.cr2 and *.cr3 files.\n"
      "\n"
      "convert options:\n"
      "  --both                      extract both frames (default: second frame only)\n"
      "  --merge                     merge both frames into one DNG for highlight recovery\n"
      "                              (named with the frame mark HR: IMG_0001-HR.dng)\n"
      "  --views                     write both sub-aperture views as DNGs (view A: frame 2,\n"
      "                              view B: frame 1 less frame 2; IMG_0001-VA.dng,\n"
      "                              IMG_0001-VB.dng) and a disparity map between them:\n"
      "                              IMG_0001-disparity.tif and IMG_0001-confidence.tif\n"
      "                              (32-bit float) and IMG_0001-disparity.png\n"
      "  --no-disparity              with --views: the two view DNGs only\n"
      "  --skip-not-overexposed      skip files whose frame 1 is not overexposed\n"
      "  --halve-exposure            frame 2's EXIF exposure time -1 EV (for HDR merge)\n"
      "  --output DIR                save into DIR, created with its parents when missing\n"
      "                              (default: beside each source)\n"
      "  --recurse                   scan subfolders of folder arguments, following links\n"
      "                              to folders (each folder once)\n"
      "  --mirror                    reproduce the subfolder structure under --output\n"
      "  --exists skip|overwrite|number   existing output file policy (default skip)\n"
      "  --name PART                 name part, up to three times: Filename, FILENAME,\n"
      "                              filename, 2 digit, 3 digit, 4 digit, ddMM, MMdd,\n"
      "                              ddMMYY, MMddYY, ddMMYYYY, MMddYYYY, or literal text\n"
      "                              (default: Filename)\n"
      "  --suffix 0..5               frame suffix: -1/-2, _1/_2, -A/-B, _A/_B, -a/-b, _a/_b\n"
      "  --ext .dng|.DNG             file extension (default .dng)\n"
      "  --start N                   first sequence number (default 1)\n"
      "  --uncompressed              write uncompressed DNGs\n"
      "  --subtract-black            subtract the black level from the raw data\n"
      "  --no-profile                do not embed the standard camera profile\n"
      "  --white normal|specular|datamax|formatmax   white level written\n"
      "  --threads N                 files converted at once (default: the \"ThreadCount\"\n"
      "                              preference, at most one per logical processor)\n"
      "  --json                      one JSON report on stdout instead of text\n"
      "  --help, --version\n"
      "\n"
      "Options not given follow the preferences of the Twindle window.\n"
      "Exit status: 0 when no file failed, 1 when any file failed, 2 for a usage error,\n"
      "128 + the signal's number when ended by one: 130 for Ctrl-C, 143 for SIGTERM, 129\n"
      "for SIGHUP, 141 for SIGPIPE. The first stops starting new files, a second one\n"
      "abandons the files being converted; no partial DNG or temporary file is left.\n");
}

bool parseCommandLine(const QStringList& arguments, const TWD_prefs& stored, CliOptions* options, QString* error) {
  *options = CliOptions();
  error->clear();
  options->prefs = stored;
  TWD_BatchOptions& batch = options->batch;
  // The first sequence number defaults to 1 here, not from the preferences. --start can replace
  // it.
  batch.startSequence = 1;
  if (arguments.isEmpty()) {
    *error = QStringLiteral("no command given");
    return false;
  }
  // These are checked across the whole list before the command. They win over every other
  // argument, even after '--', as another option's value, or with an unknown command.
  if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
    options->command = CliOptions::Help;
    return true;
  }
  if (arguments.contains(QStringLiteral("--version"))) {
    options->command = CliOptions::Version;
    return true;
  }
  // The command must be the first argument. '--json analyze' fails with an unknown command
  // '--json'.
  const QString command = arguments.first();
  if (command == QLatin1String("analyze")) {
    options->command = CliOptions::Analyze;
  } else if (command == QLatin1String("convert")) {
    options->command = CliOptions::Convert;
  } else {
    *error = QStringLiteral("unknown command '%1'").arg(command);
    return false;
  }
  const bool convert = options->command == CliOptions::Convert;

  QStringList names;
  bool mirror = false;
  bool onlyPaths = false;
  for (int i = 1; i < arguments.size(); ++i) {
    const QString arg = arguments.at(i);
    // A lone '-' counts as a path, not an option. After '--', even words that start with '-' are
    // paths.
    if (onlyPaths || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
      options->paths.append(arg);
      continue;
    }
    if (arg == QLatin1String("--")) {
      onlyPaths = true;
      continue;
    }
    // Takes the next argument as the value whatever it looks like, so '--output --json' names a
    // folder '--json'. When no argument follows, it sets the error itself and fails.
    auto value = [&](QString* out) {
      if (i + 1 >= arguments.size()) {
        *error = QStringLiteral("%1 needs a value").arg(arg);
        return false;
      }
      *out = arguments.at(++i);
      return true;
    };
    QString v;
    // --recurse and --json are valid for both commands. Every option after them is for convert
    // only, and analyze rejects each of them at the branch that follows.
    if (arg == QLatin1String("--recurse")) {
      batch.recurseSubfolders = true;
    } else if (arg == QLatin1String("--json")) {
      options->json = true;
    } else if (!convert) {
      *error = QStringLiteral("unknown option '%1' for analyze").arg(arg);
      return false;
    } else if (const twindle::ProcessingMode* mode = twindle::processingModeForOption(arg.toStdString())) {
      // ExtractSecondFrame is treated as nothing chosen yet. So '--both --both' passes, while
      // '--both --merge' fails, listing every processing option.
      if (batch.processingType != ExtractSecondFrame && batch.processingType != mode->type) {
        *error = QStringLiteral("%1 exclude each other").arg(processingOptionsText());
        return false;
      }
      batch.processingType = mode->type;
    } else if (arg == QLatin1String("--no-disparity")) {
      batch.writeDisparity = false;
    } else if (arg == QLatin1String("--skip-not-overexposed")) {
      batch.skipNotOverexposed = true;
    } else if (arg == QLatin1String("--halve-exposure")) {
      batch.halveFrame2Exposure = true;
    } else if (arg == QLatin1String("--mirror")) {
      mirror = true;
    } else if (arg == QLatin1String("--uncompressed")) {
      // These three change this run's copy of the preferences, not the batch options.
      options->prefs.dngCompression = 1;
    } else if (arg == QLatin1String("--subtract-black")) {
      options->prefs.subtractBlack = 1;
    } else if (arg == QLatin1String("--no-profile")) {
      options->prefs.embedStandardProfile = 0;
    } else if (arg == QLatin1String("--output")) {
      if (!value(&batch.outputFolder)) return false;
      // Throughout, an empty output folder means saving beside each source. An empty --output
      // would therefore silently mean no --output.
      if (batch.outputFolder.isEmpty()) {
        *error = QStringLiteral("--output needs a folder, not an empty name");
        return false;
      }
      batch.outputMode = SaveInNewLocation;
    } else if (arg == QLatin1String("--exists")) {
      if (!value(&v)) return false;
      const QStringList policies = {QStringLiteral("skip"), QStringLiteral("overwrite"), QStringLiteral("number")};
      // The policy is stored as its position in the list: skip 0, overwrite 1, number 2. Any other
      // word gives -1 and fails.
      batch.existingFile = policies.indexOf(v);
      if (batch.existingFile < 0) {
        *error = QStringLiteral("--exists takes skip, overwrite or number, not '%1'").arg(v);
        return false;
      }
    } else if (arg == QLatin1String("--white")) {
      if (!value(&v)) return false;
      const QStringList modes = {QStringLiteral("normal"), QStringLiteral("specular"), QStringLiteral("datamax"),
                                 QStringLiteral("formatmax")};
      // The white level is stored as its position in the list: normal 0, specular 1, datamax 2,
      // formatmax 3.
      const int mode = modes.indexOf(v);
      if (mode < 0) {
        *error = QStringLiteral("--white takes normal, specular, datamax or formatmax, not '%1'").arg(v);
        return false;
      }
      options->prefs.dngDataMax = mode;
    } else if (arg == QLatin1String("--name")) {
      if (!value(&v)) return false;
      *error = namePartProblem(v, names.isEmpty());
      if (!error->isEmpty()) return false;
      names.append(v);
    } else if (arg == QLatin1String("--suffix")) {
      // The range message is written only when value() has not already set one. So a missing value
      // reports 'needs a value', and a bad one reports the range.
      if (!value(&v) || !parseNumber(v, 0, 5, &batch.suffixChoice)) {
        if (error->isEmpty()) *error = QStringLiteral("--suffix takes 0 to 5, not '%1'").arg(v);
        return false;
      }
    } else if (arg == QLatin1String("--ext")) {
      if (!value(&v)) return false;
      if (v != QLatin1String(".dng") && v != QLatin1String(".DNG")) {
        *error = QStringLiteral("--ext takes .dng or .DNG, not '%1'").arg(v);
        return false;
      }
      batch.naming.extension = v;
    } else if (arg == QLatin1String("--start")) {
      // Any value from 0 to 999999999 is accepted. Negative numbers and numbers beyond the range
      // are rejected.
      if (!value(&v) || !parseNumber(v, 0, 999999999, &batch.startSequence)) {
        if (error->isEmpty()) *error = QStringLiteral("--start takes a number from 0, not '%1'").arg(v);
        return false;
      }
    } else if (arg == QLatin1String("--threads")) {
      // --threads sets how many files are converted at once. 0 stays reserved for 'use the
      // ThreadCount preference' and cannot be given.
      if (!value(&v) || !parseNumber(v, 1, kMostThreads, &options->threads)) {
        if (error->isEmpty())
          *error = QStringLiteral("--threads takes a number from 1 to %1, not '%2'").arg(kMostThreads).arg(v);
        return false;
      }
    } else {
      *error = QStringLiteral("unknown option '%1'").arg(arg);
      return false;
    }
  }

  // These checks involve the whole line, so they wait until every argument is read.
  if (options->paths.isEmpty()) {
    *error = QStringLiteral("no file or folder given");
    return false;
  }
  // The count is checked after the loop, so every part has already passed namePartProblem. A
  // fourth part is rejected here even when it is valid.
  if (names.size() > 3) {
    *error = QStringLiteral("at most three --name parts");
    return false;
  }
  // A part is the matching item when its text names one. Otherwise it is literal text on a
  // default-constructed part. Slots beyond the names given keep the defaults of TWD_BatchOptions.
  for (int p = 0; p < names.size(); ++p) {
    const int item = namePartItem(names.at(p));
    if (item >= 0) {
      batch.naming.parts[p] = TWD_FilenamePartState::item(item);
    } else {
      batch.naming.parts[p] = TWD_FilenamePartState();
      batch.naming.parts[p].text = names.at(p);
    }
  }
  // Because this is checked here, --no-disparity may come before --views.
  if (!batch.writeDisparity && batch.processingType != ExportViews) {
    *error = QStringLiteral("--no-disparity needs --views");
    return false;
  }
  if (mirror && batch.outputFolder.isEmpty()) {
    *error = QStringLiteral("--mirror needs --output");
    return false;
  }
  batch.preserveSubfolders = mirror;
  // The folder is made absolute against the current folder and cleaned. For example, 'out/../dngs'
  // given in /home/x becomes /home/x/dngs.
  if (!batch.outputFolder.isEmpty())
    batch.outputFolder = QDir::cleanPath(QFileInfo(batch.outputFolder).absoluteFilePath());
  return true;
}

bool prepareOutputFolder(const CliOptions& options, QString* error) {
  const QString folder = options.batch.outputFolder;
  // Analyze runs, and conversions that save beside their sources, need no folder.
  if (options.command != CliOptions::Convert || folder.isEmpty()) return true;
  QString failedPath;
  QString reason;
  // createFolderPath reports the path that failed. The message names it separately only when it is
  // not the folder itself, for example a parent /a that is a file for --output /a/b.
  if (!createFolderPath(folder, &failedPath, &reason)) {
    *error = failedPath == folder
                 ? QStringLiteral("cannot create output folder %1: %2").arg(folder, reason)
                 : QStringLiteral("cannot create output folder %1: %2: %3").arg(folder, failedPath, reason);
    return false;
  }
  // A folder that exists or was just made can still refuse files. An empty text means no problem
  // was found.
  reason = folderWriteProblem(folder);
  if (!reason.isEmpty()) {
    *error = QStringLiteral("cannot write into output folder %1: %2").arg(folder, reason);
    return false;
  }
  return true;
}
