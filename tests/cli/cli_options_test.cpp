/*
 * Checks parseCommandLine, which turns an argument list and stored preferences into CliOptions,
 * and prepareOutputFolder, which makes the output folder once parsing is done. The tests cover the
 * defaults, every convert option at once, creating the output folder and its failures, and usage
 * errors with their exact messages. parseCommandLine returns false and fills the error string on
 * bad input; the last test reuses one CliOptions and error string over several parses.
 */
#include "cli_options.h"
#include "qt_printers.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// Splits on single spaces and drops empty pieces, so an empty line gives no arguments at all;
// arguments that are empty or hold spaces need an explicit list instead.
QStringList split(const QString& line) {
  return line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

}  // namespace

TEST(CliOptionsTest, DefaultsFollowTheStoredPreferences) {
  TWD_prefs stored;
  stored.subtractBlack = 1;
  stored.dngDataMax = 2;
  CliOptions options;
  QString error;
  // subtractBlack and dngDataMax come from the stored preferences because no option on this line
  // overrides them.
  ASSERT_TRUE(parseCommandLine(split("convert a.CR3 folder"), stored, &options, &error)) << error.toStdString();
  EXPECT_EQ(options.command, CliOptions::Convert);
  EXPECT_EQ(options.paths, QStringList({"a.CR3", "folder"}));
  EXPECT_EQ(options.prefs.subtractBlack, 1);
  EXPECT_EQ(options.prefs.dngDataMax, 2);
  EXPECT_EQ(options.prefs.dngCompression, 0);
  EXPECT_EQ(options.batch.processingType, ExtractSecondFrame);
  EXPECT_EQ(options.batch.existingFile, SkipExisting);
  EXPECT_EQ(options.batch.outputMode, SaveInSameLocation);
  EXPECT_EQ(options.batch.startSequence, 1);
  // With the default naming and suffix choice, these arguments give the base name followed by
  // "-2.dng".
  EXPECT_EQ(options.batch.naming.generateFilename("IMG_1", options.batch.suffixChoice, 1, QDateTime(), 1),
            "IMG_1-2.dng");
}

TEST(CliOptionsTest, EveryConvertOption) {
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  CliOptions options;
  QString error;
  // The "--" ends the options, so "--odd-name.CR3" becomes a path rather than an unknown option;
  // the three --name parts make the name pattern in the order given.
  const QString line = QStringLiteral(
                           "convert --both --skip-not-overexposed --halve-exposure --output %1 --recurse --mirror "
                           "--exists number --name FILENAME --name trip_ --name ddMMYYYY --suffix 3 --ext .DNG "
                           "--start 7 --uncompressed --subtract-black --no-profile --white formatmax --threads 3 "
                           "--json -- --odd-name.CR3")
                           .arg(out.path());
  ASSERT_TRUE(parseCommandLine(split(line), TWD_prefs(), &options, &error)) << error.toStdString();
  const TWD_BatchOptions& b = options.batch;
  EXPECT_EQ(b.processingType, ExtractBothFrames);
  EXPECT_TRUE(b.skipNotOverexposed);
  EXPECT_TRUE(b.halveFrame2Exposure);
  EXPECT_EQ(b.outputMode, SaveInNewLocation);
  EXPECT_EQ(b.outputFolder, out.path());
  EXPECT_TRUE(b.recurseSubfolders);
  EXPECT_TRUE(b.preserveSubfolders);
  EXPECT_EQ(b.existingFile, NumberExisting);
  // The parts give "IMG_1" from "img_1", "trip_" as written and "01052023" for 1 May 2023;
  // --suffix 3 adds "_A" and --ext sets ".DNG".
  EXPECT_EQ(
      b.naming.generateFilename("img_1", b.suffixChoice, 0, QDateTime(QDate(2023, 5, 1), QTime()), b.startSequence),
      "IMG_1trip_01052023_A.DNG");
  EXPECT_EQ(b.startSequence, 7);
  // --uncompressed gives dngCompression 1, --no-profile clears embedStandardProfile and --white
  // formatmax gives dngDataMax 3.
  EXPECT_EQ(options.prefs.dngCompression, 1);
  EXPECT_EQ(options.prefs.subtractBlack, 1);
  EXPECT_EQ(options.prefs.embedStandardProfile, 0);
  EXPECT_EQ(options.prefs.dngDataMax, 3);
  EXPECT_EQ(options.threads, 3);
  EXPECT_TRUE(options.json);
  EXPECT_EQ(options.paths, QStringList({"--odd-name.CR3"}));
}

// The output folder is made with its parents; what stands in its way is named.
TEST(CliOptionsTest, OutputFolderIsCreatedWithItsParents) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QDir dir(tmp.path());
  QFile file(dir.filePath("file"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // Each case gives the --output value relative to the temporary folder, whether preparation
  // succeeds, and the exact error text; for "file/below" the message also names the file that
  // blocks the path, and the empty value stands for the temporary folder itself, which already
  // exists.
  const struct {
    const char* output;
    bool ok;
    const char* message;  // %1: the temporary folder
  } cases[] = {
      {"out/new/deeper", true, ""},
      {"file", false, "cannot create output folder %1/file: not a folder"},
      {"file/below", false, "cannot create output folder %1/file/below: %1/file: not a folder"},
      {"", true, ""},
  };
  for (const auto& c : cases) {
    CliOptions options;
    QString error;
    const QString output = dir.filePath(QString::fromLatin1(c.output));
    // Every one of these lines parses; any failure comes from prepareOutputFolder alone.
    ASSERT_TRUE(parseCommandLine({"convert", "--output", output, "x"}, TWD_prefs(), &options, &error)) << c.output;
    EXPECT_EQ(prepareOutputFolder(options, &error), c.ok) << c.output;
    EXPECT_EQ(error, QString::fromLatin1(c.message).replace("%1", tmp.path())) << c.output;
    if (c.ok) {
      EXPECT_TRUE(QFileInfo(output).isDir()) << c.output;
    }
  }
  // An analysis writes nothing and makes no folder.
  CliOptions analyze;
  QString error;
  ASSERT_TRUE(parseCommandLine({"analyze", "x"}, TWD_prefs(), &analyze, &error));
  // Set directly after parsing, so the folder would be made here if prepareOutputFolder also acted
  // for analyze.
  analyze.batch.outputFolder = dir.filePath("never");
  EXPECT_TRUE(prepareOutputFolder(analyze, &error));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("never")));
}

TEST(CliOptionsTest, UsageErrors) {
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  // Each line must fail with a nonempty message whose text is not compared. The cases cover no
  // arguments, an unknown command, a missing path, unknown options, options only convert takes,
  // --both, --merge and --views together, --no-disparity without --views, values out of range, and
  // a fourth --name.
  const char* lines[] = {
      "",
      "explode x",
      "convert",
      "convert --bogus x",
      "analyze --both x",
      "analyze --merge x",
      "convert --both --merge x",
      "convert --merge --both x",
      "convert --views --both x",
      "convert --merge --views x",
      "convert --no-disparity x",
      "convert --both --no-disparity x",
      "analyze --views x",
      "convert --mirror x",
      "convert --exists maybe x",
      "convert --white bright x",
      "convert --suffix 6 x",
      "convert --ext .tif x",
      "convert --start -1 x",
      "convert --threads 0 x",
      "convert --name a/b x",
      "convert --name a --name b --name c --name d x",
      "convert x --output",
  };
  for (const char* line : lines) {
    CliOptions options;
    QString error;
    EXPECT_FALSE(parseCommandLine(split(QString::fromLatin1(line)), TWD_prefs(), &options, &error)) << line;
    EXPECT_FALSE(error.isEmpty()) << line;
  }
  // Values that would write beside the sources, hidden files or broken names, and
  // numbers out of range.
  const struct {
    QStringList arguments;
    const char* message;
  } values[] = {
      {{"convert", "--output", "", "x"}, "--output needs a folder, not an empty name"},
      {{"convert", "--name", ".", "x"}, "--name takes a part of a file name, not '.'"},
      {{"convert", "--name", "Filename", "--name", "..", "x"}, "--name takes a part of a file name, not '..'"},
      {{"convert", "--name", ".trip", "x"},
       "the first --name part must not start with '.' (the DNG files would be hidden): '.trip'"},
      {{"convert", "--name", "trip\nday", "x"}, "--name takes a part without line breaks or other control characters"},
      {{"convert", "--name", "tab\tbed", "x"}, "--name takes a part without line breaks or other control characters"},
      {{"convert", "--name", "", "x"}, "--name must not be empty"},
      {{"convert", "--name", "  ", "x"}, "--name must not be only spaces"},
      {{"convert", "--name", "Filename", "--name", " ", "x"}, "--name must not be only spaces"},
      {{"convert", "--threads", "99999", "x"}, "--threads takes a number from 1 to 1024, not '99999'"},
      {{"convert", "--threads", "0", "x"}, "--threads takes a number from 1 to 1024, not '0'"},
      {{"convert", "--threads", "1025", "x"}, "--threads takes a number from 1 to 1024, not '1025'"},
  };
  for (const auto& c : values) {
    CliOptions options;
    QString error;
    EXPECT_FALSE(parseCommandLine(c.arguments, TWD_prefs(), &options, &error)) << c.message;
    EXPECT_EQ(error, QString::fromUtf8(c.message));
  }
  // A dot inside a later part is ordinary text.
  CliOptions dotted;
  QString none;
  ASSERT_TRUE(parseCommandLine({"convert", "--name", "Filename", "--name", ".v2", "x"}, TWD_prefs(), &dotted, &none));
  // The later part ".v2" is kept as text, giving "IMG_1.v2-2.dng".
  EXPECT_EQ(dotted.batch.naming.generateFilename("IMG_1", 0, 1, QDateTime(), 1), "IMG_1.v2-2.dng");
  CliOptions options;
  QString error;
  // The range the message gives is the range taken.
  ASSERT_TRUE(parseCommandLine(split("convert --threads 1024 x"), TWD_prefs(), &options, &error));
  EXPECT_EQ(options.threads, 1024);
  // Repeating --merge is accepted and is not a conflict.
  ASSERT_TRUE(parseCommandLine(split("convert --merge --merge x"), TWD_prefs(), &options, &error));
  EXPECT_EQ(options.batch.processingType, MergeBothFrames);
  // --no-disparity is accepted only alongside --views, where it clears writeDisparity.
  ASSERT_TRUE(parseCommandLine(split("convert --views --no-disparity x"), TWD_prefs(), &options, &error));
  EXPECT_EQ(options.batch.processingType, ExportViews);
  EXPECT_FALSE(options.batch.writeDisparity);
  // --help wins even when a bogus option follows it, and --version after analyze gives the Version
  // command, so these are answered before any other check.
  ASSERT_TRUE(parseCommandLine(split("convert --help --bogus"), TWD_prefs(), &options, &error));
  EXPECT_EQ(options.command, CliOptions::Help);
  ASSERT_TRUE(parseCommandLine(split("analyze --version"), TWD_prefs(), &options, &error));
  EXPECT_EQ(options.command, CliOptions::Version);
}
