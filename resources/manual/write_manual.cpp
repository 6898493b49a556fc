// Writes the PDF manual from its HTML text, with pictures of the real windows:
//   twindle-manual-writer <manual.html> <output.pdf>
#include "pipeline/detection_state.h"
#include "twd_analyze_window.h"
#include "twd_app.h"
#include "twd_files_list.h"
#include "twd_mainwindow.h"
#include "twd_prefs_dialog.h"
#include "twd_splash.h"

#include <QCoreApplication>
#include <QFile>
#include <QPdfWriter>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextStream>

#include <cstdio>

namespace {

// Lays the window out at its preferred size and shows it, then runs pending events so layout and
// painting are done before the widget is grabbed.
QImage picture(QWidget* window) {
  window->adjustSize();
  window->show();
  QCoreApplication::processEvents();
  return window->grab().toImage();
}

// A sample of the table as a photographer sees it after an analysis.
void fillSampleTable(TWD_MainWindow& window) {
  const QStringList names = {"IMG_0101.CR3", "IMG_0102.CR3", "IMG_0103.CR2", "IMG_0104.CR3", "notes.CR2"};
  QStringList paths;
  for (const QString& name : names) paths.append(QStringLiteral("/photos/shoot/") + name);
  TWD_FilesList* model = window.filesModel();
  model->popuateData(paths);
  // One state per name, in the same order; the loop counts names, so both arrays must keep the
  // same length.
  const int states[] = {DetectDualPixel, DetectDualPixel, DetectNotDualPixel, DetectDualPixel, DetectError};
  for (int row = 0; row < names.size(); ++row) {
    // Each row is copied, changed and written back through updateItem.
    CR2_data_item item = *model->item(row);
    item.detectState = states[row];
    item.make = QStringLiteral("Canon");
    item.model = row == 2 ? QStringLiteral("EOS 90D") : QStringLiteral("EOS R5");
    item.bodySerial = QStringLiteral("0123456789");
    // Seconds differ by row, so every shot time is distinct.
    item.shotDate = QDateTime(QDate(2026, 5, 17), QTime(9, 41, 12 + row));
    model->updateItem(item);
  }
  model->buildGoodFiles();
  model->setData(model->index(1, 0), Qt::Checked, Qt::CheckStateRole);
  TWD_AnalyzeWindow* analysis = window.analysisWindow();
  analysis->resize(760, 380);
  analysis->resetTable(window.preferences().standardFontSize);
  // Backdated by 1234 ms, so a duration measured from startTime comes out at about that.
  analysis->startTime = QDateTime::currentDateTime().addMSecs(-1234);
  analysis->showAnalysisSummary(names.size(), 3);
  analysis->enableProcessing(true);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setOrganizationName(QStringLiteral("sensa-llc"));
  QCoreApplication::setApplicationName(QStringLiteral("Twindle"));
  // The pictures show a fresh program, never the settings of whoever builds it.
  QTemporaryDir settingsDir;
  // Settings go to a temporary folder that is removed when settingsDir is destroyed at the end of
  // main.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
  // TWD_App gets only argv[0], so the two file paths are not handed to it as arguments.
  int appArgc = 1;
  TWD_App app(appArgc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <manual.html> <output.pdf>\n", argv[0]);
    return 2;
  }
  QFile source(QString::fromLocal8Bit(argv[1]));
  if (!source.open(QIODevice::ReadOnly | QIODevice::Text)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  QTextStream stream(&source);
  // Reads the HTML as UTF-8 whatever the locale.
  stream.setCodec("UTF-8");

  TWD_MainWindow window(false);
  // Shown first, so the folder label has its width when the path is elided to it.
  window.show();
  QCoreApplication::processEvents();
  window.folderDropped(QStringLiteral("/photos/shoot"));
  QTextDocument document;
  // Pictures are registered under names the HTML can use as image sources, all before setHtml.
  document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("main-window.png")), picture(&window));
  // main-window.png is grabbed before the table is filled, so it shows only the dropped folder.
  fillSampleTable(window);
  document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("analysis-window.png")),
                       picture(window.analysisWindow()));
  TWD_PrefsDialog preferences(&window);
  preferences.setPrefs(window.preferences());
  document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("preferences.png")), picture(&preferences));
  // The about box's OK button is shown so that it appears in the picture.
  window.splash->okButton->show();
  document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("about.png")), picture(window.splash));
  document.setHtml(stream.readAll());

  QPdfWriter pdf(QString::fromLocal8Bit(argv[2]));
  pdf.setTitle(QStringLiteral("Twindle Manual"));
  pdf.setCreator(QStringLiteral("Twindle"));
  pdf.setPageSize(QPageSize(QPageSize::A4));
  pdf.setPageMargins(QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter);
  // Lays the text out on the A4 page size and 18 mm margins set above.
  document.print(&pdf);
  return 0;
}
