/*
 * Runs the whole application through mouse clicks on forged raw files in a temporary folder.
 * chooseFolder is replaced to return that folder, then Analyze and Convert All are pressed, and
 * the tests wait for the result line. The first test checks that each two-frame file yields two
 * DNGs with a TIFF header and that a single-frame file yields none. The second checks the views
 * and map files exported with processing type 3. Settings are cleared before and after each test
 * so that selector choices do not carry over.
 */
#include "batch/twd_settings.h"
#include "cr2_writer.h"
#include "twd_analyze_window.h"
#include "twd_files_list.h"
#include "twd_mainwindow.h"
#include "window_controls.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Returns an empty array when the file cannot be opened, so a missing output fails the comparison
// instead of stopping the test.
QByteArray head(const QString& path, int n) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.read(n) : QByteArray();
}

}  // namespace

// The whole job with the mouse: a folder of forged files, "Analyze", "Convert All".
TEST(EndToEnd, AnalyzeAndConvertAllWritesBothFramesOfEveryDualPixelFile) {
  TWD_Settings().clear();
  QTemporaryDir shoot;
  ASSERT_TRUE(shoot.isValid());
  for (int i = 1; i <= 2; ++i) {
    forge::Cr2ForgeOptions options;
    options.width = 1024;
    options.height = 680;
    // A different seed per file gives the two forged files different content.
    options.seed = i;
    options.writeTruth = false;
    forge::writeCr2(options, QDir(shoot.path()).filePath(QString("IMG_%1.CR2").arg(i)).toStdString());
  }
  forge::Cr2ForgeOptions single;
  single.width = 1024;
  single.height = 680;
  // A one-frame file, which the test later expects to be not good and not converted.
  single.frames = 1;
  single.writeTruth = false;
  forge::writeCr2(single, QDir(shoot.path()).filePath("IMG_3.CR2").toStdString());

  TWD_MainWindow window(false);
  window.chooseFolder = [&](const QString&, const QString&) { return shoot.path(); };
  window.show();
  // The folder button goes through the replaced chooseFolder, so no dialog opens.
  QTest::mouseClick(control<QPushButton>(&window, "inputFolderButton"), Qt::LeftButton);
  ASSERT_EQ(window.inputFolder, shoot.path());
  // Selector choices are made before Analyze is pressed.
  control<QComboBox>(&window, "processingSelector")->setCurrentIndex(1);
  control<QComboBox>(&window, "suffixSelector")->setCurrentIndex(1);
  QTest::mouseClick(control<QPushButton>(&window, "analyzeButton"), Qt::LeftButton);

  TWD_AnalyzeWindow* analysis = window.analysisWindow();
  ASSERT_TRUE(analysis->isVisible());
  // Analysis runs without blocking the test; convertAll becoming enabled marks its end, with a
  // 60-second limit.
  ASSERT_TRUE(QTest::qWaitFor([&] { return analysis->convertAll()->isEnabled(); }, 60000));
  EXPECT_TRUE(analysis->result()->text().endsWith(", 2 DualPixel RAW files found"))
      << analysis->result()->text().toStdString();
  EXPECT_FALSE(analysis->convertSelected()->isEnabled());

  QTest::mouseClick(analysis->convertAll(), Qt::LeftButton);
  // Right after the click, convertAll is disabled while the batch runs.
  EXPECT_FALSE(analysis->convertAll()->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return analysis->result()->text().contains("Conversion finished"); }, 120000));
  const QString result = analysis->result()->text();
  EXPECT_TRUE(result.startsWith("<b>Conversion finished</b>: 2 files processed in ")) << result.toStdString();
  // Two files with two DNGs each give 4 DNGs written.
  EXPECT_TRUE(result.endsWith(" sec, 4 DNGs written, 0 files skipped, 0 files with errors")) << result.toStdString();
  EXPECT_TRUE(analysis->convertAll()->isEnabled());
  // When the batch ends, the pause button hides and the filter stays at 1.
  EXPECT_FALSE(analysis->pauseResumeButton()->isVisible());
  EXPECT_EQ(analysis->filterIndex(), 1);

  TWD_FilesList* files = window.filesModel();
  for (int row = 0; row < files->rowCount(); ++row) {
    const QString name = files->item(row)->fileName;
    const QString base = QFileInfo(name).completeBaseName();
    if (name == "IMG_3.CR2") {
      EXPECT_FALSE(files->isGood(row));
      continue;
    }
    EXPECT_EQ(files->statusOf(row), QString("Done #2: %1_2.dng").arg(base));
    for (const char* frame : {"_1.dng", "_2.dng"}) {
      const QString dng = QDir(shoot.path()).filePath(base + frame);
      // "II*\0" is the little-endian TIFF header that DNG files begin with.
      EXPECT_EQ(head(dng, 4), QByteArray("II*\0", 4)) << dng.toStdString();
    }
  }
  // The single-frame file produced no second-frame DNG.
  EXPECT_FALSE(QFile::exists(QDir(shoot.path()).filePath("IMG_3_2.dng")));
  analysis->close();
  TWD_Settings().clear();
}

// The views with the mouse: one forged parallax file, the fourth processing type.
TEST(EndToEnd, ConvertAllExportsBothViewsAndTheDisparityMap) {
  TWD_Settings().clear();
  QTemporaryDir shoot;
  ASSERT_TRUE(shoot.isValid());
  forge::Cr2ForgeOptions options;
  options.width = 1280;
  options.height = 720;
  options.scene = forge::FrameScene::Parallax;
  options.writeTruth = false;
  forge::writeCr2(options, QDir(shoot.path()).filePath("IMG_7.CR2").toStdString());

  TWD_MainWindow window(false);
  window.chooseFolder = [&](const QString&, const QString&) { return shoot.path(); };
  window.show();
  QTest::mouseClick(control<QPushButton>(&window, "inputFolderButton"), Qt::LeftButton);
  // Index 3, the fourth processing type, exports views and a disparity map instead of numbered
  // frames.
  control<QComboBox>(&window, "processingSelector")->setCurrentIndex(3);
  QTest::mouseClick(control<QPushButton>(&window, "analyzeButton"), Qt::LeftButton);
  TWD_AnalyzeWindow* analysis = window.analysisWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return analysis->convertAll()->isEnabled(); }, 60000));
  QTest::mouseClick(analysis->convertAll(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return analysis->result()->text().contains("Conversion finished"); }, 120000));
  const QString result = analysis->result()->text();
  // The map's files count beside the DNGs.
  EXPECT_TRUE(result.endsWith(" sec, 2 DNGs and 3 map files written, 0 files skipped, 0 files with errors"))
      << result.toStdString();
  // The status names only the first view file.
  EXPECT_EQ(window.filesModel()->statusOf(0), "Done views: IMG_7-VA.dng");
  for (const char* name : {"IMG_7-VA.dng", "IMG_7-VB.dng", "IMG_7-disparity.tif", "IMG_7-confidence.tif"})
    EXPECT_EQ(head(QDir(shoot.path()).filePath(name), 4), QByteArray("II*\0", 4)) << name;
  // PNG files begin with byte 0x89 followed by "PNG".
  EXPECT_EQ(head(QDir(shoot.path()).filePath("IMG_7-disparity.png"), 4), QByteArray("\x89PNG"));
  analysis->close();
  TWD_Settings().clear();
}
