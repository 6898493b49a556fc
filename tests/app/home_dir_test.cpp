/*
 * Checks how TWD_MainWindow::getHomeDir picks a folder from HOME and how setWorkDir makes that
 * folder the working directory. The fixture captures HOME when it is constructed and restores or
 * unsets it in TearDown, so every test leaves the process environment as it found it.
 */
#include "twd_mainwindow.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

namespace {

class HomeDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(homeWithPictures.isValid());
    ASSERT_TRUE(homeWithout.isValid());
    // Only the first temporary home gets a Pictures folder, so the two homes differ in nothing
    // else.
    ASSERT_TRUE(QDir(homeWithPictures.path()).mkdir("Pictures"));
  }
  void TearDown() override {
    if (hadHome)
      qputenv("HOME", savedHome);
    else
      qunsetenv("HOME");
  }

  // What an unusable HOME falls back to: the account's home directory.
  static QString accountFallback() {
    const QString home = QString::fromLocal8Bit(getpwuid(getuid())->pw_dir);
    const QString pictures = home + "/Pictures";
    // Applies to the account's home the same rule the cases expect for HOME: its Pictures folder
    // when that exists, else the home itself.
    return QDir(pictures).exists() ? pictures : home;
  }

  const bool hadHome = qEnvironmentVariableIsSet("HOME");
  const QByteArray savedHome = qgetenv("HOME");
  QTemporaryDir homeWithPictures;
  QTemporaryDir homeWithout;
};

}  // namespace

TEST_F(HomeDirTest, PicturesInHomeOrHomeOrTheAccountsHome) {
  const struct {
    const char* home;
    QString value;
    QString expected;
  } cases[] = {
      {"with Pictures", homeWithPictures.path(), homeWithPictures.path() + "/Pictures"},
      {"without Pictures", homeWithout.path(), homeWithout.path()},
      {"stale", homeWithout.path() + "/removed", accountFallback()},
      {"empty", QString(), accountFallback()},
  };
  for (const auto& c : cases) {
    qputenv("HOME", c.value.toLocal8Bit());
    EXPECT_EQ(TWD_MainWindow::getHomeDir(), c.expected) << c.home;
  }
  qunsetenv("HOME");
  EXPECT_EQ(TWD_MainWindow::getHomeDir(), accountFallback()) << "unset";
}

TEST_F(HomeDirTest, WorkingDirectoryBecomesTheHomeDir) {
  const QString before = QDir::currentPath();
  qputenv("HOME", homeWithPictures.path().toLocal8Bit());
  TWD_MainWindow window(false);
  window.setWorkDir();
  // canonicalPath resolves any symbolic link in the temporary path, as the working directory
  // reported by the system does.
  EXPECT_EQ(QDir::currentPath(), QDir(homeWithPictures.path() + "/Pictures").canonicalPath());
  // Restored so later tests do not run inside a temporary folder that is about to be deleted.
  QDir::setCurrent(before);
}
