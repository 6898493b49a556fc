// The window asked to end from outside while it converts: the work is abandoned
// without leaving a temporary or partial DNG, and the program ends with 128 + the
// signal's number.

#include "batch/twd_settings.h"
#include "cr2_writer.h"
#include "dng_check.h"
#include "twd_analyze_window.h"
#include "twd_mainwindow.h"
#include "window_controls.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Lists the hidden files in the folder whose names begin with a dot and end in .tmp; QDir::Hidden
// is needed because such names count as hidden on Unix.
QStringList temporariesIn(const QString& folder) {
  return QDir(folder).entryList({".*.tmp"}, QDir::Files | QDir::Hidden, QDir::Name);
}

// Whether the process handles the signal itself (Linux: its caught-signal mask).
bool catchesSignal(qint64 pid, int signalNumber) {
  // The /proc status file exists only on Linux; if it cannot be opened the answer is false and the
  // caller's wait runs out.
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n')) {
    // SigCgt holds a hex bitmask in which signal n is bit n - 1, so signal 1 is the lowest bit.
    if (line.startsWith("SigCgt:")) return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signalNumber - 1)) & 1;
  }
  return false;
}

}  // namespace

TEST(Termination, AbandonedConversionsLeaveOnlyCompleteDngs) {
  TWD_Settings().clear();
  QTemporaryDir shoot;
  ASSERT_TRUE(shoot.isValid());
  // Three synthetic CR2 frames of 3000x2000, each from a different seed so their contents differ.
  for (int i = 1; i <= 3; ++i) {
    forge::Cr2ForgeOptions options;
    options.width = 3000;
    options.height = 2000;
    options.seed = uint64_t(i);
    options.writeTruth = false;
    forge::writeCr2(options, QDir(shoot.path()).filePath(QString("IMG_%1.CR2").arg(i)).toStdString());
  }
  TWD_MainWindow window(false);
  window.chooseFolder = [&](const QString&, const QString&) { return shoot.path(); };
  window.show();
  // chooseFolder returns the shoot folder, so this click sets it as input without a dialog.
  QTest::mouseClick(control<QPushButton>(&window, "inputFolderButton"), Qt::LeftButton);
  control<QComboBox>(&window, "processingSelector")->setCurrentIndex(1);
  QTest::mouseClick(control<QPushButton>(&window, "analyzeButton"), Qt::LeftButton);
  TWD_AnalyzeWindow* analysis = window.analysisWindow();
  // Convert All is enabled only once the analysis has finished.
  ASSERT_TRUE(QTest::qWaitFor([&] { return analysis->convertAll()->isEnabled(); }, 60000));
  QTest::mouseClick(analysis->convertAll(), Qt::LeftButton);
  // Waiting for a temporary file makes the abandon land while a DNG is being written.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !temporariesIn(shoot.path()).isEmpty(); }, 60000));

  window.abandonWork();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.engineBusy(); }, 60000));
  // Abandoning removes the temporaries it left behind.
  EXPECT_EQ(temporariesIn(shoot.path()), QStringList());
  const QStringList written = QDir(shoot.path()).entryList({"*.dng"}, QDir::Files);
  EXPECT_LT(written.size(), 6);
  // Every DNG that is left must read back without throwing, so none of them is partial.
  for (const QString& name : written)
    EXPECT_NO_THROW(twindle_test::readDng(QDir(shoot.path()).filePath(name).toStdString())) << name.toStdString();
  // The analysis window is closed and the store cleared, since this test has no fixture to do it.
  analysis->close();
  TWD_Settings().clear();
}

TEST(Termination, TheProgramEndsWithTheSignalsNumber) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  // SCOPED_TRACE adds the signal number to every failure reported inside this pass.
  for (const int signalNumber : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // HOME and XDG_CONFIG_HOME point to the temporary folder so the child's settings stay out of
    // the user's store.
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path());
    program.setProcessEnvironment(env);
    program.start(TWINDLE_PROGRAM, QStringList());
    ASSERT_TRUE(program.waitForStarted());
    // Waiting until the child catches the signal matters: sent earlier, the default action would
    // kill it and the exit would count as a crash.
    ASSERT_TRUE(QTest::qWaitFor([&] { return catchesSignal(program.processId(), signalNumber); }, 60000));
    ::kill(pid_t(program.processId()), signalNumber);
    ASSERT_TRUE(program.waitForFinished(60000));
    // A normal exit with 128 plus the number shows the program caught the signal and ended itself.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 128 + signalNumber);
  }
}
