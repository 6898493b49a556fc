// The built twindle-cli ended from outside mid-batch: by SIGTERM, SIGHUP, Ctrl-C,
// or a reader of its output that went away. It finishes the files it is converting
// and ends with 128 + the signal's number, leaving complete DNG pairs and no
// temporary file; temporaries of a run killed outright are cleared by the next run
// into that folder, and nothing else is.

#include "dng_check.h"
#include "forged_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>
#include <csignal>

namespace {

class CliSignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    ASSERT_TRUE(config.isValid());
    dir.mkpath("in");
    dir.mkpath("out");
    // Big enough that a conversion is still running when the signal comes.
    for (int i = 0; i < 3; ++i) {
      forge::Cr2ForgeOptions options = forged::cr2Options(3000, 2000);
      options.seed = uint64_t(i + 1);
      forged::writeCr2(dir, QStringLiteral("in/IMG_%1.CR2").arg(i), options);
    }
  }

  // With `throughHead`, as `twindle-cli ARGUMENTS | head -1`, with the program's exit status.
  void start(QProcess& process, const QStringList& arguments, bool throughHead = false) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config.path());
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(tmp.path());
    if (throughHead)
      process.start("bash", QStringList({"-c", "\"$0\" \"$@\" | head -1; exit ${PIPESTATUS[0]}", TWINDLE_CLI_PROGRAM}) +
                                arguments);
    else
      process.start(TWINDLE_CLI_PROGRAM, arguments);
    ASSERT_TRUE(process.waitForStarted());
  }

  QStringList outputs(const QStringList& patterns) const {
    return QDir(dir.filePath("out")).entryList(patterns, QDir::Files | QDir::Hidden, QDir::Name);
  }
  QStringList temporaries() const { return outputs({".*.tmp"}); }

  QTemporaryDir tmp;
  QTemporaryDir config;
  QDir dir{tmp.path()};
};

}  // namespace

TEST_F(CliSignalTest, EndedBySignalFinishesItsFilesAndLeavesNoTemporary) {
  const struct {
    const char* name;
    int signalNumber;
    bool throughHead;    // SIGPIPE the way it comes: the reader of the output goes away
    const char* notice;  // what the run says it received and what a second signal does
  } cases[] = {
      {"SIGTERM", SIGTERM, false,
       "twindle-cli: terminate signal received: finishing the files being converted; a second signal abandons them\n"},
      {"SIGHUP", SIGHUP, false,
       "twindle-cli: hangup signal received: finishing the files being converted; a second signal abandons them\n"},
      {"SIGINT", SIGINT, false,
       "twindle-cli: interrupted (Ctrl-C): finishing the files being converted; Ctrl-C again abandons them\n"},
      {"reader gone", SIGPIPE, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const QString& name : outputs({"*"})) QFile::remove(dir.filePath("out/" + name));
    QProcess process;
    start(process, {"convert", "--both", "--threads", "1", "--output", "out", "in"}, c.throughHead);
    // Mid-write: a temporary file stands in the output folder.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !temporaries().isEmpty(); }, 60000));
    if (!c.throughHead) ::kill(pid_t(process.processId()), c.signalNumber);
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 128 + c.signalNumber);
    if (c.notice) {
      const QString err = QString::fromLocal8Bit(process.readAllStandardError());
      EXPECT_TRUE(err.contains(QString::fromLatin1(c.notice))) << err.toStdString();
    }
    EXPECT_EQ(temporaries(), QStringList());
    const QStringList written = outputs({"*.dng"});
    EXPECT_FALSE(written.isEmpty());
    // A signal sent stops the run from starting more files; when the reader goes,
    // the files started before the program learns of it may be all of them.
    if (!c.throughHead) {
      EXPECT_LT(written.size(), 6);
    }
    for (const QString& name : written) {
      EXPECT_NO_THROW(twindle_test::readDng(dir.filePath("out/" + name).toStdString())) << name.toStdString();
      QString other = name;
      other.replace(name.endsWith("-1.dng") ? "-1.dng" : "-2.dng", name.endsWith("-1.dng") ? "-2.dng" : "-1.dng");
      EXPECT_TRUE(written.contains(other)) << name.toStdString() << " has no partner";
    }
  }
}

// A run killed outright leaves its temporary; the next conversion into the folder
// removes it, and leaves other programs' files and a live process's temporary.
TEST_F(CliSignalTest, TemporariesOfDeadRunsAreRemovedByTheNextRunIntoTheFolder) {
  QProcess killed;
  start(killed, {"convert", "--both", "--threads", "1", "--output", "out", "in/IMG_0.CR2"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !temporaries().isEmpty(); }, 60000));
  killed.kill();
  ASSERT_TRUE(killed.waitForFinished(60000));
  const QStringList left = temporaries();
  ASSERT_FALSE(left.isEmpty());
  const QString live = QStringLiteral(".IMG_9-1.dng.twindle-%1-0000abcd.tmp").arg(::getpid());
  for (const QString& name : {live, QStringLiteral(".IMG_9-1.dng.tmp"), QStringLiteral("notes.txt")}) {
    QFile file(dir.filePath("out/" + name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not the conversion's to remove");
  }

  QProcess next;
  start(next, {"convert", "--output", "out", "in/IMG_1.CR2"});
  ASSERT_TRUE(next.waitForFinished(120000));
  EXPECT_EQ(next.exitCode(), 0);
  QStringList kept = {live, ".IMG_9-1.dng.tmp", "IMG_1-2.dng", "notes.txt"};
  kept.sort();
  EXPECT_EQ(outputs({".*", "*"}), kept);
}
