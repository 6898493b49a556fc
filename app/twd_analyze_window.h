#pragma once

#include "pipeline/progress_codes.h"

#include <QDateTime>
#include <QDialog>
#include <QMap>
#include <QRect>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class TWD_FileFilter;
class TWD_FilesList;
class TWD_Header;

// Shows the analysis of the input files in the file table, lets the user pick
// the Dual Pixel files to convert, and follows the conversion with pause/resume
// and the result line.
class TWD_AnalyzeWindow : public QDialog {
  Q_OBJECT

 public:
  explicit TWD_AnalyzeWindow(QWidget* parent);

  void setSourceData(TWD_FilesList* list);
  void resetTable(int fontSize);
  void setProgress(int done, int total);
  void scrollIfVisible(int row);
  void showPauseResume(bool visible, bool pause);
  void enableProcessing(bool on);
  void showAnalysisSummary(int files, int good);
  QString elapsedText() const;
  // Shows the status column and the given filter mode, keeping the selector in step.
  void showConversionView(int mode);
  void hideStatusColumn();
  int filterIndex() const;
  void setFilterIndex(int index);
  void showStatusMessage(const QString& text);

  QTableView* tableView() const { return table; }
  TWD_Header* tableHeader() const { return header; }
  QLabel* result() const { return resultLabel; }
  QProgressBar* progress() const { return progressBar; }
  QPushButton* pauseResumeButton() const { return pauseButton; }
  QPushButton* convertAll() const { return convertAllButton; }
  QPushButton* convertSelected() const { return convertSelectedButton; }
  QPushButton* closeWindowButton() const { return closeButton; }

  int lastScrolledRow = 0;
  QDateTime startTime;
  bool wasShown = false;

 signals:
  void processAllPressed();
  void processSelectedPressed();
  void signalPause();
  void signalResume();
  void signalClosed(QRect);

 public slots:
  // Escape rejects the dialog; that ends the run like "Close".
  void reject() override;
  void clearResult();
  // The line that tells how a conversion ended.
  void showResult(const QString& line);
  void runProcessAll();
  void runProcessSelected();
  void pauseResumePressed();
  void filterModeChanged();
  void selectAllClicked(bool on);
  void groupSelectionChanged(int row, bool checked);
  void deselectAllCalled();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void startConversion();
  void updateConvertSelected();
  // The width a column needs for the widest text an analysis or a conversion
  // writes into it.
  int widestCell(int column) const;
  // Sizes the window so that every column shows, and a dozen rows; at most 90 %
  // of the screen.
  void fitColumns();

  QTableView* table = nullptr;
  TWD_Header* header = nullptr;
  TWD_FileFilter* filter = nullptr;
  QComboBox* filterSelector = nullptr;
  QLabel* progressLabel = nullptr;
  QProgressBar* progressBar = nullptr;
  QLabel* resultLabel = nullptr;
  QPushButton* pauseButton = nullptr;
  QPushButton* convertAllButton = nullptr;
  QPushButton* convertSelectedButton = nullptr;
  QPushButton* closeButton = nullptr;
  TWD_FilesList* model = nullptr;
  // Conversion may be started: set when an analysis or a batch has ended, cleared
  // from the start of either until its end, so no tick can re-enable the buttons.
  bool processingAllowed = false;
  bool closing = false;
};
