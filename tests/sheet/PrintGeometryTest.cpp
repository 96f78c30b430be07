/*
 * Checks the print layout maths. paginate groups sizes into half-open runs that fit the available
 * space. PrintGeometry turns a sheet and printer metrics into dot sizes, margin areas, font pixels
 * and page spans. The fixture's 48-pixel header becomes 300 dots at 600 dpi against a 96 dpi
 * screen, and its 96-pixel cells become 600 dots.
 */
#include <gtest/gtest.h>

#include "sheet/ApplicationPrinter.h"
#include "sheet/PrintGeometry.h"
#include "sheet/PrintSheet.h"

namespace corvane::sheet {
namespace {

// Fixes the screen at 96 dpi, the base that every expected value here is scaled from.
PrinterMetrics metricsAt(int dpi, QSize pageDots) {
    PrinterMetrics metrics;
    metrics.dpiX = metrics.dpiY = dpi;
    metrics.pageDots = pageDots;
    metrics.screenDpiX = metrics.screenDpiY = 96;
    return metrics;
}

TEST(Paginate, StartsARunWhereTheSumWouldExceedTheSpace) {
    struct Case {
        std::vector<int> sizes;
        int available;
        std::vector<PageSpan> runs;
    };
    // With 100, 100, 100 and 250 free, the third item would make 300, so it opens a second run at
    // index 2.
    const Case cases[] = {
        {{100, 100, 100}, 250, {{0, 2}, {2, 3}}},
        {{100, 100}, 200, {{0, 2}}},             // exactly full still fits
        {{300, 50, 50}, 200, {{0, 1}, {1, 3}}},  // too wide alone still takes a page
        {{}, 200, {{0, 0}}},
        {{10, 10}, 0, {{0, 1}, {1, 2}}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(paginate(c.sizes, c.available), c.runs) << c.available;
    }
}

class PrintGeometryTest : public ::testing::Test {
protected:
    PrintGeometryTest() {
        sheet.setColCount(4);
        sheet.setRowCount(4);
        sheet.setColDefWidth(96);
        sheet.setRowDefHeight(96);
        sheet.setColWidth(-1, 48);
        sheet.setRowHeight(-1, 48);
    }

    ApplicationPrinter printer;
    PrintSheet sheet{printer};
};

TEST_F(PrintGeometryTest, PagesRunDownFirst) {
    // Header 300 dots, each column or row 600: two fit in 1500, so 2 x 2 pages.
    const PrintGeometry geometry(sheet, metricsAt(600, QSize(1500, 1500)));
    ASSERT_EQ(geometry.pageCount(), 4);
    struct Case {
        int page;
        PageSpan cols;
        PageSpan rows;
    };
    // Page 2 keeps the first columns and takes the next rows, so pages run down first. Page 9 lies
    // past the end and comes back as the last page.
    for (const Case &c : {Case{1, {0, 2}, {0, 2}}, Case{2, {0, 2}, {2, 4}}, Case{3, {2, 4}, {0, 2}},
                          Case{4, {2, 4}, {2, 4}}, Case{9, {2, 4}, {2, 4}}}) {
        EXPECT_EQ(geometry.page(c.page).cols, c.cols) << c.page;
        EXPECT_EQ(geometry.page(c.page).rows, c.rows) << c.page;
    }
}

TEST_F(PrintGeometryTest, ColumnsThatFitAcrossPrintDownTheRows) {
    // The 2700 dots beside the header hold all four 600-dot columns, so only the rows split.
    const PrintGeometry geometry(sheet, metricsAt(600, QSize(3000, 1500)));
    ASSERT_EQ(geometry.pageCount(), 2);
    EXPECT_EQ(geometry.page(2).cols, (PageSpan{0, 4}));
    EXPECT_EQ(geometry.page(2).rows, (PageSpan{2, 4}));
}

TEST_F(PrintGeometryTest, MarginUnitsGrowWithTheSquareOfTheResolution) {
    sheet.setPrintMargins(64, 32, 16, 0);
    const PrintGeometry at600(sheet, metricsAt(600, QSize(4800, 6400)));
    const PrintGeometry at300(sheet, metricsAt(300, QSize(2400, 3200)));

    // 64 pixels times (600 / 96) squared is 2500 dots; 32 gives 1250 and 16 gives 625.
    EXPECT_EQ(at600.area(), QRect(2500, 1250, 4800 - 2500 - 625, 6400 - 1250));
    // At 300 dpi, 32 gives 312.5, expected as 313, and 16 gives 156.25, expected as 156.
    EXPECT_EQ(at300.area(), QRect(625, 313, 2400 - 625 - 156, 3200 - 313));
}

TEST_F(PrintGeometryTest, SizesAndFontsFollowResolutionAndScale) {
    struct Case {
        int dpi;
        int scale;
        int colDots;
        int fontPixels;  // of 12 points
    };
    for (const Case &c :
         {Case{600, 100, 600, 100}, Case{300, 100, 300, 50}, Case{600, 50, 300, 50}}) {
        sheet.setPrintScale(c.scale);
        // Twelve points at 600 dpi is 12 * 600 / 72 = 100 pixels; halving either the resolution or
        // the scale halves it.
        const PrintGeometry geometry(sheet, metricsAt(c.dpi, QSize(4000, 4000)));
        EXPECT_EQ(geometry.colDots(0), c.colDots) << c.dpi << " " << c.scale;
        EXPECT_EQ(geometry.headerWidth(), c.colDots / 2) << c.dpi << " " << c.scale;
        EXPECT_EQ(geometry.fontPixels(12), c.fontPixels) << c.dpi << " " << c.scale;
    }
}

}  // namespace
}  // namespace corvane::sheet
