/*
 * Builds a modal dialog around a table view that reads the file list through a filter proxy, with
 * a filter selector, a progress row, a result line and the conversion buttons. setSourceData must
 * run before the table shows anything; several methods check the model pointer and do less when it
 * is null. The owner drives the window through its public methods (progress, summary, pause state,
 * result), while the buttons and header only emit signals or change the selection in the list.
 * processingAllowed, set through enableProcessing, gates both convert buttons, and startConversion
 * clears it before either convert signal goes out.
 */
#include "twd_analyze_window.h"

#include "batch/batch_report.h"
#include "pipeline/detection_state.h"

#include "twd_file_filter.h"
#include "twd_files_list.h"
#include "twd_header.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Rows the window shows at its first size.
constexpr int kFirstShowRows = 12;
// "QTableView::item {margin: 5px;}" of the style sheet.
constexpr int kCellMargin = 5;
// The grid line, and the rounding of text widths.
constexpr int kCellSlack = 4;

}  // namespace

// Only builds the widgets and connects the buttons; the table stays empty until setSourceData
// gives it a model.
TWD_AnalyzeWindow::TWD_AnalyzeWindow(QWidget* parent) : QDialog(parent) {
  setModal(true);
  // Drops the title bar's help button, which would otherwise appear on a dialog.
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  auto* layout = new QVBoxLayout(this);

  auto* filterRow = new QHBoxLayout;
  filterSelector = new QComboBox(this);
  // The position of each entry is the filter mode: filterModeChanged copies the current index
  // straight into the filter, so a new entry must go where the filter expects its mode number.
  filterSelector->addItems({QStringLiteral("All files"), QStringLiteral("Canon CR2/CR3 files (+unanalyzed)"),
                            QStringLiteral("DualPixel RAW files (+unanalyzed)")});
  filterRow->addWidget(new QLabel(QStringLiteral("Filter:"), this), 0, Qt::AlignRight);
  filterRow->addWidget(filterSelector, 0, Qt::AlignLeft);
  layout->addLayout(filterRow);
  connect(filterSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &TWD_AnalyzeWindow::filterModeChanged);

  table = new QTableView(this);
  // The custom header carries the select-all check state that selectAllClicked and
  // groupSelectionChanged keep in step with the list.
  header = new TWD_Header(table);
  table->setHorizontalHeader(header);
  connect(header, &TWD_Header::ev_StateChanged, this, &TWD_AnalyzeWindow::selectAllClicked);
  table->setTextElideMode(Qt::ElideMiddle);
  table->setAlternatingRowColors(true);
  // The view asks for the size its contents need, which the layout honours up to the window's
  // size.
  table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  header->setStretchLastSection(true);
  // The table takes the room the window is given; the rows are what the user reads.
  layout->addWidget(table, 20);

  // Created here but given a source model only in setSourceData.
  filter = new TWD_FileFilter(this);

  auto* progressRow = new QHBoxLayout;
  progressLabel = new QLabel(QStringLiteral("Reading metadata:"), this);
  // Hidden until the first setProgress call, which also fixes the bar's maximum.
  progressLabel->hide();
  progressBar = new QProgressBar(this);
  progressBar->setOrientation(Qt::Horizontal);
  progressBar->setFormat(QStringLiteral("Reading metadata: %p%"));
  progressBar->hide();
  progressRow->addStretch(5);
  progressRow->addWidget(progressLabel, 2);
  progressRow->addWidget(progressBar, 132);
  progressRow->addStretch(5);
  layout->addLayout(progressRow);

  auto* resultRow = new QHBoxLayout;
  resultLabel = new QLabel(this);
  // Rich text, because the result lines set through showResult and showStatusMessage may carry
  // markup.
  resultLabel->setTextFormat(Qt::RichText);
  resultRow->addStretch(10);
  resultRow->addWidget(resultLabel);
  resultRow->addStretch(10);
  layout->addLayout(resultRow);
  layout->addStretch(5);

  auto* buttonRow = new QHBoxLayout;
  pauseButton = new QPushButton(QStringLiteral("Pause"), this);
  pauseButton->hide();
  convertAllButton = new QPushButton(QStringLiteral("Convert All"), this);
  // Both convert buttons stay disabled until enableProcessing(true) at the end of an analysis or a
  // batch.
  convertAllButton->setEnabled(false);
  convertSelectedButton = new QPushButton(QStringLiteral("Convert Selected"), this);
  convertSelectedButton->setEnabled(false);
  closeButton = new QPushButton(QStringLiteral("Close"), this);
  // Close keeps its auto-default; the other three never become the default button that Enter
  // presses, so Enter cannot start a conversion or pause one.
  for (QPushButton* button : {pauseButton, convertAllButton, convertSelectedButton}) button->setAutoDefault(false);
  buttonRow->addStretch(5);
  buttonRow->addWidget(pauseButton, 0, Qt::AlignCenter);
  buttonRow->addWidget(convertAllButton, 0, Qt::AlignCenter);
  buttonRow->addWidget(convertSelectedButton, 0, Qt::AlignCenter);
  buttonRow->addStretch(5);
  buttonRow->addWidget(closeButton, 0, Qt::AlignCenter);
  layout->addLayout(buttonRow);

  // Goes through close(), so closeEvent emits signalClosed with the geometry.
  connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
  connect(convertAllButton, &QPushButton::clicked, this, &TWD_AnalyzeWindow::runProcessAll);
  connect(convertSelectedButton, &QPushButton::clicked, this, &TWD_AnalyzeWindow::runProcessSelected);
  connect(pauseButton, &QPushButton::clicked, this, &TWD_AnalyzeWindow::pauseResumePressed);
}

void TWD_AnalyzeWindow::setSourceData(TWD_FilesList* list) {
  // Cuts the old list's connections to this window first; otherwise a replaced list would keep
  // updating the buttons and the header.
  if (model) disconnect(model, nullptr, this, nullptr);
  model = list;
  filter->setSourceModel(list);
  // Dynamic filtering, so rows re-sort and re-filter as the list's data changes during an
  // analysis.
  filter->setDynamicSortFilter(true);
  table->setModel(filter);
  connect(list, &TWD_FilesList::ev_groupCheckChanged, this, &TWD_AnalyzeWindow::groupSelectionChanged);
  connect(list, &TWD_FilesList::ev_allGroupCheckChanged, this, &TWD_AnalyzeWindow::deselectAllCalled);
}

// Prepares the table for a new run at the given point size: row height and the first column come
// from that font's metrics, not from the table's own font.
void TWD_AnalyzeWindow::resetTable(int fontSize) {
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(fontSize);
  const QFontMetrics metrics(font);
  table->scrollToTop();
  // Clears a select-all tick left over from the last run and repaints the header at once.
  if (header->allChecked) {
    header->allChecked = false;
    header->viewport()->update();
  }
  header->setSectionResizeMode(QHeaderView::ResizeToContents);
  header->setSectionResizeMode(0, QHeaderView::Fixed);
  // Column 0 is held at the width of three W characters, while the other columns follow their
  // contents.
  header->resizeSection(0, metrics.horizontalAdvance(QStringLiteral("WWW")));
  table->verticalHeader()->hide();
  table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // A 15-pixel font height gives 15 * 6 / 5 + 2 = 20 pixels per row.
  table->verticalHeader()->setDefaultSectionSize(metrics.height() * 6 / 5 + 2);
  progressBar->setValue(0);
}

// The first call of a run shows the bar and takes total as its maximum; later totals are ignored
// until showAnalysisSummary hides the bar again.
void TWD_AnalyzeWindow::setProgress(int done, int total) {
  if (progressBar->isHidden()) {
    progressBar->setMaximum(total);
    progressBar->show();
    progressLabel->show();
    // Half the window's width at the moment the bar first appears; later resizes do not change it.
    progressBar->setMaximumWidth(width() / 2);
  }
  // The value only grows: a report of 3 after one of 5 leaves the bar at 5, so reports arriving
  // out of order cannot move it back.
  if (done > progressBar->value()) progressBar->setValue(done);
}

// Follows a conversion down the table but never scrolls back up: only rows below the last one
// scrolled to count, and startConversion resets that mark to 0.
void TWD_AnalyzeWindow::scrollIfVisible(int row) {
  if (!model) return;
  // Rows the filter hides map to no index.
  const QModelIndex mapped = filter->mapFromSource(model->index(row, 0));
  if (!mapped.isValid() || mapped.row() <= lastScrolledRow) return;
  table->scrollTo(mapped, QAbstractItemView::EnsureVisible);
  lastScrolledRow = mapped.row();
}

void TWD_AnalyzeWindow::showPauseResume(bool visible, bool pause) {
  pauseButton->setVisible(visible);
  // Always re-enabled, because pauseResumePressed disables the button while the pause or resume is
  // pending.
  pauseButton->setEnabled(true);
  pauseButton->setText(pause ? QStringLiteral("Pause") : QStringLiteral("Resume"));
}

// Records the permission first, so updateConvertSelected sees the new value.
void TWD_AnalyzeWindow::enableProcessing(bool on) {
  processingAllowed = on;
  convertAllButton->setEnabled(on);
  updateConvertSelected();
}

// Enabled only while processing is allowed, a list is set and at least one of its files is
// selected.
void TWD_AnalyzeWindow::updateConvertSelected() {
  convertSelectedButton->setEnabled(processingAllowed && model && model->selectedCount() > 0);
}

// Milliseconds from startTime to now, formatted by the global elapsedText; the caller sets
// startTime when the run begins.
QString TWD_AnalyzeWindow::elapsedText() const {
  return ::elapsedText(startTime.msecsTo(QDateTime::currentDateTime()));
}

// Ends the analysis display: the progress row is hidden and reset, and the summary replaces it
// unless no file was processed.
void TWD_AnalyzeWindow::showAnalysisSummary(int files, int good) {
  progressBar->setValue(0);
  progressBar->hide();
  progressLabel->hide();
  if (files < 1) {
    resultLabel->hide();
    return;
  }
  // For example, 40 files with 1 found reads "40 files processed in …, 1 DualPixel RAW file
  // found"; any other count of found files takes the plural.
  resultLabel->setText(QStringLiteral("%1 files processed in %2, %3 DualPixel RAW file%4 found")
                           .arg(files)
                           .arg(elapsedText())
                           .arg(good)
                           .arg(good == 1 ? QString() : QStringLiteral("s")));
  resultLabel->show();
}

// Switches the table to the conversion layout; the selector is changed with its signals blocked,
// so filterModeChanged does not filter a second time.
void TWD_AnalyzeWindow::showConversionView(int mode) {
  filter->showStatusColumn = true;
  if (filterSelector->currentIndex() != mode) {
    const QSignalBlocker block(filterSelector);
    filterSelector->setCurrentIndex(mode);
  }
  filter->filterMode = mode;
  // Invalidated even when the mode is unchanged, because the status column has just been switched
  // on.
  filter->invalidate();
  // The new status column needs width, so the columns are measured again.
  table->resizeColumnsToContents();
}

// The filter reads the flag only when invalidated, so the invalidate call is required.
void TWD_AnalyzeWindow::hideStatusColumn() {
  filter->showStatusColumn = false;
  filter->invalidate();
}

int TWD_AnalyzeWindow::filterIndex() const {
  return filterSelector->currentIndex();
}

// Sets the selector without its signal, then copies the selector's resulting index into the
// filter, so the two never disagree; the table is filtered again only if the mode changed.
void TWD_AnalyzeWindow::setFilterIndex(int index) {
  {
    const QSignalBlocker block(filterSelector);
    filterSelector->setCurrentIndex(index);
  }
  if (filter->filterMode != filterSelector->currentIndex()) {
    filter->filterMode = filterSelector->currentIndex();
    filter->invalidate();
  }
}

void TWD_AnalyzeWindow::showStatusMessage(const QString& text) {
  resultLabel->setText(text);
  resultLabel->show();
}

void TWD_AnalyzeWindow::clearResult() {
  resultLabel->clear();
  // repaint() paints at once, so the cleared line shows even before control returns to the event
  // loop.
  resultLabel->repaint();
}

// Shown and painted at once, for the same reason as in clearResult.
void TWD_AnalyzeWindow::showResult(const QString& line) {
  resultLabel->setText(line);
  resultLabel->show();
  resultLabel->repaint();
}

// Puts the window into its running state: no convert buttons, Pause visible, no old result,
// scrolling from the top.
void TWD_AnalyzeWindow::startConversion() {
  enableProcessing(false);
  showPauseResume(true, true);
  clearResult();
  lastScrolledRow = 0;
}

// The window is in its running state before the signal goes out, so any receiver already sees the
// convert buttons disabled.
void TWD_AnalyzeWindow::runProcessAll() {
  startConversion();
  emit processAllPressed();
}

void TWD_AnalyzeWindow::runProcessSelected() {
  startConversion();
  emit processSelectedPressed();
}

// The button's text is its state: Pause becomes a disabled "Pausing" and Resume a disabled
// "Resuming", each emitting its signal once; a press in either pending state does nothing until
// showPauseResume restores Pause or Resume.
void TWD_AnalyzeWindow::pauseResumePressed() {
  if (pauseButton->text() == QLatin1String("Pause")) {
    pauseButton->setText(QStringLiteral("Pausing"));
    pauseButton->setEnabled(false);
    emit signalPause();
  } else if (pauseButton->text() == QLatin1String("Resume")) {
    pauseButton->setText(QStringLiteral("Resuming"));
    pauseButton->setEnabled(false);
    emit signalResume();
  }
}

// Returns early when the mode already matches, so a redundant selector signal costs no
// refiltering.
void TWD_AnalyzeWindow::filterModeChanged() {
  if (filterSelector->currentIndex() == filter->filterMode) return;
  filter->filterMode = filterSelector->currentIndex();
  filter->invalidate();
}

// The header's check toggles the selection of the whole list, then the Convert Selected button
// follows.
void TWD_AnalyzeWindow::selectAllClicked(bool on) {
  if (model) model->selectDeselectAll(on);
  updateConvertSelected();
}

// Keeps the header tick equal to "every found file is selected": with 4 found files, selecting the
// fourth ticks it and clearing any one unticks it; with none found the tick is left alone.
void TWD_AnalyzeWindow::groupSelectionChanged(int, bool) {
  updateConvertSelected();
  if (!model || model->goodCount() == 0) return;
  const bool all = model->selectedCount() == model->goodCount();
  if (header->allChecked != all) {
    header->allChecked = all;
    // The header draws its own check box, so its viewport must repaint to show the change.
    header->viewport()->update();
  }
}

// Disables the button directly, without consulting processingAllowed or the selected count.
void TWD_AnalyzeWindow::deselectAllCalled() {
  convertSelectedButton->setEnabled(false);
}

// fitColumns runs here so that the size is set before the first paint; after the first show, the
// user's sizing is kept.
void TWD_AnalyzeWindow::showEvent(QShowEvent* event) {
  // The first show, unless a size was set (a stored geometry): room for every
  // column, before the window reaches the screen.
  if (!wasShown && !testAttribute(Qt::WA_Resized)) fitColumns();
  wasShown = true;
  QDialog::showEvent(event);
}

// Name and status widths come from the file name with the most characters, not the widest in
// pixels; the detection column measures every state text, and the camera and date columns measure
// sample texts. Other columns get only the margins.
int TWD_AnalyzeWindow::widestCell(int column) const {
  QStringList texts;
  switch (column) {
    case TWD_FilesList::NameColumn:
    case TWD_FilesList::StatusColumn: {
      QString longest;
      for (int row = 0; model && row < model->rowCount(); ++row) {
        const QString name = escapeControlCharacters(model->item(row)->fileName);  // as the table shows it
        if (name.size() > longest.size()) longest = name;
      }
      // A conversion writes "<output name> already exists" at the longest.
      texts.append(column == TWD_FilesList::NameColumn ? longest : QStringLiteral("%1 already exists").arg(longest));
      break;
    }
    case TWD_FilesList::DetectionColumn:
      // Relies on the detection states from DetectAnalyzing to DetectError being consecutive
      // numbers.
      for (int state = DetectAnalyzing; state <= DetectError; ++state) texts.append(detectStateText(state));
      break;
    case TWD_FilesList::CameraColumn:
      // The longest body name among the supported cameras, with a full serial number.
      texts.append(QStringLiteral("Canon EOS R6 Mark III (012345678901)"));
      break;
    case TWD_FilesList::DateColumn:
      texts.append(QStringLiteral("2026-12-28 20:48:58"));
      break;
    default:
      break;
  }
  const QFontMetrics metrics = table->fontMetrics();
  int widest = 0;
  for (const QString& text : texts) widest = std::max(widest, metrics.horizontalAdvance(text));
  // The item margins of the style sheet, the view's own text margins, and slack.
  return widest + 2 * kCellMargin + 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1) +
         kCellSlack;
}

// Sizes the window from its columns and a fixed number of rows rather than from the table's own
// size hint, measuring even columns that are not shown yet.
void TWD_AnalyzeWindow::fitColumns() {
  if (!model) return;
  // Every column of the model, also the status column that the view shows only
  // once a conversion starts; the header knows the sections it shows.
  int columns = 0;
  for (int column = 0; column < TWD_FilesList::ColumnCount; ++column) {
    // Row 0 maps a model column to its view section; with no rows, or with a column the filter
    // hides, the section is -1 and only widestCell counts.
    const int section = model->rowCount() > 0 ? filter->mapFromSource(model->index(0, column)).column() : -1;
    // A fixed section, such as column 0 from resetTable, counts at its set size; any other takes
    // the larger of its hint and its widest expected text.
    if (section >= 0 && header->sectionResizeMode(section) == QHeaderView::Fixed)
      columns += header->sectionSize(section);
    else
      columns += std::max(section >= 0 ? header->sectionSizeHint(section) : 0, widestCell(column));
  }
  // What the table takes beyond its columns and rows: frame, padding, header,
  // and a vertical scroll bar, which a long list brings.
  const QScrollBar* vertical = table->verticalScrollBar();
  const QScrollBar* horizontal = table->horizontalScrollBar();
  // The table's width beyond its viewport, less a scroll bar that is already visible, since a
  // scroll bar is added in full below.
  const int tableChromeWidth =
      table->width() - table->viewport()->width() - (vertical->isVisible() ? vertical->width() : 0);
  const int tableChromeHeight =
      table->height() - table->viewport()->height() - (horizontal->isVisible() ? horizontal->height() : 0);
  const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table);
  // The rest of the window around the table is kept as it is; with 20-pixel rows the table gets
  // room for 12 * 20 = 240 pixels of rows.
  QSize wanted(
      width() - table->width() + tableChromeWidth + columns + scrollBar,
      height() - table->height() + tableChromeHeight + kFirstShowRows * table->verticalHeader()->defaultSectionSize());
  if (const QScreen* shown = screen()) wanted = wanted.boundedTo(shown->availableGeometry().size() * 9 / 10);
  // Capped at 90 % of the screen, but never smaller than the window already is.
  resize(wanted.expandedTo(size()));
  // Re-centres over the parent after the resize.
  adjustPosition(parentWidget());
}

// The geometry goes out before the dialog closes, so the owner can store it while it is still
// current.
void TWD_AnalyzeWindow::closeEvent(QCloseEvent* event) {
  emit signalClosed(geometry());
  // QDialog::closeEvent calls reject() on a visible dialog; the flag sends that call to
  // QDialog::reject instead of back into close().
  closing = true;
  QDialog::closeEvent(event);
  closing = false;
}

// Escape rejects the dialog without a close event; it must end the run like "Close".
void TWD_AnalyzeWindow::reject() {
  // A hidden dialog, or a call from within closeEvent, takes the plain reject.
  if (closing || !isVisible())
    QDialog::reject();
  else
    close();
}
