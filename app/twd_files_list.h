#pragma once

#include "pipeline/cr2_work_items.h"

#include <QAbstractListModel>
#include <QColor>
#include <QMap>
#include <QPalette>
#include <QSet>
#include <QSize>
#include <QVector>

// The file table: one row per input file with its analysis result, whether it
// may be converted ("good"), whether the user ticked it, and its processing status.
class TWD_FilesList : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Column { CheckColumn = 0, NameColumn, StatusColumn, DetectionColumn, CameraColumn, DateColumn, ColumnCount };

  explicit TWD_FilesList(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // One row per path, sorted by file name in natural order (IMG_2 before IMG_10).
  void popuateData(const QStringList& paths);
  // Stores an analysed item at its row; an item for another file than the row's
  // (a late report of an earlier run) is dropped. True when stored.
  bool updateItem(const CR2_data_item& item);
  void buildGoodFiles();
  void signalAllGroups();
  void updateFileProgressData(int row, const QString& text);
  // The row's file failed in the batch: shown red, like a file that could not be analysed.
  void markFailed(int row);
  void clearProgressData();
  CR2_job_list getAllGroups() const;
  CR2_job_list getSelectedGroups() const;
  void applyPalette(bool dark);

  const CR2_data_item* item(int row) const;
  const QVector<CR2_data_item>& items() const { return rows; }
  int goodCount() const { return goodRows.size(); }
  int selectedCount() const { return selectedRows.size(); }
  bool isGood(int row) const { return goodRows.contains(row); }
  bool isSelected(int row) const { return selectedRows.contains(row); }
  // Whether the row is shown as failed: its analysis or its conversion.
  bool isFailed(int row) const;
  QString statusOf(int row) const { return statusText.value(row); }

  static QString columnName(int column);

  QSize statusSizeHint{-1, -1};

 signals:
  void ev_groupCheckChanged(int, bool);
  void ev_allGroupCheckChanged();

 public slots:
  void selectDeselectAll(bool on);

 private:
  void rowChanged(int row);
  CR2_job_list jobsFor(const QSet<int>& chosen) const;

  QVector<CR2_data_item> rows;
  QSet<int> selectedRows;
  QSet<int> goodRows;
  QSet<int> failedRows;
  QMap<int, QString> statusText;
  QPalette palette;
  QPalette lightPalette;
  QPalette darkPalette;
  // Rows of failed files, plain and alternate, for each palette.
  QColor lightFailed[2];
  QColor darkFailed[2];
  bool dark = false;
};
