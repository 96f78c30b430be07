/*
 * Tests the grid model and the saving and restoring of its layout in the INI file. SaveGridLayout
 * writes one DBGridEh1.<field> key per column, made of twelve comma-separated items, plus a
 * grid-wide (Default) key, under the given section. RestoreGridLayout reads the section named by
 * the current layout section and applies only the items that fit the grid's fields. When that name
 * is empty it becomes TForm1$DBGridEh1.
 */
#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <fstream>
#include <sstream>

#include "gridkit/GridIni.h"
#include "gridkit/GridLayout.h"
#include "tests/gridkit/GridFixture.h"

namespace corvane::test {
namespace {

using gridkit::CurrentLayoutSection;
using gridkit::RestoreGridLayout;
using gridkit::SaveGridLayout;

std::string readAll(const QString &path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(const QString &path, const std::string &text) {
    std::ofstream(path.toStdString(), std::ios::binary) << text;
}

using GridLayoutTest = GridFixture;

TEST_F(GridLayoutTest, ModelPassesTheModelTester) {
    QAbstractItemModelTester tester(grid->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The filter is a text plus a callback that builds a row predicate from the recordset. Here it
    // keeps the two 数学 rows.
    const Status filtered = grid->setFilter(
        {QStringLiteral("数学"), [](const store::Recordset &) {
             return Result<store::Recordset::RowPredicate>(
                 [](const std::vector<store::Value> &row) { return row[0].toText() == "数学"; });
         }});
    ASSERT_TRUE(filtered.ok());
    EXPECT_EQ(grid->model()->rowCount(), 2);
    // Sorting the two filtered rows ascending by score puts the 70.0 row first, so its name shows
    // at row 0, column 1.
    EXPECT_TRUE(grid->sortDataset(QStringLiteral("笔试得分 ASC")).ok());
    EXPECT_EQ(grid->displayText(0, 1), QStringLiteral("李四"));
    grid->clearFilter();
    EXPECT_EQ(grid->model()->rowCount(), 3);
    grid->setRecordset(SampleScores());
    // The vertical header shows the 1-based record number: row index 2 gives 3.
    EXPECT_EQ(grid->model()->headerData(2, Qt::Vertical).toInt(), 3);  // the record number
}

// From the expected lines, the items run: position, width, sort marker, visible flag, then the
// fixed items, the alignment, the caption and the display format. An empty format is written as a
// single blank.
TEST_F(GridLayoutTest, WritesOneKeyPerColumnInTheTwelveItemForm) {
    grid->columnAt(2).displayFormat = QStringLiteral("0.00");
    grid->setColumnWidth(0, 64);
    grid->setColumnVisible(3, false);
    ASSERT_TRUE(SaveGridLayout(*grid, ini, QStringLiteral("DBGridEh1X")));
    const std::string text = readAll(ini);
    EXPECT_NE(
        text.find("[DBGridEh1X]\nDBGridEh1.考试科目=0,64,0,1,0,7,0,0,1,taCenter,考试科目, \n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("DBGridEh1.笔试得分=2,"), std::string::npos);
    EXPECT_NE(text.find(",taCenter,笔试得分,0.00\n"), std::string::npos);
    EXPECT_NE(text.find("DBGridEh1.备注=3,"), std::string::npos);
    // The hidden 备注 column is written with 0 as its visible flag.
    EXPECT_NE(text.find(",0,0,7,0,0,1,taCenter,备注, \n"), std::string::npos) << text;
    EXPECT_NE(text.find("(Default)=20,1,18\n"), std::string::npos) << text;
}

TEST_F(GridLayoutTest, RestoresOrderWidthsVisibilityTitlesAndFormats) {
    grid->moveColumn(2, 0);
    grid->setColumnWidth(0, 91);
    grid->setColumnVisible(3, false);
    // The caption holds blanks, a comma and quotes, so the reader must not split it at its comma
    // when restoring.
    grid->columnAt(1).caption = QStringLiteral("科目, \"甲\" 组");  // blanks, comma and quotes
    grid->columnAt(0).displayFormat = QStringLiteral("0.0");
    grid->setRowHeight(24);
    ASSERT_TRUE(SaveGridLayout(*grid, ini, QStringLiteral("S1")));

    // Setting the recordset again rebuilds the plain columns, so every checked value below must
    // come from the restore.
    grid->setRecordset(SampleScores());  // back to the plain columns
    gridkit::SetCurrentLayoutSection(QStringLiteral("S1"));
    RestoreGridLayout(*grid, ini);
    EXPECT_EQ(captions(),
              (QStringList{QStringLiteral("笔试得分"), QStringLiteral("科目, \"甲\" 组"),
                           QStringLiteral("姓名"), QStringLiteral("备注")}));
    EXPECT_EQ(grid->columnWidth(0), 91);
    EXPECT_FALSE(grid->isColumnVisible(3));
    // Column 0 is now 笔试得分 with format 0.0, and row 0 holds 80.5, shown as 80.5.
    EXPECT_EQ(grid->displayText(0, 0), QStringLiteral("80.5"));
    EXPECT_EQ(grid->rowHeight(), 24);
    EXPECT_TRUE(grid->multiTitle());
}

TEST_F(GridLayoutTest, ASavedSortMarkerIsNotShownOnUnsortedRows) {
    // Sorted by 笔试得分 descending when the layout was saved; a restore brings the rows back in
    // the dataset's own order, so the title must not claim the sort.
    ASSERT_TRUE(grid->sortDataset(QStringLiteral("笔试得分 DESC")).ok());
    // Marker 2 on position 2 is saved as the third item, so the restore has a marker to ignore.
    grid->setSortMarker(2, 2);
    grid->setColumnWidth(2, 70);
    ASSERT_TRUE(SaveGridLayout(*grid, ini, QStringLiteral("S2")));
    EXPECT_NE(readAll(ini).find("DBGridEh1.笔试得分=2,70,2,"), std::string::npos) << readAll(ini);

    grid->setRecordset(SampleScores());
    gridkit::SetCurrentLayoutSection(QStringLiteral("S2"));
    RestoreGridLayout(*grid, ini);
    // Row 0 is again the dataset's first record, whose name differs from the one the descending
    // sort put first.
    EXPECT_EQ(grid->displayText(0, 1), QStringLiteral("张三"));  // the dataset's order
    for (int pos = 0; pos < grid->columnCount(); ++pos)
        EXPECT_EQ(grid->columnAt(pos).sortMarker, 0) << pos;
    EXPECT_FALSE(grid->horizontalHeader()->isSortIndicatorShown());
}

TEST_F(GridLayoutTest, EmptyCurrentSectionBecomesTheGridsDefaultSection) {
    RestoreGridLayout(*grid, ini);
    // The default section is built from the window and grid object names set in the fixture.
    EXPECT_EQ(CurrentLayoutSection(), QStringLiteral("TForm1$DBGridEh1"));
}

TEST_F(GridLayoutTest, DamagedOrForeignKeysAreIgnoredWhereTheyDoNotFit) {
    grid->setColumnWidth(1, 77);
    // Only 笔试得分's line applies: position 0 moves it first, width 55 is taken, and the unknown
    // alignment falls back to centre. Each other line fails: 考试科目's items are unusable, 姓名 has no
    // value, the unknown field and the OtherGrid key fit no column, the bad (Default) leaves row
    // height 20, and the unclosed header is not a section.
    writeAll(ini,
             "garbage line without equals\n"
             "[S]\n"
             "DBGridEh1.考试科目=x,abc,9,7\n"                   // nothing usable
             "DBGridEh1.姓名=\n"                                // empty value
             "DBGridEh1.笔试得分=0,55,1,1,0,7,0,0,1,taWrong\n"  // short, bad alignment
             "DBGridEh1.没有的字段=0,300,0,0,0,7,0,0,1,taLeftJustify,X,0.00\n"
             "OtherGrid.备注=0,5\n"
             "(Default)=-4,zz\n"
             "[S\n");
    gridkit::SetCurrentLayoutSection(QStringLiteral("S"));
    RestoreGridLayout(*grid, ini);
    EXPECT_EQ(captions(), (QStringList{QStringLiteral("笔试得分"), QStringLiteral("考试科目"),
                                       QStringLiteral("姓名"), QStringLiteral("备注")}));
    EXPECT_EQ(grid->columnWidth(0), 55);
    EXPECT_EQ(grid->columnAt(0).alignment, Qt::AlignCenter);
    // 姓名 was at position 1 when widened to 77; the move shifts it to position 2.
    EXPECT_EQ(grid->columnWidth(2), 77);  // 姓名 kept its width
    // No usable key hides 备注, so it stays visible.
    EXPECT_TRUE(grid->isColumnVisible(3));
    EXPECT_EQ(grid->rowHeight(), 20);
    // A missing file restores nothing and breaks nothing.
    RestoreGridLayout(*grid, ini + QStringLiteral(".none"));
    EXPECT_EQ(grid->columnCount(), 4);
}

TEST_F(GridLayoutTest, FrozenColumnsStayInViewWhenScrollingSideways) {
    window.show();
    // Four 300-pixel columns in a 600-pixel window are wider than the viewport, so the grid must
    // scroll sideways.
    for (int pos = 0; pos < grid->columnCount(); ++pos) {
        grid->setColumnWidth(pos, 300);
    }
    grid->setFrozenColumns(1);
    QCoreApplication::processEvents();  // the view lays out its scroll range
    ASSERT_FALSE(grid->frozenView()->isHidden());
    // The frozen overlay is exactly as wide as its one frozen column.
    EXPECT_EQ(grid->frozenView()->width(), 300);
    // Scrolling to the far right must leave the overlay pinned to the viewport's left edge,
    // showing only section 0.
    grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
    EXPECT_GT(grid->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(grid->frozenView()->geometry().left(), grid->viewport()->geometry().left());
    EXPECT_FALSE(grid->frozenView()->horizontalHeader()->isSectionHidden(0));
    EXPECT_TRUE(grid->frozenView()->horizontalHeader()->isSectionHidden(1));
    grid->setFrozenColumns(99);  // at most all but one
    // 99 is clamped to columnCount() - 1, which is 3 for the four sample columns.
    EXPECT_EQ(grid->frozenColumns(), 3);
}

}  // namespace
}  // namespace corvane::test
