/*
 * Checks that TWD_Logger, installed as Qt's message handler, writes time-stamped lines into a
 * TWD_ScrollDialog according to its mode. It also checks how the dialog appends lines, names files
 * and saves its text. The fixture installs the handler and the window before each test and puts
 * the previous handler back afterwards.
 */
#include "twd_logger.h"
#include "twd_scroll_dialog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

namespace {

// Installs the handler with a window for one test and puts Qt's default back after.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = qInstallMessageHandler(TWD_Logger::myloggerfunction);
    TWD_Logger::win = &window;
  }
  void TearDown() override {
    // The mode goes to 0 first, which the second test shows logs nothing; the window is detached
    // next, and Qt's previous handler is restored last.
    TWD_Logger::setMode(0);
    TWD_Logger::win = nullptr;
    qInstallMessageHandler(previous);
  }

  // SkipEmptyParts drops the empty piece after the final newline, so the count equals the number
  // of logged lines.
  QStringList lines() const { return window.plainText().split('\n', Qt::SkipEmptyParts); }

  TWD_ScrollDialog window{"Debug log", true, nullptr};
  QtMessageHandler previous = nullptr;
};

// Matches a bracketed stamp made of a two-digit pair, a hyphen, a second pair, a space, then
// hours, minutes and seconds with three decimals; because of that space the stamp arrives split
// over two words.
const QRegularExpression stamp(QStringLiteral("^\\[\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\]$"));

}  // namespace

TEST_F(LoggerTest, ErrorsLevelLogsWarningsButNoDebugMessages) {
  TWD_Logger::setMode(0xF1);
  qDebug("a debug line");
  qWarning("disk full");
  qCritical("no memory");
  ASSERT_EQ(lines().size(), 2);
  const QStringList warn = lines()[0].split(' ');
  // "WARN: [stamp-date stamp-time] disk full" splits into five words: the level, the two halves of
  // the stamp, and the two words of the message.
  ASSERT_EQ(warn.size(), 5);
  EXPECT_EQ(warn[0], "WARN:");
  EXPECT_TRUE(stamp.match(warn[1] + ' ' + warn[2]).hasMatch()) << lines()[0].toStdString();
  EXPECT_EQ(warn[3] + ' ' + warn[4], "disk full");
  EXPECT_TRUE(lines()[1].startsWith("CRIT: [")) << lines()[1].toStdString();
  EXPECT_TRUE(lines()[1].endsWith("] no memory"));
}

TEST_F(LoggerTest, AllLevelAddsDebugLinesAndAChangedModeEmptiesTheWindow) {
  TWD_Logger::setMode(0xF1);
  qWarning("before");
  // A changed mode clears the window; setting the same mode again below keeps its one line.
  TWD_Logger::setMode(0xF2);
  EXPECT_TRUE(window.plainText().isEmpty());
  qDebug("Init");
  ASSERT_EQ(lines().size(), 1);
  EXPECT_TRUE(lines()[0].startsWith("[")) << lines()[0].toStdString();
  EXPECT_TRUE(lines()[0].endsWith("] Init"));
  TWD_Logger::setMode(0xF2);
  EXPECT_EQ(lines().size(), 1);
  TWD_Logger::setMode(0);
  qWarning("nothing at all");
  EXPECT_TRUE(window.plainText().isEmpty());
}

TEST_F(LoggerTest, LinesFromWorkerThreadsArriveInOrderOnTheWindowsThread) {
  TWD_Logger::setMode(0xF2);
  QThread* worker = QThread::create([] {
    for (int i = 0; i < 20; ++i) qDebug("line %d", i);
  });
  worker->start();
  worker->wait();
  delete worker;
  // The worker's lines reach the window only once this thread's event loop runs, and they arrive
  // in the order they were logged.
  QCoreApplication::processEvents();
  ASSERT_EQ(lines().size(), 20);
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(lines()[i].endsWith(QString("line %1").arg(i))) << i;
}

TEST(ScrollDialog, ALineEndingInABreakGetsNoEmptyLineAfterIt) {
  TWD_ScrollDialog window("Debug log", true, nullptr);
  window.appendLineAndScroll("one\n");
  window.appendLineAndScroll("two");
  // Every appended line ends in a break, and a text that already ends in one gets no second break.
  EXPECT_EQ(window.plainText(), "one\ntwo\n");
}

TEST(ScrollDialog, NameWithoutSuffixGetsTxt) {
  EXPECT_EQ(TWD_ScrollDialog::textFileName("/logs/run"), "/logs/run.txt");
  EXPECT_EQ(TWD_ScrollDialog::textFileName("/logs/run.log"), "/logs/run.log");
}

TEST(ScrollDialog, SavesUtf8WithByteOrderMarkAndReportsAnUnwritableFolder) {
  QTemporaryDir dir;
  TWD_ScrollDialog window("Debug log", true, nullptr);
  window.appendLineAndScroll(QString::fromUtf8("Caf\xc3\xa9 \xe2\x9c\x94"));
  QString error;
  ASSERT_TRUE(window.saveTo(dir.filePath("log.txt"), &error)) << error.toStdString();
  QFile file(dir.filePath("log.txt"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("\xef\xbb\xbf"
                                       "Caf\xc3\xa9 \xe2\x9c\x94\n"));

  // A file inside a folder that does not exist cannot be written, so saveTo returns false and
  // fills the error text.
  EXPECT_FALSE(window.saveTo(dir.filePath("missing/log.txt"), &error));
  EXPECT_FALSE(error.isEmpty());
}
