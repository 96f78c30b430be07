/*
 * Checks fillAllItemsLayout, which writes one candidate's judge grid, results block and signature
 * row onto the fixture's detail sheet. Each test fills the sheet from candidate() data and reads
 * back cell text, spans, fonts, alignment and ruling. The same sheet is filled again and again.
 * Some tests therefore compare it with a freshly filled sheet, to show that earlier sizes, spans
 * and values do not carry over.
 */
#include <gtest/gtest.h>

#include "desktop/tallysheet/TallySheetLayouts.h"
#include "sheet/PrintSheet.h"
#include "tests/tallysheet/TallySheetFixture.h"

namespace corvane::desktop::tallysheet::test {
namespace {

using sheet::FontStyle;
using sheet::HorzAlign;

class AllItemsLayoutTest : public TallySheetTest {};

// One expected grid. The rows below fit cols = max(8, items + 2) and rows = max(15, judges + 8),
// so 10 judges give 18 rows while 3 judges get the minimum of 15.
struct Shape {
    int judges;
    int items;
    int cols;
    int rows;
    HorzAlign dateAlign;  // the template aligns the date only where it lies in columns 5 to 7
};

TEST_F(AllItemsLayoutTest, GridAndSpansFollowItemsAndJudges) {
    const Shape shapes[] = {
        {7, 6, 8, 15, HorzAlign::haRight},
        {3, 2, 8, 15, HorzAlign::haRight},
        {7, 9, 11, 15, HorzAlign::haCenter},
        {10, 3, 8, 18, HorzAlign::haRight},
    };
    for (const Shape &s : shapes) {
        SCOPED_TRACE(testing::Message() << s.judges << " judges, " << s.items << " items");
        const TallySheetData data = candidate(s.judges, s.items);
        fillAllItemsLayout(detail, data, kToday);
        const int c = s.cols;
        const int r = s.rows;
        // This is the split point of the signature row: with 11 columns the scorer takes 5 and the
        // supervisor 6.
        const int h = c / 2;
        ASSERT_EQ(detail.colCount(), c);
        ASSERT_EQ(detail.rowCount(), r);
        EXPECT_EQ(detail.colWidth(0), 73);
        EXPECT_EQ(detail.colWidth(1), 71);
        // Integer division: the columns after the first two share 490, so 8 columns give 490 / 6 =
        // 81.
        EXPECT_EQ(detail.colWidth(c - 1), 490 / (c - 2));
        EXPECT_EQ(detail.rowHeight(2), 78);
        // Likewise 737 is shared over r - 4 rows, so 15 rows give 737 / 11 = 67.
        EXPECT_EQ(detail.rowHeight(r - 2), 737 / (r - 4));
        EXPECT_EQ(detail.rowHeight(r - 1), 66);

        EXPECT_EQ(span(detail, 0, 0), c);
        EXPECT_EQ(span(detail, 0, 1), c - 4);
        EXPECT_EQ(span(detail, c - 4, 1), 1);
        EXPECT_EQ(span(detail, c - 3, 1), 3);
        EXPECT_EQ(text(detail, c - 3, 1), QStringLiteral("2024年3月5日 "));
        EXPECT_EQ(detail.cellAt(c - 3, 1).horzAlign(), s.dateAlign);
        EXPECT_EQ(span(detail, 1, r - 2), c - 1);
        EXPECT_EQ(span(detail, 0, r - 1), h);
        EXPECT_EQ(span(detail, h, r - 1), c - h);

        EXPECT_EQ(text(detail, 1, 2), QStringLiteral("折算总分"));
        EXPECT_EQ(text(detail, s.items + 1, 2), data.page.grid[0].last());
        EXPECT_EQ(text(detail, 1, 3), data.page.grid[1][1]);
        // Judge j sits on row j + 2 and the results start at r - 5, so 3 judges in a 15-row grid
        // leave rows 6 to 9 blank.
        EXPECT_EQ(text(detail, s.items + 1, s.judges + 2), data.page.grid[s.judges].last());
        EXPECT_EQ(text(detail, 0, 3), QStringLiteral("考官1"));
        EXPECT_EQ(text(detail, 0, s.judges + 2), QStringLiteral("考官%1").arg(s.judges));
        EXPECT_EQ(text(detail, 0, r - 5), QStringLiteral("最高分"));
        // Results are printed from records.result as plain numbers, so this shows 91.5 while
        // page.highest holds 91.50.
        EXPECT_EQ(text(detail, 1, r - 5), QStringLiteral("91.5"));
        EXPECT_EQ(text(detail, 0, r - 4), QStringLiteral("最低分"));
        EXPECT_EQ(text(detail, 1, r - 4), QStringLiteral("78"));
        EXPECT_EQ(text(detail, 0, r - 3), QStringLiteral("最后得分"));
        EXPECT_EQ(text(detail, 1, r - 3), QStringLiteral("85.25"));
        EXPECT_EQ(text(detail, 0, r - 2), QStringLiteral("面试成绩"));
        EXPECT_EQ(text(detail, 1, r - 2),
                  QStringLiteral("按面试结构要素算得分：84.5；按评委折算总分算得分：85.25"));
        // The last item column shows that item's tally. For 6 items the highest row reads 21.5 + 6
        // = 27.5 and the final row reads 20 + 6 = 26.
        EXPECT_EQ(text(detail, s.items + 1, r - 5), QString::number(21.5 + s.items));
        EXPECT_EQ(text(detail, s.items + 1, r - 3), QString::number(20 + s.items));
        EXPECT_EQ(text(detail, 0, r - 1), QStringLiteral(" 计分员签名："));
        EXPECT_EQ(text(detail, h, r - 1), QStringLiteral(" 监督员签名："));

        for (int col = 0; col < c; ++col) {
            EXPECT_TRUE(detail.cellAt(col, 2).font().style.testFlag(FontStyle::Bold)) << col;
            EXPECT_EQ(detail.cellAt(col, 1).font().size, 12) << col;
            EXPECT_EQ(detail.cellAt(col, r - 3).horzAlign(), HorzAlign::haCenter) << col;
            // Every cell from row 2 down is boxed, blank padding rows included.
            for (int row = 2; row < r; ++row) {
                EXPECT_TRUE(ruled(detail, col, row)) << col << "," << row;
            }
        }
        EXPECT_TRUE(detail.cellAt(1, r - 2).font().style.testFlag(FontStyle::Bold));
        EXPECT_FALSE(detail.horizontalLine(1, 0).isLine());
    }
}

TEST_F(AllItemsLayoutTest, UnnamedJudgesAndMissingTalliesPrintAsBlanksOrNumbers) {
    TallySheetData data = candidate(4, 2);
    data.records.judges[2].name.clear();
    data.records.result.reset();
    data.records.itemTallies.clear();
    // Filling a fully tallied candidate first means the blanks below show that old values get
    // cleared, not merely left unwritten.
    fillAllItemsLayout(detail, candidate(4, 2), kToday);  // a tallied candidate before
    fillAllItemsLayout(detail, data, kToday);

    // Judge 3 has no name, so row 3 + 2 shows 评委 followed by the number.
    EXPECT_EQ(text(detail, 0, 5), QStringLiteral("评委3"));
    // Rows 10 to 13 are rows r - 5 to r - 2 of the 15-row grid. They stay empty without a result
    // or item tallies.
    for (int row = 10; row <= 13; ++row) {
        EXPECT_EQ(text(detail, 1, row), QString()) << row;
        EXPECT_EQ(text(detail, 2, row), QString()) << row;
    }
}

TEST_F(AllItemsLayoutTest, NoTraceOfEarlierCandidatesRemains) {
    struct Case {
        int beforeJudges;
        int beforeItems;
        int judges;
        int items;
    };
    // Each case shrinks the grid: 7/9 to 7/6 drops three columns, 10/3 to 7/3 drops three rows,
    // and 12/10 to 3/1 drops both.
    for (const Case &c : {Case{7, 9, 7, 6}, Case{10, 3, 7, 3}, Case{12, 10, 3, 1}}) {
        sheet::ApplicationPrinter freshPrinter;
        TallySheets fresh(freshPrinter);
        fillAllItemsLayout(fresh.detailSheet(), candidate(c.judges, c.items), kToday);
        fillAllItemsLayout(detail, candidate(c.beforeJudges, c.beforeItems), kToday);
        fillAllItemsLayout(detail, candidate(c.judges, c.items), kToday);
        EXPECT_EQ(describe(detail), describe(fresh.detailSheet()))
            << c.beforeJudges << "/" << c.beforeItems << " then " << c.judges << "/" << c.items;
    }
}

TEST_F(AllItemsLayoutTest, SetsTheSharedPrinterToA4Portrait) {
    // The test starts in landscape so that portrait afterwards can only come from the fill.
    printer.setOrientation(sheet::Orientation::poLandscape);
    fillAllItemsLayout(detail, candidate(3, 2), kToday);
    EXPECT_EQ(printer.orientation(), sheet::Orientation::poPortrait);
    EXPECT_EQ(printer.pageSize(), sheet::kPaperA4);
}

}  // namespace
}  // namespace corvane::desktop::tallysheet::test
