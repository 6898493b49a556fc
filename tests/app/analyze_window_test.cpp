/*
 * Drives a shown TWD_AnalyzeWindow over a three-row TWD_FilesList in which rows 0 and 2 are in the
 * DetectDualPixel state. It checks the window's own reactions through direct calls and signal
 * spies, with no real analysis or conversion running. The tests cover the pause button's four
 * texts, the convert buttons around a batch, the wording and plurals of the result line, the
 * analysis summary, the progress bar, closing, and the conversion view's column count.
 */
#include "batch/batch_report.h"
#include "pipeline/detection_state.h"
#include "twd_analyze_window.h"
#include "twd_files_list.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>

namespace {

class AnalyzeWindowTest : public ::testing::Test {
 protected:
  // buildGoodFiles runs after the states are set, so rows 0 and 2 are the good rows before the
  // window receives the model.
  void SetUp() override {
    model.popuateData({"/s/A.CR2", "/s/B.CR2", "/s/C.CR2"});
    for (int row : {0, 2}) {
      // The copy is edited and written back through updateItem rather than changed in place.
      CR2_data_item item = *model.item(row);
      item.detectState = DetectDualPixel;
      model.updateItem(item);
    }
    model.buildGoodFiles();
    window.setSourceData(&model);
    window.show();
  }

  QString result() const { return window.result()->text(); }

  TWD_FilesList model;
  TWD_AnalyzeWindow window{nullptr};
};

}  // namespace

TEST_F(AnalyzeWindowTest, PauseResumeGoesThroughPausingAndResuming) {
  QSignalSpy pause(&window, &TWD_AnalyzeWindow::signalPause);
  QSignalSpy resume(&window, &TWD_AnalyzeWindow::signalResume);
  QPushButton* button = window.pauseResumeButton();
  // These two calls put the window into a running batch, where the button starts as Pause.
  window.enableProcessing(true);
  window.runProcessAll();
  EXPECT_TRUE(button->isVisible());
  EXPECT_EQ(button->text(), "Pause");

  button->click();
  EXPECT_EQ(button->text(), "Pausing");
  EXPECT_FALSE(button->isEnabled());
  // The direct second call finds the button in Pausing, and must not emit signalPause again, so
  // only one signal is counted.
  window.pauseResumePressed();  // a second quick press finds "Pausing"
  EXPECT_EQ(pause.size(), 1);

  // (true, false) reports the batch as paused, which shows Resume; later (true, true) reports it
  // running again, which returns the button to Pause and enables it.
  window.showPauseResume(true, false);
  EXPECT_EQ(button->text(), "Resume");
  button->click();
  EXPECT_EQ(button->text(), "Resuming");
  EXPECT_EQ(resume.size(), 1);
  window.showPauseResume(true, true);
  EXPECT_EQ(button->text(), "Pause");
  EXPECT_TRUE(button->isEnabled());
}

TEST_F(AnalyzeWindowTest, ConvertButtonsStayDisabledWhileABatchRuns) {
  window.enableProcessing(true);
  EXPECT_TRUE(window.convertAll()->isEnabled());
  // With no row ticked, only convertAll can start a batch.
  EXPECT_FALSE(window.convertSelected()->isEnabled());
  QSignalSpy all(&window, &TWD_AnalyzeWindow::processAllPressed);
  window.convertAll()->click();
  EXPECT_EQ(all.size(), 1);

  // Ticking rows or the header during the batch enables nothing.
  model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole);
  // Acts like a click on the header's check section.
  window.selectAllClicked(true);
  EXPECT_FALSE(window.convertSelected()->isEnabled());
  EXPECT_FALSE(window.convertAll()->isEnabled());

  // Enabling processing after the batch re-evaluates both buttons, so the tick made on row 0
  // during the batch now enables convertSelected.
  window.enableProcessing(true);
  EXPECT_TRUE(window.convertSelected()->isEnabled());
  EXPECT_TRUE(window.convertAll()->isEnabled());
}

TEST_F(AnalyzeWindowTest, ResultLineCountsFilesWithTheRightPlural) {
  // Counters missing from the map count as 0, and each noun follows its own number: 1 file
  // processed, 0 files skipped.
  QMap<CR2_Processing_Stats, int> counters{{StatProcessed, 1}, {StatWritten, 2}};
  window.showResult(resultMessage(counters, elapsedText(12)));
  EXPECT_TRUE(result().startsWith("<b>Conversion finished</b>: 1 file processed in 0.0")) << result().toStdString();
  EXPECT_TRUE(result().endsWith(" sec, 2 DNGs written, 0 files skipped, 0 files with errors"))
      << result().toStdString();
  // Unlike the first set, this set gives the stopped heading, and the StatNotStarted count adds a
  // fifth part to the line.
  counters = {{StatProcessed, 2}, {StatWritten, 4}, {StatSkipped, 1}, {StatErrors, 3}, {StatNotStarted, 5}};
  window.showResult(resultMessage(counters, elapsedText(1500)));
  EXPECT_TRUE(result().startsWith("<b>Conversion stopped</b>: 2 files processed in ")) << result().toStdString();
  EXPECT_TRUE(result().endsWith(", 4 DNGs written, 1 file skipped, 3 files with errors, 5 files not started"))
      << result().toStdString();
  window.clearResult();
  EXPECT_TRUE(result().isEmpty());
}

TEST_F(AnalyzeWindowTest, SummaryNamesFilesAndDualPixelFiles) {
  window.startTime = QDateTime::currentDateTime();
  // startTime was set just before, so the elapsed time starts with 0.0. Here the processed count
  // keeps "files" even for 1, while the found count follows its number.
  window.showAnalysisSummary(1, 1);
  EXPECT_TRUE(result().startsWith("1 files processed in 0.0")) << result().toStdString();
  EXPECT_TRUE(result().endsWith(" sec, 1 DualPixel RAW file found")) << result().toStdString();
  window.showAnalysisSummary(3, 0);
  EXPECT_TRUE(result().endsWith(", 0 DualPixel RAW files found")) << result().toStdString();
  // With no files, the result label is hidden rather than left showing a zero line.
  window.showAnalysisSummary(0, 0);
  EXPECT_FALSE(window.result()->isVisible());
}

TEST_F(AnalyzeWindowTest, ProgressBarNeverMovesBack) {
  window.setProgress(2, 3);
  EXPECT_TRUE(window.progress()->isVisible());
  EXPECT_EQ(window.progress()->maximum(), 3);
  // A value lower than the current one is ignored, so 1 after 2 leaves 2; moving forward to 3 is
  // accepted.
  window.setProgress(1, 3);
  EXPECT_EQ(window.progress()->value(), 2);
  window.setProgress(3, 3);
  EXPECT_EQ(window.progress()->value(), 3);
}

TEST_F(AnalyzeWindowTest, ClosingReportsTheGeometryAlsoOnEscape) {
  QSignalSpy closed(&window, &TWD_AnalyzeWindow::signalClosed);
  // The close button and reject, the path Escape takes, both emit signalClosed once and hide the
  // window.
  window.closeWindowButton()->click();
  EXPECT_EQ(closed.size(), 1);
  EXPECT_FALSE(window.isVisible());
  window.show();
  window.reject();
  EXPECT_EQ(closed.size(), 2);
  EXPECT_FALSE(window.isVisible());
}

TEST_F(AnalyzeWindowTest, ConversionViewShowsTheStatusColumnAndTheFilterModeInTheSelector) {
  // showConversionView(1) selects filter 1 and brings in the status column, giving six columns;
  // hideStatusColumn goes back to five.
  window.showConversionView(1);
  EXPECT_EQ(window.filterIndex(), 1);
  EXPECT_EQ(window.tableView()->model()->columnCount(), 6);
  window.hideStatusColumn();
  EXPECT_EQ(window.tableView()->model()->columnCount(), 5);
}
