/*
 * Exercises PrintSheet's cell model: merges made by widening or heightening an anchor cell, the
 * one line kept on each boundary between cells, and trimming when the grid shrinks. It also covers
 * clamped print settings and sizes, base styles, and paper settings held by the printer. cellAt
 * and cellArea take the column first. verticalLine takes a column boundary and then a row, and
 * horizontalLine takes a row boundary and then a column; boundary n is the left or top edge of
 * cell n.
 */
#include <gtest/gtest.h>

#include "sheet/ApplicationPrinter.h"
#include "sheet/PrintSheet.h"
#include "tests/sheet/QtGTestPrint.h"

namespace corvane::sheet {
namespace {

class PrintSheetTest : public ::testing::Test {
protected:
    PrintSheetTest() {
        sheet.setColCount(8);
        sheet.setRowCount(6);
    }

    ApplicationPrinter printer;
    PrintSheet sheet{printer};
};

TEST_F(PrintSheetTest, EveryPositionInsideAMergeAddressesTheAnchor) {
    sheet.cellAt(1, 1).setWidth(3);
    sheet.cellAt(1, 1).setHeight(2);

    // The merge anchored at (1, 1) covers columns 1 to 3 and rows 1 to 2, so (3, 2) is its far
    // corner and yields the anchor cell itself; edits made through it land on the anchor.
    SheetCell &covered = sheet.cellAt(3, 2);
    EXPECT_EQ(covered.col(), 1);
    EXPECT_EQ(covered.row(), 1);
    covered.setText(QStringLiteral("合并"));
    covered.setHorzAlign(HorzAlign::haLeft);
    EXPECT_EQ(sheet.cellAt(1, 1).text(), QStringLiteral("合并"));
    EXPECT_EQ(sheet.cellAt(2, 1).horzAlign(), HorzAlign::haLeft);
    EXPECT_EQ(sheet.cellArea(2, 2), QRect(1, 1, 3, 2));
    EXPECT_EQ(sheet.cellAt(0, 1).width(), 1);  // just outside stays alone
}

TEST_F(PrintSheetTest, MergingDiscardsCoveredCellsForGood) {
    sheet.cellAt(2, 0).setText(QStringLiteral("甲"));
    sheet.cellAt(3, 0).setText(QStringLiteral("乙"));
    sheet.cellAt(3, 0).setFontSize(16);

    // Widening and then narrowing merges and unmerges, and (3, 0) comes back empty at the base
    // font size, not the 16 set before.
    sheet.cellAt(2, 0).setWidth(2);
    sheet.cellAt(2, 0).setWidth(1);

    EXPECT_EQ(sheet.cellAt(2, 0).text(), QStringLiteral("甲"));
    EXPECT_TRUE(sheet.cellAt(3, 0).text().isEmpty());
    EXPECT_EQ(sheet.cellAt(3, 0).font().size, 8);  // back to the base style
}

TEST_F(PrintSheetTest, WideningAMergeRemovesTheMergeItMeets) {
    sheet.cellAt(0, 0).setWidth(2);
    sheet.cellAt(3, 0).setWidth(3);
    sheet.cellAt(4, 0).setText(QStringLiteral("被覆盖"));

    // Columns 0 to 3 now meet the merge over columns 3 to 5 at column 3; that merge goes entirely,
    // so column 4 stands alone again.
    sheet.cellAt(0, 0).setWidth(4);

    EXPECT_EQ(sheet.merges(), std::vector<QRect>{QRect(0, 0, 4, 1)});
    EXPECT_EQ(sheet.cellArea(4, 0), QRect(4, 0, 1, 1));
    EXPECT_EQ(sheet.cellArea(3, 0), QRect(0, 0, 4, 1));
}

TEST_F(PrintSheetTest, SpansOfOneOrBeyondTheGridRemoveTheMerge) {
    struct Case {
        int width;
        int height;
        QRect area;
    };
    const Case cases[] = {
        {3, 1, QRect(5, 2, 3, 1)},  // reaches the last column exactly
        {4, 1, QRect(5, 2, 1, 1)},  // one beyond
        {1, 5, QRect(5, 2, 1, 1)},  // below the last row
        {1, 1, QRect(5, 2, 1, 1)},
    };
    for (const Case &c : cases) {
        // From column 5, a width of 3 ends on column 7, the last; a width of 4 passes it, and 5
        // rows from row 2 pass row 5, so neither leaves a merge.
        sheet.cellAt(5, 2).setWidth(2);  // a merge to be replaced or removed
        sheet.setSpan(5, 2, c.width, c.height);
        EXPECT_EQ(sheet.cellArea(5, 2), c.area) << c.width << "x" << c.height;
    }
}

TEST_F(PrintSheetTest, SidesOfAMergedCellSetItsOuterEdgeOnly) {
    sheet.cellAt(1, 1).setWidth(2);
    sheet.cellAt(1, 1).setHeight(2);

    SheetCell &inside = sheet.cellAt(2, 2);
    // Sides set on an inner cell of the 2 x 2 merge go to its outer boundaries 1 and 3 along both
    // of its rows or columns, while the inner boundary 2 stays clear.
    inside.setBorder(BorderSide::sLeft, CellBorder::thin());
    inside.setBorder(BorderSide::sBottom, CellBorder::thin());

    for (int row : {1, 2}) {
        EXPECT_EQ(sheet.verticalLine(1, row), CellBorder::thin()) << row;
        EXPECT_FALSE(sheet.verticalLine(2, row).isLine()) << row;
    }
    for (int col : {1, 2}) {
        EXPECT_EQ(sheet.horizontalLine(3, col), CellBorder::thin()) << col;
        EXPECT_FALSE(sheet.horizontalLine(2, col).isLine()) << col;
    }
}

TEST_F(PrintSheetTest, NeighboursShareTheLineBetweenThem) {
    sheet.cellAt(0, 0).setBorders(CellBorder::thin());
    // The right side of (0, 0) and the left side of (1, 0) are one line at boundary 1, so clearing
    // it from (1, 0) removes what (0, 0) set.
    sheet.cellAt(1, 0).setBorder(BorderSide::sLeft, CellBorder::none());

    EXPECT_FALSE(sheet.verticalLine(1, 0).isLine());
    EXPECT_TRUE(sheet.verticalLine(0, 0).isLine());
    // Width 0 with a colour is no line either.
    sheet.cellAt(0, 0).setBorder(BorderSide::sTop, CellBorder{0, Qt::black});
    EXPECT_FALSE(sheet.horizontalLine(0, 0).isLine());
}

TEST_F(PrintSheetTest, MergingClearsInnerLinesAndUnevenEdges) {
    sheet.cellAt(1, 1).setBorders(CellBorder::thin());
    sheet.cellAt(2, 1).setBorders(CellBorder::thin());
    sheet.cellAt(2, 1).setBorder(BorderSide::sBottom, CellBorder{2, Qt::red});

    // Boundaries where both cells had the same line keep it. The bottom was thin under column 1
    // but 2-dot red under column 2, so it is cleared along the whole merge.
    sheet.cellAt(1, 1).setWidth(2);

    EXPECT_FALSE(sheet.verticalLine(2, 1).isLine());  // inside
    EXPECT_TRUE(sheet.verticalLine(1, 1).isLine());   // even edges stay
    EXPECT_TRUE(sheet.verticalLine(3, 1).isLine());
    EXPECT_TRUE(sheet.horizontalLine(1, 1).isLine());
    EXPECT_TRUE(sheet.horizontalLine(1, 2).isLine());
    EXPECT_FALSE(sheet.horizontalLine(2, 1).isLine());  // the bottom was not one line
    EXPECT_FALSE(sheet.horizontalLine(2, 2).isLine());
}

TEST_F(PrintSheetTest, ReducingColCountDiscardsEverythingBeyond) {
    sheet.cellAt(6, 0).setText(QStringLiteral("旧"));
    sheet.setColWidth(6, 200);
    sheet.cellAt(2, 1).setWidth(6);  // straddles the new edge
    sheet.cellAt(6, 3).setBorders(CellBorder::thin());
    sheet.cellAt(5, 4).setBorders(CellBorder::thin());

    // Cutting to six columns drops the width, text and borders held in columns 6 and 7, and the
    // merge that crossed the new edge; growing back brings only defaults.
    sheet.setColCount(6);
    EXPECT_THROW(sheet.cellAt(6, 0), std::out_of_range);
    sheet.setColCount(8);

    EXPECT_TRUE(sheet.cellAt(6, 0).text().isEmpty());
    EXPECT_EQ(sheet.colWidth(6), sheet.colDefWidth());
    EXPECT_TRUE(sheet.merges().empty());
    EXPECT_FALSE(sheet.verticalLine(7, 3).isLine());
    EXPECT_FALSE(sheet.horizontalLine(3, 6).isLine());
    EXPECT_TRUE(sheet.verticalLine(6, 4).isLine());  // right edge of the last kept column
}

TEST_F(PrintSheetTest, ReducingRowCountDiscardsRowsBeyond) {
    sheet.cellAt(0, 5).setText(QStringLiteral("旧"));
    sheet.cellAt(0, 5).setBorders(CellBorder::thin());
    sheet.setRowCount(5);
    sheet.setRowCount(6);
    EXPECT_TRUE(sheet.cellAt(0, 5).text().isEmpty());
    EXPECT_FALSE(sheet.verticalLine(0, 5).isLine());
    // The top edge of row 5 is also the bottom edge of the kept row 4, so it survives while row
    // 5's left line does not.
    EXPECT_TRUE(sheet.horizontalLine(5, 0).isLine());
}

TEST_F(PrintSheetTest, PrintSettingsKeepTheirBounds) {
    struct Case {
        int set;
        int stored;
        PrintMode mode;
    };
    // Each case uses a fresh printer and sheet, so no earlier scale carries over. Only 100 gives
    // normal mode, and 10 is raised to 25.
    for (const Case &c : {Case{100, 100, PrintMode::pmNormal}, Case{10, 25, PrintMode::pmCustom},
                          Case{150, 150, PrintMode::pmCustom}}) {
        ApplicationPrinter localPrinter;
        PrintSheet fresh(localPrinter);
        fresh.setPrintScale(c.set);
        EXPECT_EQ(fresh.printScale(), c.stored) << c.set;
        EXPECT_EQ(fresh.printMode(), c.mode) << c.set;
    }
    sheet.setPrintMargins(-3, 5, -1, 0);
    EXPECT_EQ(sheet.printMarginLeft(), 0);
    EXPECT_EQ(sheet.printMarginTop(), 5);
    EXPECT_EQ(sheet.printMarginRight(), 0);
}

TEST_F(PrintSheetTest, SizesFallBackToTheDefaultAndNeverReachZero) {
    sheet.setColDefWidth(60);
    // A width of 0 is stored as 1 rather than falling back; column 3, never set, takes the 60 just
    // made the default.
    sheet.setColWidth(2, 0);
    sheet.setRowHeight(-1, 15);
    EXPECT_EQ(sheet.colWidth(2), 1);
    EXPECT_EQ(sheet.colWidth(3), 60);
    EXPECT_EQ(sheet.rowHeight(-1), 15);
}

TEST_F(PrintSheetTest, CellsInheritTheBaseStyleOfTheirArea) {
    sheet.baseClientStyle().format.font.name = QStringLiteral("Tahoma");
    sheet.baseTitleStyle().format.horzAlign = HorzAlign::haRight;
    sheet.cellAt(0, 0).setFontSize(16);

    EXPECT_EQ(sheet.cellAt(0, 0).font().name, QStringLiteral("Tahoma"));
    EXPECT_EQ(sheet.cellAt(0, 0).font().size, 16);
    EXPECT_EQ(sheet.cellAt(-1, 0).horzAlign(), HorzAlign::haRight);
    EXPECT_EQ(sheet.cellAt(0, -1).format().color, clBtnFace);
}

TEST_F(PrintSheetTest, PaperSettingsActOnTheSharedPrinter) {
    // Both sheets wrap the same printer, so the paper size and orientation set through one are
    // read back through the other.
    PrintSheet other(printer);
    sheet.setPageSize(kPaperA4);
    sheet.setOrientation(Orientation::poLandscape);
    EXPECT_EQ(other.orientation(), Orientation::poLandscape);
    EXPECT_EQ(other.pageSize(), kPaperA4);
    EXPECT_GT(printer.metrics().pageDots.width(), printer.metrics().pageDots.height());
    other.setOrientation(Orientation::poPortrait);
    EXPECT_EQ(sheet.orientation(), Orientation::poPortrait);
}

}  // namespace
}  // namespace corvane::sheet
