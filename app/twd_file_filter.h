#pragma once

#include <QSortFilterProxyModel>

// Between the file table and its view: hides rows by detection state and the
// "Processing status" column until a conversion starts.
class TWD_FileFilter : public QSortFilterProxyModel {
 public:
  enum Mode { AllFiles = 0, CanonFiles = 1, DualPixelFiles = 2 };

  using QSortFilterProxyModel::QSortFilterProxyModel;

  int filterMode = AllFiles;
  bool showStatusColumn = false;

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  bool filterAcceptsColumn(int sourceColumn, const QModelIndex& sourceParent) const override;
};
