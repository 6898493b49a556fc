/*
 * Holds the file table behind the view: a vector of analysed items, one per row, plus sets keyed
 * by row number for the good (dual-pixel, convertible) rows, the ticked rows, the failed rows and
 * the status texts. A row's number is also its item's id, which updateItem checks before storing.
 * popuateData resets everything and buildGoodFiles fixes the good set after analysis. Ticks and
 * status texts only ever apply to good rows, and the job lists come out in table order.
 */
#include "twd_files_list.h"

#include "batch/batch_report.h"
#include "batch/batch_session.h"
#include "natural_order.h"
#include "pipeline/detection_state.h"

#include <QColor>

#include <algorithm>

namespace {

// Active colours tint ticked rows and inactive colours tint unticked good rows; see data().
QPalette rowColours(QColor activeBase, QColor activeAlternate, QColor inactiveBase, QColor inactiveAlternate) {
  QPalette palette;
  palette.setColor(QPalette::Active, QPalette::Base, activeBase);
  palette.setColor(QPalette::Active, QPalette::AlternateBase, activeAlternate);
  palette.setColor(QPalette::Inactive, QPalette::Base, inactiveBase);
  palette.setColor(QPalette::Inactive, QPalette::AlternateBase, inactiveAlternate);
  return palette;
}

const QMap<int, QString>& column_map() {
  static const QMap<int, QString> names = {
      {TWD_FilesList::CheckColumn, QString(QChar(0x2714))},
      {TWD_FilesList::NameColumn, QStringLiteral("Filename")},
      {TWD_FilesList::StatusColumn, QStringLiteral("Processing status")},
      {TWD_FilesList::DetectionColumn, QStringLiteral("Detection status")},
      {TWD_FilesList::CameraColumn, QStringLiteral("Camera (#)")},
      {TWD_FilesList::DateColumn, QStringLiteral("Shot Date")},
  };
  return names;
}

// Camera and date stay empty while a file is being analysed and when its analysis failed.
bool hasCameraData(int detectState) {
  return detectState != DetectAnalyzing && detectState != DetectError;
}

}  // namespace

TWD_FilesList::TWD_FilesList(QObject* parent)
    : QAbstractListModel(parent),
      lightPalette(rowColours({180, 255, 180}, {180, 255, 200}, {230, 255, 230}, {230, 255, 240})),
      darkPalette(rowColours({110, 140, 110}, {110, 140, 130}, {80, 100, 80}, {80, 100, 100})),
      lightFailed{{255, 200, 200}, {255, 185, 185}},
      darkFailed{{150, 80, 80}, {140, 70, 70}} {
  palette = lightPalette;
}

QString TWD_FilesList::columnName(int column) {
  return column_map().value(column);
}

int TWD_FilesList::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows.size();
}

int TWD_FilesList::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

const CR2_data_item* TWD_FilesList::item(int row) const {
  return row >= 0 && row < rows.size() ? &rows[row] : nullptr;
}

QVariant TWD_FilesList::data(const QModelIndex& index, int role) const {
  const CR2_data_item* entry = item(index.row());
  if (!entry) return QVariant();
  const int row = index.row();
  const int column = index.column();
  const bool good = goodRows.contains(row);
  // Every role from Qt::UserRole up gives the raw detection state, but only in the detection
  // column, which is where the file filter reads it.
  if (role >= Qt::UserRole) return column == DetectionColumn ? QVariant(entry->detectState) : QVariant();
  switch (role) {
    // Names, status texts and camera texts come from the files: their control
    // characters are shown escaped rather than drawn as boxes or line breaks.
    case Qt::DisplayRole:
      switch (column) {
        case NameColumn:
          return escapeControlCharacters(entry->fileName);
        case StatusColumn:
          return good ? QVariant(escapeControlCharacters(statusText.value(row))) : QVariant();
        case DetectionColumn:
          return escapeControlCharacters(detectionText(*entry));
        case CameraColumn:
          if (!hasCameraData(entry->detectState)) return QVariant();
          if (entry->bodySerial.isEmpty())
            return escapeControlCharacters(QStringLiteral("%1 %2").arg(entry->make, entry->model));
          return escapeControlCharacters(
              QStringLiteral("%1 %2 (%3)").arg(entry->make, entry->model, entry->bodySerial));
        case DateColumn:
          if (!hasCameraData(entry->detectState)) return QVariant();
          return entry->shotDate.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        default:
          return QVariant();
      }
    case Qt::CheckStateRole:
      if (column != CheckColumn || !good) return QVariant();
      return selectedRows.contains(row) ? Qt::Checked : Qt::Unchecked;
    case Qt::BackgroundRole:
      // Failed rows are red, alternating by row parity. Other rows that are not good keep the
      // view's own background.
      if (isFailed(row)) return (dark ? darkFailed : lightFailed)[row % 2];
      if (!good) return QVariant();
      // Odd rows use Base and even rows AlternateBase. In the light palette, ticked row 3 gets
      // (180, 255, 180) and unticked row 2 gets (230, 255, 240).
      return palette.color(selectedRows.contains(row) ? QPalette::Active : QPalette::Inactive,
                           row % 2 ? QPalette::Base : QPalette::AlternateBase);
    case Qt::TextAlignmentRole:
      return int(Qt::AlignCenter);
    case Qt::SizeHintRole:
      // statusSizeHint starts at (-1, -1), meaning no hint; any width of 2 or more is passed on to
      // the view.
      if (column == StatusColumn && statusSizeHint.width() >= 2) return statusSizeHint;
      return QVariant();
    default:
      return QVariant();
  }
}

bool TWD_FilesList::setData(const QModelIndex& index, const QVariant&, int role) {
  const int row = index.row();
  // Only the check column of a good row takes a check state. Other rows show no box, because
  // data() gives them no check state.
  if (role != Qt::CheckStateRole || index.column() != CheckColumn || !goodRows.contains(row)) return false;
  // The view sends the state it expects; the model's own state decides.
  if (!selectedRows.remove(row)) selectedRows.insert(row);
  rowChanged(row);
  emit ev_groupCheckChanged(row, selectedRows.contains(row));
  return true;
}

QVariant TWD_FilesList::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal) {
    if (role == Qt::DisplayRole) {
      const auto found = column_map().find(section);
      return found == column_map().end() ? QVariant() : QVariant(*found);
    }
    // The check column's header gets a fixed small size hint of 25 by 10.
    if (role == Qt::SizeHintRole && section == CheckColumn) return QSize(25, 10);
  }
  return QAbstractListModel::headerData(section, orientation, role);
}

Qt::ItemFlags TWD_FilesList::flags(const QModelIndex& index) const {
  if (index.column() == CheckColumn)
    return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsEditable | Qt::ItemNeverHasChildren;
  return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

void TWD_FilesList::popuateData(const QStringList& givenPaths) {
  // Rows in the order a person looks for a name, whatever order the folder scan gave.
  QStringList paths = givenPaths;
  sortByFileName(paths);
  beginResetModel();
  // All per-row sets are keyed by row number, so they are cleared together with the rows they
  // index.
  rows = dataItemsFromPaths(paths);
  goodRows.clear();
  selectedRows.clear();
  failedRows.clear();
  statusText.clear();
  endResetModel();
  // A new table starts with nothing ticked, and listeners learn this from the signal.
  emit ev_allGroupCheckChanged();
}

bool TWD_FilesList::updateItem(const CR2_data_item& entry) {
  // Rejects ids outside the table and items whose path does not match the row. For example, id 5
  // arriving after a new folder has put another file at row 5 is dropped.
  if (entry.id < 0 || entry.id >= rows.size() || entry.path != rows[entry.id].path) return false;
  rows[entry.id] = entry;
  rowChanged(entry.id);
  return true;
}

void TWD_FilesList::buildGoodFiles() {
  goodRows.clear();
  for (const CR2_data_item& entry : qAsConst(rows))
    if (entry.detectState == DetectDualPixel) goodRows.insert(entry.id);
  if (!rows.isEmpty()) emit dataChanged(index(0, 0), index(rows.size() - 1, ColumnCount - 1));
}

void TWD_FilesList::signalAllGroups() {
  if (goodRows.isEmpty()) return;
  // Only the span from the lowest to the highest good row is refreshed, clamped to the table: good
  // rows {2, 7, 4} refresh rows 2 to 7.
  const auto [first, last] = std::minmax_element(goodRows.begin(), goodRows.end());
  emit dataChanged(index(std::max(0, *first), 0), index(std::min(*last, rowCount() - 1), ColumnCount - 1));
}

void TWD_FilesList::selectDeselectAll(bool on) {
  // Ticking all copies the good set, so a row that is not good is never ticked.
  if (on)
    selectedRows = goodRows;
  else
    selectedRows.clear();
  signalAllGroups();
}

void TWD_FilesList::updateFileProgressData(int row, const QString& text) {
  // Status texts are stored only for good rows, and data() shows them only for good rows.
  if (!goodRows.contains(row)) return;
  statusText.insert(row, text);
  rowChanged(row);
}

void TWD_FilesList::markFailed(int row) {
  // A repeated failure for the same row changes nothing and emits nothing.
  if (!goodRows.contains(row) || failedRows.contains(row)) return;
  failedRows.insert(row);
  rowChanged(row);
}

bool TWD_FilesList::isFailed(int row) const {
  const CR2_data_item* entry = item(row);
  return entry && (entry->detectState == DetectError || failedRows.contains(row));
}

void TWD_FilesList::clearProgressData() {
  statusText.clear();
  // Ticks and the good set survive; only the results of the last run are cleared.
  failedRows.clear();
  if (!rows.isEmpty()) emit dataChanged(index(0, 0), index(rows.size() - 1, ColumnCount - 1));
}

CR2_job_list TWD_FilesList::jobsFor(const QSet<int>& chosen) const {
  CR2_job_list jobs;
  // Walking the rows rather than the set gives jobs in table order, whatever order the set
  // iterates in. Each job's id is its row.
  for (int row = 0; row < rows.size(); ++row) {
    if (!chosen.contains(row)) continue;
    CR2_job_item job;
    job.id = row;
    job.sourcePath = rows[row].path;
    jobs.append(job);
  }
  return jobs;
}

CR2_job_list TWD_FilesList::getAllGroups() const {
  return jobsFor(goodRows);
}

CR2_job_list TWD_FilesList::getSelectedGroups() const {
  return jobsFor(selectedRows);
}

void TWD_FilesList::applyPalette(bool darkColours) {
  dark = darkColours;
  palette = dark ? darkPalette : lightPalette;
  // Only the background role changes with the palette.
  if (!rows.isEmpty()) emit dataChanged(index(0, 0), index(rows.size() - 1, ColumnCount - 1), {Qt::BackgroundRole});
}

void TWD_FilesList::rowChanged(int row) {
  emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}
