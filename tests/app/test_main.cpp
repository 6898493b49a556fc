#include "twd_app.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Test discovery runs this program without the test environment; windows are
  // never meant for a screen here.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Keep the tests away from the user's own settings store.
  QTemporaryDir settingsDir;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
  QCoreApplication::setOrganizationName(QStringLiteral("sensa-llc"));
  QCoreApplication::setApplicationName(QStringLiteral("Twindle"));
  int appArgc = 1;
  TWD_App app(appArgc, argv);
  return RUN_ALL_TESTS();
}
