/*
 * Checks the main window's helper windows and small widgets: the splash and About dialog's keys
 * and width limits, the licence link, the manual and the URLs opened for the web page and support
 * form, the Help menu layout and shortcuts, and the clickable label's signal. openUrl is replaced
 * by a recorder so that nothing is launched, and TWD_Settings is cleared before the About test
 * builds its window.
 */
#include "batch/twd_settings.h"
#include "elided_label.h"
#include "qlabel_click.h"
#include "twd_mainwindow.h"
#include "twd_scroll_dialog.h"
#include "twd_splash.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

TEST(Splash, EscapeOrKeypadEnterHideItAndReturnPressesOkInTheAboutWindow) {
  TWD_splash splash(12, nullptr);
  // The first argument is the font size, as the next test shows; the width stays between 420 and
  // two thirds of the primary screen.
  EXPECT_GE(splash.width(), 420);
  EXPECT_LE(splash.width(), (2 * QGuiApplication::primaryScreen()->geometry().width()) / 3);
  // Escape and keypad Enter each hide the splash with no OK button involved.
  for (auto [key, modifiers] : {std::pair{Qt::Key_Escape, Qt::NoModifier}, {Qt::Key_Enter, Qt::KeypadModifier}}) {
    splash.show();
    QTest::keyClick(&splash, key, modifiers);
    EXPECT_FALSE(splash.isVisible()) << key;
  }
  // Once the OK button is shown, Return accepts the dialog.
  splash.okButton->show();
  splash.show();
  QSignalSpy accepted(&splash, &QDialog::accepted);
  QTest::keyClick(&splash, Qt::Key_Return);
  EXPECT_EQ(accepted.size(), 1);
  EXPECT_FALSE(splash.isVisible());
}

TEST(Splash, ALargeFontWidensItButNeverBeyondTwoThirdsOfTheScreen) {
  // Integer division, so a 1920-pixel screen gives 1280.
  const int limit = (2 * QGuiApplication::primaryScreen()->geometry().width()) / 3;
  TWD_splash small(8, nullptr);
  EXPECT_EQ(small.width(), 420);
  TWD_splash huge(60, nullptr);
  EXPECT_EQ(huge.width(), limit);
}

TEST(AuxWindows, AboutShowsOkAndTheLicenceLinkOpensTheAgreement) {
  TWD_Settings().clear();
  TWD_MainWindow window(false);
  window.show();
  window.showAbout();
  EXPECT_TRUE(window.splash->isVisible());
  EXPECT_TRUE(window.splash->okButton->isVisible());
  // Clicking the splash's QLabelClick hides the splash and opens the licence window.
  QTest::mouseClick(window.splash->findChild<QLabelClick*>(), Qt::LeftButton);
  EXPECT_FALSE(window.splash->isVisible());
  EXPECT_TRUE(window.licenceWindow()->isVisible());
  EXPECT_TRUE(window.licenceWindow()->plainText().startsWith("TWINDLE END USER LICENSE AGREEMENT"));
}

TEST(AuxWindows, ManualOpensFromTheDataFolderAndNothingHappensWithoutIt) {
  QTemporaryDir data;
  TWD_MainWindow window(false);
  QList<QUrl> opened;
  // URLs are only recorded, so the order and count of calls can be checked.
  window.openUrl = [&](const QUrl& url) { opened.append(url); };
  window.manualFolder = data.path();
  window.showHelp();
  // The manual file does not exist yet, so showHelp opens nothing.
  EXPECT_TRUE(opened.isEmpty());
  QFile manual(data.filePath("Twindle-Manual.pdf"));
  ASSERT_TRUE(manual.open(QIODevice::WriteOnly));
  manual.close();
  window.showHelp();
  EXPECT_EQ(opened, QList<QUrl>({QUrl::fromLocalFile(data.filePath("Twindle-Manual.pdf"))}));

  window.openWebsite();
  window.technicalSupportForm();
  // The manual URL comes first, so the website and the support form land at indices 1 and 2.
  ASSERT_EQ(opened.size(), 3);
  EXPECT_EQ(opened[1].scheme(), "https");
  EXPECT_EQ(opened[1].path(), "/Twindle");
  EXPECT_EQ(QUrlQuery(opened[2]).queryItemValue("utm_medium"), "support");
  EXPECT_EQ(opened[2].path(), "/contact/Twindle");
}

TEST(AuxWindows, MenusHoldTheirActionsWithShortcutsAndSeparators) {
  TWD_MainWindow window(false);
  EXPECT_EQ(window.action("OpenFolder")->shortcut(), QKeySequence("Ctrl+O"));
  EXPECT_EQ(window.action("Manual")->shortcut(), QKeySequence("F1"));
  EXPECT_FALSE(window.action("DebugLog")->isVisible());
  QStringList help;
  // Reaches the Help menu through the first widget holding the About action, writing separators as
  // "|".
  for (QAction* action : window.action("About")->associatedWidgets().first()->actions())
    help.append(action->isSeparator() ? "|" : action->text());
  EXPECT_EQ(help, QStringList({"About", "|", "PDF Manual", "Twindle Web page", "Contact technical support", "|",
                               "Check for updates", "|", "Debug log"}));
}

TEST(SmallWidgets, ClickableLabelReportsAPress) {
  QLabelClick label;
  QSignalSpy clicked(&label, &QLabelClick::ev_Clicked);
  // A press alone emits ev_Clicked; no release is needed.
  QTest::mousePress(&label, Qt::LeftButton);
  EXPECT_EQ(clicked.size(), 1);
}
