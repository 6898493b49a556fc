/*
 * Tests TWD_FilesList as a table model, along with the classes built on it. The tests cover check
 * boxes on good rows only, job lists, cell texts with escaped control characters, refused stale
 * updates, row colours in the light and dark palettes, failure marking, TWD_FileFilter's modes and
 * column count, and TWD_Header's toggle inside a shown TWD_AnalyzeWindow. Most tests share the
 * five rows of FilesListTest, where buildGoodFiles makes the two DetectDualPixel rows the only
 * good rows; naturalLess ordering is tested on its own at the end.
 */
#include "natural_order.h"
#include "pipeline/detection_state.h"
#include "twd_analyze_window.h"
#include "twd_file_filter.h"
#include "twd_files_list.h"
#include "twd_header.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

namespace {

// Five files: rows 1 and 3 are Dual Pixel, 0 not analysed yet, 2 a camera that
// is not supported, 4 unreadable.
class FilesListTest : public ::testing::Test {
 protected:
  // Row 0 is left as added, and its cells show it as Analyzing.
  void SetUp() override {
    model.popuateData({"/shoot/A.CR2", "/shoot/B.CR3", "/shoot/C.CR2", "/shoot/D.CR3", "/shoot/E.CR2"});
    analyse(1, DetectDualPixel, "0123");
    analyse(2, DetectUnsupportedCamera, "");
    analyse(3, DetectDualPixel, "");
    analyse(4, DetectError, "77");
    model.buildGoodFiles();
  }

  // The copy keeps the row's id and path, and updateItem refuses updates whose path differs, so
  // the assertion catches a mismatch.
  void analyse(int row, int state, const QString& serial) {
    CR2_data_item item = *model.item(row);
    item.detectState = state;
    item.make = "Canon";
    item.model = "EOS R5";
    item.bodySerial = serial;
    item.shotDate = QDateTime(QDate(2026, 5, 17), QTime(9, 41, 7));
    ASSERT_TRUE(model.updateItem(item));
  }

  QVariant cell(int row, int column, int role = Qt::DisplayRole) const {
    return model.data(model.index(row, column), role);
  }
  // A Checked value toggles the row rather than setting it, as the first test shows by ticking row
  // 1 twice.
  bool tick(int row) { return model.setData(model.index(row, 0), Qt::Checked, Qt::CheckStateRole); }

  TWD_FilesList model;
};

}  // namespace

TEST_F(FilesListTest, OnlyDualPixelRowsHaveACheckBoxThatTogglesTheirSelection) {
  // Each toggle emits the row and its new state.
  QSignalSpy changed(&model, &TWD_FilesList::ev_groupCheckChanged);
  EXPECT_EQ(cell(1, 0, Qt::CheckStateRole), Qt::Unchecked);
  EXPECT_TRUE(tick(1));
  EXPECT_EQ(cell(1, 0, Qt::CheckStateRole), Qt::Checked);
  EXPECT_TRUE(tick(1));
  EXPECT_EQ(cell(1, 0, Qt::CheckStateRole), Qt::Unchecked);
  ASSERT_EQ(changed.size(), 2);
  EXPECT_EQ(changed[0], QVariantList({1, true}));
  EXPECT_EQ(changed[1], QVariantList({1, false}));

  // Rows that are not good have no check state and refuse a tick.
  for (int row : {0, 2, 4}) {
    EXPECT_FALSE(cell(row, 0, Qt::CheckStateRole).isValid()) << row;
    EXPECT_FALSE(tick(row)) << row;
  }
  // Only column 0 takes a check state, so ticking column 1 of a good row is refused.
  EXPECT_FALSE(model.setData(model.index(1, 1), Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(model.selectedCount(), 0);
}

TEST_F(FilesListTest, JobsAreTheGoodOrTickedRowsInRowOrder) {
  // Only good rows become jobs, in row order, with default ConversionOptions and an empty
  // frame2Name.
  const CR2_job_list all = model.getAllGroups();
  ASSERT_EQ(all.size(), 2);
  EXPECT_EQ(all[0].id, 1);
  EXPECT_EQ(all[1].id, 3);
  EXPECT_EQ(all[1].sourcePath, "/shoot/D.CR3");
  EXPECT_EQ(all[1].options, ConversionOptions());
  EXPECT_TRUE(all[1].frame2Name.isEmpty());

  tick(3);
  const CR2_job_list selected = model.getSelectedGroups();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(selected[0].id, 3);
  // Selecting all ticks both good rows; clearing empties the selection.
  model.selectDeselectAll(true);
  EXPECT_EQ(model.getSelectedGroups().size(), 2);
  model.selectDeselectAll(false);
  EXPECT_TRUE(model.getSelectedGroups().isEmpty());
}

TEST_F(FilesListTest, CellsShowNameStateCameraAndDate) {
  EXPECT_EQ(cell(1, 1).toString(), "B.CR3");
  EXPECT_EQ(cell(0, 3).toString(), "Analyzing");
  EXPECT_EQ(cell(1, 3).toString(), "DualPixel RAW");
  // The serial is added in parentheses only when it is not empty, as row 3 shows.
  EXPECT_EQ(cell(1, 4).toString(), "Canon EOS R5 (0123)");
  EXPECT_EQ(cell(3, 4).toString(), "Canon EOS R5");
  EXPECT_EQ(cell(1, 5).toString(), "2026-05-17 09:41:07");
  // Rows 0 and 4, one not yet analysed and one in DetectError, show no camera or date, even though
  // row 4 has a make and a model.
  for (int row : {0, 4}) {
    EXPECT_FALSE(cell(row, 4).isValid()) << row;
    EXPECT_FALSE(cell(row, 5).isValid()) << row;
  }
  // UserRole on column 3 returns the detection state itself.
  EXPECT_EQ(cell(4, 3, Qt::UserRole).toInt(), DetectError);
  // The check column's title is a single check mark character.
  EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString(QChar(0x2714)));
  EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Processing status");

  // Progress text is stored only for good rows, so row 2's update is dropped and its status cell
  // stays empty.
  model.updateFileProgressData(1, "Done #2: B_2.dng");
  model.updateFileProgressData(2, "Done #2: C_2.dng");
  EXPECT_EQ(cell(1, 2).toString(), "Done #2: B_2.dng");
  EXPECT_FALSE(cell(2, 2).isValid());
}

// Control characters of a name, its status and its camera show escaped; other
// letters as they are.
TEST_F(FilesListTest, CellsShowControlCharactersEscaped) {
  TWD_FilesList names;
  names.popuateData({QStringLiteral("/shoot/bad\x1b[31mRED\x07.CR3"), QStringLiteral("/shoot/Öl.CR3")});
  for (int row : {0, 1}) {
    CR2_data_item item = *names.item(row);
    item.detectState = DetectDualPixel;
    item.make = "Canon";
    item.model = QStringLiteral("EOS\rR5");
    ASSERT_TRUE(names.updateItem(item));
  }
  names.buildGoodFiles();
  // Rows are sorted by name, so the test looks up which row holds the escaped name instead of
  // assuming it.
  const int bad = names.item(0)->fileName.startsWith("bad") ? 0 : 1;
  names.updateFileProgressData(bad, QStringLiteral("Done #2: bad\x1b[31mRED\x07-2.dng"));
  auto text = [&](int row, int column) { return names.data(names.index(row, column), Qt::DisplayRole).toString(); };
  // ESC shows as \x1b and BEL as \x07, while "[" and the letters pass through.
  EXPECT_EQ(text(bad, TWD_FilesList::NameColumn), "bad\\x1b[31mRED\\x07.CR3");
  EXPECT_EQ(text(bad, TWD_FilesList::StatusColumn), "Done #2: bad\\x1b[31mRED\\x07-2.dng");
  EXPECT_EQ(text(bad, TWD_FilesList::CameraColumn), "Canon EOS\\x0dR5");
  // Letters outside ASCII are shown as they are.
  EXPECT_EQ(text(1 - bad, TWD_FilesList::NameColumn), QStringLiteral("Öl.CR3"));
}

TEST_F(FilesListTest, LateResultOfAnotherRunIsDropped) {
  // A result whose path differs from the row's is refused and leaves the row unchanged.
  CR2_data_item stale = *model.item(1);
  stale.path = "/earlier/X.CR2";
  stale.detectState = DetectNotDualPixel;
  EXPECT_FALSE(model.updateItem(stale));
  EXPECT_EQ(model.item(1)->path, "/shoot/B.CR3");
  EXPECT_EQ(model.item(1)->detectState, DetectDualPixel);

  CR2_data_item outside;
  outside.id = 9;
  // An id beyond the table's rows is refused as well.
  EXPECT_FALSE(model.updateItem(outside));
}

TEST_F(FilesListTest, DarkAppearanceRepaintsGoodRowsKeepingTheSelection) {
  tick(1);
  // In the light palette, a ticked good row is 180,255,180 and an unticked one 230,255,230.
  const QColor light = cell(1, 1, Qt::BackgroundRole).value<QColor>();
  EXPECT_EQ(light, QColor(180, 255, 180));
  EXPECT_EQ(cell(3, 1, Qt::BackgroundRole).value<QColor>(), QColor(230, 255, 230));
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  model.applyPalette(true);
  // One dataChanged covers the repaint, carrying only BackgroundRole in its third argument.
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][2].value<QVector<int>>(), QVector<int>({Qt::BackgroundRole}));
  EXPECT_EQ(cell(1, 1, Qt::BackgroundRole).value<QColor>(), QColor(110, 140, 110));
  EXPECT_EQ(cell(3, 1, Qt::BackgroundRole).value<QColor>(), QColor(80, 100, 80));
  EXPECT_FALSE(cell(2, 1, Qt::BackgroundRole).isValid());
  // Changing the palette keeps the tick on row 1.
  EXPECT_TRUE(model.isSelected(1));
}

// A file that failed, in its analysis or its conversion, is red in both appearances;
// the reason of a failed analysis stands in its detection status.
TEST_F(FilesListTest, FailedFilesAreRed) {
  CR2_data_item unreadable = *model.item(4);
  unreadable.reason = "file is truncated";
  ASSERT_TRUE(model.updateItem(unreadable));
  // A failed analysis is shown as Error with its reason in parentheses.
  EXPECT_EQ(cell(4, 3).toString(), "Error (file is truncated)");

  model.markFailed(1);
  model.markFailed(2);  // not a Dual Pixel file: never converted, never marked
  const struct {
    bool dark;
    QColor plain;
    QColor alternate;
  } palettes[] = {{false, {255, 200, 200}, {255, 185, 185}}, {true, {150, 80, 80}, {140, 70, 70}}};
  // In each palette, row 1 takes the alternate red and row 4 the plain red, row 2 stays
  // uncoloured, and row 3 keeps its green.
  for (const auto& p : palettes) {
    model.applyPalette(p.dark);
    EXPECT_EQ(cell(1, 1, Qt::BackgroundRole).value<QColor>(), p.alternate) << p.dark;
    EXPECT_EQ(cell(4, 1, Qt::BackgroundRole).value<QColor>(), p.plain) << p.dark;
    EXPECT_FALSE(cell(2, 1, Qt::BackgroundRole).isValid()) << p.dark;
    EXPECT_EQ(cell(3, 1, Qt::BackgroundRole).value<QColor>(), p.dark ? QColor(80, 100, 80) : QColor(230, 255, 230));
  }
  EXPECT_TRUE(model.isFailed(1));
  EXPECT_FALSE(model.isFailed(2));

  // A new batch starts without the old failures; a failed analysis stays failed.
  model.clearProgressData();
  // clearProgressData drops the failure mark set by markFailed, but row 4's DetectError still
  // counts as failed.
  EXPECT_FALSE(model.isFailed(1));
  EXPECT_TRUE(model.isFailed(4));
}

TEST_F(FilesListTest, FilterModesHideRowsByDetectionState) {
  TWD_FileFilter filter;
  filter.setSourceModel(&model);
  const struct {
    int mode;
    QStringList shown;
  } cases[] = {
      {TWD_FileFilter::AllFiles, {"A.CR2", "B.CR3", "C.CR2", "D.CR3", "E.CR2"}},
      {TWD_FileFilter::CanonFiles, {"A.CR2", "B.CR3", "D.CR3"}},
      {TWD_FileFilter::DualPixelFiles, {"A.CR2", "B.CR3", "D.CR3"}},
  };
  // invalidate follows every change of filterMode so that the proxy filters again.
  for (const auto& c : cases) {
    filter.filterMode = c.mode;
    filter.invalidate();
    QStringList shown;
    for (int row = 0; row < filter.rowCount(); ++row) shown.append(filter.index(row, 1).data().toString());
    // CanonFiles and DualPixelFiles both keep row A, still unanalysed, and hide C and E.
    EXPECT_EQ(shown, c.shown) << c.mode;
  }
  // A file found to be a Canon raw file that is no Dual Pixel file stays in mode 1 only.
  CR2_data_item item = *model.item(0);
  item.detectState = DetectNotDualPixel;
  model.updateItem(item);
  filter.filterMode = TWD_FileFilter::DualPixelFiles;
  filter.invalidate();
  // Once A is DetectNotDualPixel, DualPixelFiles drops it while CanonFiles still shows 3 rows.
  EXPECT_EQ(filter.rowCount(), 2);
  filter.filterMode = TWD_FileFilter::CanonFiles;
  filter.invalidate();
  EXPECT_EQ(filter.rowCount(), 3);

  // The status column is hidden until showStatusColumn is set.
  EXPECT_EQ(filter.columnCount(), 5);
  filter.showStatusColumn = true;
  filter.invalidate();
  EXPECT_EQ(filter.columnCount(), 6);
}

namespace {

// The header inside a shown analysis window, with the table filled.
class HeaderTest : public FilesListTest {
 protected:
  // Sections 0 and 1 get fixed widths so that inSection and the border point land where the tests
  // expect.
  void SetUp() override {
    FilesListTest::SetUp();
    window.setSourceData(&model);
    window.resize(900, 500);
    window.show();
    window.resetTable(10);
    window.enableProcessing(true);
    header = window.tableHeader();
    header->resizeSection(0, 60);
    header->resizeSection(1, 120);
  }

  // The centre of a section, in header viewport coordinates.
  QPoint inSection(int section) const {
    return QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
  }

  TWD_AnalyzeWindow window{nullptr};
  TWD_Header* header = nullptr;
};

}  // namespace

TEST_F(HeaderTest, ClickOnTheCheckSectionSelectsAndClearsEveryGoodRow) {
  // A click on section 0 ticks both good rows and enables convertSelected; a second click clears
  // them.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, inSection(0));
  EXPECT_TRUE(header->allChecked);
  EXPECT_EQ(model.selectedCount(), 2);
  EXPECT_TRUE(window.convertSelected()->isEnabled());
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, inSection(0));
  EXPECT_FALSE(header->allChecked);
  EXPECT_EQ(model.selectedCount(), 0);
  EXPECT_FALSE(window.convertSelected()->isEnabled());
}

TEST_F(HeaderTest, PressingATitleOrResizingOrDraggingSelectsNothing) {
  // Clicking a title selects nothing.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, inSection(1));
  EXPECT_EQ(model.selectedCount(), 0);

  // A drag that starts on the check section and ends on the next one.
  QTest::mousePress(header->viewport(), Qt::LeftButton, {}, inSection(0));
  // A press and release on different sections is not a click on the check section.
  QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, inSection(1));
  EXPECT_EQ(model.selectedCount(), 0);

  // A press on the border between the check section and the next.
  const QPoint edge(header->sectionViewportPosition(1) - 1, header->height() / 2);
  // The pixel just before section 1 starts is treated as the border, not as a click.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, edge);
  EXPECT_EQ(model.selectedCount(), 0);
  EXPECT_FALSE(header->allChecked);
}

TEST_F(HeaderTest, TickingEveryGoodRowSetsTheToggleAndUntickingOneClearsIt) {
  // allChecked follows the ticks: set only when both good rows are ticked.
  tick(1);
  EXPECT_FALSE(header->allChecked);
  tick(3);
  EXPECT_TRUE(header->allChecked);
  tick(1);
  EXPECT_FALSE(header->allChecked);
  // Row 3 is still ticked, so convertSelected stays enabled.
  EXPECT_TRUE(window.convertSelected()->isEnabled());
}

// Runs of digits compare by value, even beyond 64 bits, and letters compare without case. A
// shorter prefix sorts first, and an equal reading falls back to the text, so IMG_02 comes before
// IMG_2.
TEST(NaturalOrder, NumbersByValueLettersWithoutCase) {
  const struct {
    const char* before;
    const char* after;
  } pairs[] = {
      {"IMG_2.CR2", "IMG_10.CR2"},
      {"img_1.CR3", "IMG_2.CR2"},
      {"IMG_2.CR2", "IMG_0003.CR2"},
      {"IMG_9", "IMG_99999999999999999999"},
      {"IMG", "IMG_1"},
      {"IMG_02.CR2", "IMG_2.CR2"},  // same reading: by text
      {"A_1_10", "a_2_1"},
      {"_MG_5.CR2", "IMG_1.CR2"},
  };
  for (const auto& p : pairs) {
    EXPECT_TRUE(naturalLess(p.before, p.after)) << p.before << " < " << p.after;
    EXPECT_FALSE(naturalLess(p.after, p.before)) << p.after << " < " << p.before;
  }
  // A name is never less than itself.
  EXPECT_FALSE(naturalLess("IMG_2.CR2", "IMG_2.CR2"));
}

TEST(NaturalOrder, TableRowsFollowTheFileNamesThenTheFolders) {
  TWD_FilesList model;
  model.popuateData({"/b/IMG_10.CR2", "/b/IMG_2.CR2", "/a/IMG_10.CR2", "/a/img_1.CR3"});
  QStringList rows;
  for (int row = 0; row < model.rowCount(); ++row) rows.append(model.item(row)->path);
  // Rows are ordered by file name in natural order, and equal names by folder.
  EXPECT_EQ(rows, QStringList({"/a/img_1.CR3", "/b/IMG_2.CR2", "/a/IMG_10.CR2", "/b/IMG_10.CR2"}));
  // Ids are renumbered to match the sorted row positions.
  for (int row = 0; row < model.rowCount(); ++row) EXPECT_EQ(model.item(row)->id, row);
}
