// One version everywhere: the About window, both programs' --version and the
// number the update check sends all come from the same place.

#include "command_line_help.h"
#include "twd_splash.h"
#include "update_answer.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {

// What a built program prints for --version, run without any display so that a
// program that tried to open its window instead fails rather than shows one.
QString printedVersion(const QString& program) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  process.setProcessEnvironment(env);
  process.start(program, {"--version"});
  if (!process.waitForFinished(30000)) {
    process.kill();
    process.waitForFinished();
    ADD_FAILURE() << program.toStdString() << " did not end";
    return QString();
  }
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QString aboutVersion() {
  TWD_splash splash(12, nullptr);
  const QRegularExpression form(">Version ([^ <]+) \\(");
  for (const QLabel* label : splash.findChildren<QLabel*>()) {
    const QRegularExpressionMatch match = form.match(label->text());
    if (match.hasMatch()) return match.captured(1);
  }
  return QString();
}

}  // namespace

TEST(Version, AboutWindowBothProgramsAndUpdateCheckAgree) {
  const QString about = aboutVersion();
  ASSERT_TRUE(QRegularExpression("^[0-9]+\\.[0-9]+\\.[0-9]+$").match(about).hasMatch()) << about.toStdString();
  EXPECT_EQ(printedVersion(TWINDLE_CLI_PROGRAM), "twindle-cli " + about + "\n");
  EXPECT_EQ(printedVersion(TWINDLE_PROGRAM), "twindle " + about + "\n");

  // The update server compares major × 65536 + minor × 4096 + patch.
  const QStringList numbers = about.split('.');
  const int code = numbers[0].toInt() * 65536 + numbers[1].toInt() * 4096 + numbers[2].toInt();
  EXPECT_EQ(QUrlQuery(makeUpdateUrl()).queryItemValue("version"), QString::number(code));
}

TEST(Version, OnlyHelpOrVersionKeepTheWindowClosed) {
  EXPECT_EQ(commandLineAnswer({"--help"}), twindleUsageText());
  EXPECT_EQ(commandLineAnswer({"/photos", "-h"}), twindleUsageText());
  EXPECT_EQ(commandLineAnswer({"IMG_0001.CR2", "--version"}), twindleVersionText());
  EXPECT_TRUE(commandLineAnswer({}).isEmpty());
  EXPECT_TRUE(commandLineAnswer({"/photos/shoot", "IMG_0001.CR2", "--helpful"}).isEmpty());
}
