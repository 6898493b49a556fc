// The main window at every base font size the preferences offer: its smallest
// size fits a 1280 x 800 screen, and at that size every control is inside the
// window and shows its whole text.

#include "batch/twd_settings.h"
#include "twd_mainwindow.h"
#include "twd_prefs_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QSpinBox>
#include <QStatusBar>

namespace {

// A 1280 x 800 screen less what the desktop keeps: a panel or menu bar across
// the top and the window's title bar and borders.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;
constexpr int kDesktopHeight = 64;
constexpr int kBorderWidth = 16;

// The text of a control that its present size cuts, or nothing. Paths are
// elided in the middle on purpose; the placeholders in their place are not.
QString cutText(const QWidget* widget) {
  const QSize size = widget->size();
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    if (label->text().isEmpty() || label->text().contains(QChar(0x2026))) return QString();
    const bool fits = label->wordWrap() ? label->heightForWidth(size.width()) <= size.height()
                                        : size.width() >= label->sizeHint().width();
    return fits ? QString() : label->text();
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
    return size.width() >= button->sizeHint().width() ? QString() : button->text();
  if (const auto* combo = qobject_cast<const QComboBox*>(widget))
    return size.width() >= combo->sizeHint().width() ? QString() : combo->currentText() + " (selector)";
  if (const auto* spin = qobject_cast<const QSpinBox*>(widget))
    return size.width() >= spin->sizeHint().width() ? QString() : spin->text() + " (number box)";
  return QString();
}

// At its smallest size the window fits the screen, and every control lies inside
// it with its whole text.
void expectFitsWhole(TWD_MainWindow& window) {
  const QSize smallest = window.minimumSizeHint();
  EXPECT_LE(smallest.width(), kScreenWidth - kBorderWidth);
  EXPECT_LE(smallest.height(), kScreenHeight - kDesktopHeight);
  window.resize(smallest);
  QCoreApplication::processEvents();
  const QRect inside = window.rect();
  for (QWidget* widget : window.centralWidget()->findChildren<QWidget*>()) {
    if (!widget->isVisible() || widget->isWindow()) continue;
    const char* kind = widget->metaObject()->className();
    EXPECT_TRUE(inside.contains(QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size()))) << kind << " outside";
    const QString cut = cutText(widget);
    EXPECT_TRUE(cut.isEmpty()) << kind << " cut: " << cut.toStdString();
  }
}

}  // namespace

TEST(MainWindowFit, SmallestSizeFitsTheScreenWithEveryControlWholeAtEveryOfferedFontSize) {
  for (int points = TWD_PrefsDialog::SmallestFontSize; points <= TWD_PrefsDialog::LargestFontSize; ++points) {
    SCOPED_TRACE(testing::Message() << points << " pt");
    TWD_Settings().clear();
    TWD_Settings().setValue("StandardFontSize", points);
    TWD_MainWindow window(false);
    window.show();
    // Once a message was shown the status bar stays.
    window.statusBar()->showMessage("Still busy with the previous files; please wait until they have finished.");
    expectFitsWhole(window);
  }
  TWD_Settings().clear();
}

// The same after the base size changes in the preferences while the program runs.
TEST(MainWindowFit, FontSizeChangedInThePreferencesStillFits) {
  TWD_Settings().clear();
  TWD_Settings().setValue("StandardFontSize", int(TWD_PrefsDialog::SmallestFontSize));
  TWD_MainWindow window(false);
  window.show();
  window.statusBar()->showMessage("Still busy with the previous files; please wait until they have finished.");
  window.programInit();
  window.runDialog = [](QDialog* dialog) {
    for (QSpinBox* box : dialog->findChildren<QSpinBox*>())
      if (box->suffix() == " pt") box->setValue(TWD_PrefsDialog::LargestFontSize);
    return int(QDialog::Accepted);
  };
  window.showPreferences();
  ASSERT_EQ(window.preferences().standardFontSize, TWD_PrefsDialog::LargestFontSize);
  window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  expectFitsWhole(window);
  TWD_Settings().clear();
}
