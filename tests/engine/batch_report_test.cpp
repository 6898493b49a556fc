/*
 * Tests the text helpers of a batch report. It covers how elapsed milliseconds are printed and the
 * result line built from a batch's counters and a ready-made elapsed text. It also covers the
 * status text for one progress code and file name, and the escaping of control characters in file
 * names. Each test runs a table of cases through one helper and compares whole strings.
 */
#include "batch/batch_report.h"

#include <gtest/gtest.h>

// The digits after the point shrink as the seconds grow: 999 ms gives three decimals, 12345 ms
// (12.345 sec) keeps one, and 150000 ms keeps none. 99999 ms is 99.999 sec, still below 100, so it
// takes one decimal and rounds up to "100.0".
TEST(BatchReportTest, ElapsedTimeKeepsAboutThreeDigits) {
  const struct {
    qint64 ms;
    const char* text;
  } cases[] = {{500, "0.500 sec"},   {999, "0.999 sec"},  {1000, "1.00 sec"}, {12345, "12.3 sec"},
               {99999, "100.0 sec"}, {150000, "150 sec"}, {0, "0.000 sec"}};
  // Streaming c.ms names the failing input in the test's message.
  for (const auto& c : cases) EXPECT_EQ(elapsedText(c.ms), c.text) << c.ms;
}

// Files processed, DNGs (and map files) written, files skipped, files with
// errors, and the files a stopped batch abandoned or never started; each in the
// singular for one.
TEST(BatchReportTest, ResultLineCountsFilesAndDngs) {
  // A counter missing from the map reads as 0, as the third case shows. A non-zero StatNotStarted
  // or StatAbandoned turns "finished" into "stopped" and appends its own clause. Rich text only
  // bolds the heading, and map files join the DNG clause as "N DNGs and M map files written" when
  // StatMapFilesWritten is present.
  const struct {
    CR2_Processing_Counters counters;
    bool richText;
    const char* line;
  } cases[] = {
      {{{StatProcessed, 3}, {StatWritten, 2}, {StatSkipped, 2}, {StatErrors, 2}},
       true,
       "<b>Conversion finished</b>: 3 files processed in 1.50 sec, 2 DNGs written, 2 files skipped, 2 files with "
       "errors"},
      {{{StatProcessed, 1}, {StatWritten, 1}, {StatSkipped, 1}, {StatErrors, 1}},
       false,
       "Conversion finished: 1 file processed in 1.50 sec, 1 DNG written, 1 file skipped, 1 file with errors"},
      {{{StatProcessed, 1}},
       false,
       "Conversion finished: 1 file processed in 1.50 sec, 0 DNGs written, 0 files skipped, 0 files with errors"},
      {{{StatProcessed, 2}, {StatWritten, 3}, {StatNotStarted, 4}},
       false,
       "Conversion stopped: 2 files processed in 1.50 sec, 3 DNGs written, 0 files skipped, 0 files with errors, 4 "
       "files not started"},
      {{{StatProcessed, 1}, {StatMapFilesWritten, 3}},
       false,
       "Conversion finished: 1 file processed in 1.50 sec, 0 DNGs and 3 map files written, 0 files skipped, 0 files "
       "with errors"},
      {{{StatProcessed, 1}, {StatWritten, 2}, {StatMapFilesWritten, 1}},
       false,
       "Conversion finished: 1 file processed in 1.50 sec, 2 DNGs and 1 map file written, 0 files skipped, 0 files "
       "with errors"},
      {{{StatWritten, 1}, {StatAbandoned, 1}, {StatNotStarted, 4}},
       false,
       "Conversion stopped: 0 files processed in 1.50 sec, 1 DNG written, 0 files skipped, 0 files with errors, 1 file "
       "abandoned, 4 files not started"},
      {{{StatProcessed, 2}, {StatAbandoned, 2}},
       true,
       "<b>Conversion stopped</b>: 2 files processed in 1.50 sec, 0 DNGs written, 0 files skipped, 0 files with "
       "errors, 2 files abandoned"},
  };
  // The elapsed text goes in as a finished string, so every line reads "1.50 sec" whatever the
  // counters hold.
  for (const auto& c : cases) EXPECT_EQ(resultMessage(c.counters, "1.50 sec", c.richText), c.line);
}

TEST(BatchReportTest, StatusTextOfAReport) {
  // Only codes 16, 17, 19 and 12 give text here, and 17 leaves the name out.
  EXPECT_EQ(progressStatusText(16, "A_2.dng"), "A_2.dng already exists");
  EXPECT_EQ(progressStatusText(17, "A_2.dng"), "Output filename generation failed");
  // A name holding "%" and "%1" comes out verbatim, so the name is not fed through a second
  // substitution.
  EXPECT_EQ(progressStatusText(19, "100%_%1.dng"), "Could not write 100%_%1.dng");
  EXPECT_EQ(progressStatusText(12, "A_2.dng"), "Overwriting A_2.dng");
  // Any code outside those four, 0 and 99 among them, gives an empty string.
  for (int code : {11, 23, 0, 99}) EXPECT_TRUE(progressStatusText(code, "x.dng").isEmpty()) << code;
}

// Control characters of names are shown as \xNN; everything else, non-ASCII
// letters and the bytes of names that are not UTF-8 included, stays as it is.
TEST(BatchReportTest, ControlCharactersAreShownEscaped) {
  // QChar 0xdcff is a lone surrogate, not a printable character, and it must come back unescaped.
  const QString notUtf8 = QStringLiteral("bad") + QChar(0xdcff) + QStringLiteral(".CR2");  // the byte 0xFF kept
  const struct {
    QString text;
    QString shown;
  } cases[] = {
      {QStringLiteral("bad\x1b[31mRED\x07.CR3"), QStringLiteral("bad\\x1b[31mRED\\x07.CR3")},
      {QStringLiteral("two\nlines\r\t.CR2"), QStringLiteral("two\\x0alines\\x0d\\x09.CR2")},
      {QStringLiteral("del") + QChar(0x7f) + QChar(0x9b) + QStringLiteral("2J.CR3"),
       QStringLiteral("del\\x7f\\x9b2J.CR3")},
      {QStringLiteral("Ö.CR3"), QStringLiteral("Ö.CR3")},
      {QStringLiteral("写真 #1 (ä).cr2"), QStringLiteral("写真 #1 (ä).cr2")},
      {notUtf8, notUtf8},
      {QString(), QString()},
  };
  // Escapes use two lowercase hex digits. DEL (0x7f) and the C1 code 0x9b are escaped as well as
  // codes below 0x20, and an empty input stays empty.
  for (const auto& c : cases) EXPECT_EQ(escapeControlCharacters(c.text), c.shown) << c.text.toStdString();
}
