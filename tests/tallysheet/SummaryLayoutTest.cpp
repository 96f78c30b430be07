/*
 * Checks the summary sheet as filled by fillTotalScoreLayout, fillItemScoreLayout and
 * fillTallySheet. The sheet has a label column and then one column per judge, a results row split
 * into three label/value pairs, and a signature row split in two. The summary and detail sheets
 * share one printer. Tests therefore check that a summary fill leaves it in A4 landscape, that a
 * failing item fill does not switch it, and that a print following others of either kind matches
 * the same print on a fresh sheet.
 */
#include <gtest/gtest.h>

#include "desktop/tallysheet/TallySheetLayouts.h"
#include "desktop/tallysheet/TallySheetPrinting.h"
#include "sheet/PrintSheet.h"
#include "tests/tallysheet/TallySheetFixture.h"

namespace corvane::desktop::tallysheet::test {
namespace {

using sheet::FontStyle;
using sheet::HorzAlign;

class SummaryLayoutTest : public TallySheetTest {};

// Expected columns and splits. The rows fit cols = max(8, judges + 1), p = (c - 4) / 3 for the
// highest and lowest value spans, and q = (c - 1) / 2 for the scorer's signature span.
struct Shape {
    int judges;
    int cols;
    int p;
    int q;
};

TEST_F(SummaryLayoutTest, ColumnsAndSpansFollowTheNumberOfJudges) {
    for (const Shape &s :
         {Shape{3, 8, 1, 3}, Shape{7, 8, 1, 3}, Shape{10, 11, 2, 5}, Shape{12, 13, 3, 6}}) {
        SCOPED_TRACE(s.judges);
        fillTotalScoreLayout(summary, candidate(s.judges, 2), kToday);
        const int c = s.cols;
        const int p = s.p;
        ASSERT_EQ(summary.colCount(), c);
        EXPECT_EQ(summary.colWidth(0), 102);
        // Columns 1 onward share 805 by integer division, so 8 columns give 805 / 7 = 115.
        EXPECT_EQ(summary.colWidth(c - 1), 805 / (c - 1));
        EXPECT_EQ(span(summary, 0, 0), c);
        EXPECT_EQ(span(summary, 1, 2), c - 1);
        EXPECT_EQ(span(summary, 6, 1), c - 6);
        // Row 5 runs label, value, label, value, label, value. With 13 columns and p = 3 the
        // labels sit at 1, 5 and 9, and the values span 2-4, 6-8 and 10-12.
        EXPECT_EQ(span(summary, 2, 5), p);
        EXPECT_EQ(span(summary, p + 3, 5), p);
        EXPECT_EQ(span(summary, 2 * p + 4, 5), c - 2 * p - 4);
        EXPECT_EQ(span(summary, 1, 6), s.q);
        EXPECT_EQ(span(summary, s.q + 1, 6), c - 1 - s.q);

        EXPECT_EQ(text(summary, 1, 5), QStringLiteral("最高分"));
        EXPECT_EQ(text(summary, 2, 5), QStringLiteral("91.50"));  // as the page shows it
        EXPECT_EQ(text(summary, p + 2, 5), QStringLiteral("最低分"));
        EXPECT_EQ(text(summary, p + 3, 5), QStringLiteral("78.00"));
        // The final-score label breaks over two lines and keeps regular weight, while its value is
        // bold.
        EXPECT_EQ(text(summary, 2 * p + 3, 5), QStringLiteral("最后\r\n得分"));
        EXPECT_EQ(text(summary, 2 * p + 4, 5), QStringLiteral("85.25"));
        EXPECT_TRUE(summary.cellAt(2 * p + 4, 5).font().style.testFlag(FontStyle::Bold));
        EXPECT_FALSE(summary.cellAt(2 * p + 3, 5).font().style.testFlag(FontStyle::Bold));
        EXPECT_EQ(text(summary, s.q + 1, 6), QStringLiteral(" 监督员签名："));
        EXPECT_EQ(summary.cellAt(s.q + 1, 6).horzAlign(), HorzAlign::haLeft);

        // Columns past the last judge stay blank, so 3 judges on 8 columns leave columns 4 to 7
        // empty. Using col % 10 matches candidate(), so judge 10 shows 80.5.
        for (int col = 1; col < c; ++col) {
            const bool judge = col <= s.judges;
            EXPECT_EQ(text(summary, col, 3), judge ? QString::number(col) : QString()) << col;
            EXPECT_EQ(text(summary, col, 4),
                      judge ? QStringLiteral("8%1.5").arg(col % 10) : QString())
                << col;
            EXPECT_EQ(summary.cellAt(col, 4).font().size, 16) << col;
        }
        for (int col = 0; col < c; ++col) {
            for (int row = 2; row <= 6; ++row) {
                EXPECT_TRUE(ruled(summary, col, row)) << col << "," << row;
            }
        }
        EXPECT_FALSE(summary.verticalLine(3, 1).isLine());  // rows 0 and 1 stay unruled
    }
}

TEST_F(SummaryLayoutTest, HeaderLinesAndScoringRule) {
    fillTotalScoreLayout(summary, candidate(5, 0), kToday);
    // The title is page.title. Row 1 puts page.candidateNumber before full-width spaces and the
    // signature label.
    EXPECT_EQ(text(summary, 0, 0), QStringLiteral("市直遴选面试评分统分表（综合管理）"));
    EXPECT_EQ(text(summary, 0, 1), QStringLiteral("考生序号：7　　　　　　考生签名："));
    EXPECT_EQ(text(summary, 6, 1), QStringLiteral("2024年3月5日 "));
    EXPECT_EQ(summary.cellAt(6, 1).horzAlign(), HorzAlign::haRight);
    EXPECT_EQ(text(summary, 0, 2),
              QStringLiteral(
                  "计分规则\r\n\r\n　　去掉一个最高分和一个最低分后，其他所有考官给出的分数相加后"
                  "的算术平均值为考生的最后得分。　　"));
    EXPECT_EQ(text(summary, 1, 2), QStringLiteral("评委评分情况"));
    EXPECT_EQ(text(summary, 1, 6), QStringLiteral(" 计分员签名："));
    EXPECT_EQ(summary.cellAt(1, 6).horzAlign(), HorzAlign::haLeft);
    EXPECT_EQ(summary.cellAt(1, 6).format().indent, 5);
    EXPECT_EQ(summary.cellAt(0, 0).font().name, QStringLiteral("仿宋_GB2312"));
    EXPECT_EQ(summary.cellAt(0, 0).font().size, 20);
}

TEST_F(SummaryLayoutTest, UnscoredJudgesKeepTheirNumberButShowNoTotal) {
    TallySheetData data = candidate(4, 0);
    // Index 1 is judge 2. A zero total and a missing total both print blank, yet the judge number
    // stays in row 3.
    data.records.judgeTotals[1].total = 0.0;
    data.records.judgeTotals[2].total = std::nullopt;
    fillTotalScoreLayout(summary, data, kToday);
    EXPECT_EQ(text(summary, 2, 3), QStringLiteral("2"));
    EXPECT_EQ(text(summary, 2, 4), QString());
    EXPECT_EQ(text(summary, 3, 3), QStringLiteral("3"));
    EXPECT_EQ(text(summary, 3, 4), QString());
    // Judge 4 keeps the candidate() total 80 + 4 + 0.5.
    EXPECT_EQ(text(summary, 4, 4), QStringLiteral("84.5"));
}

TEST_F(SummaryLayoutTest, ItemLayoutPrintsTheChosenItemsTally) {
    struct Case {
        int position;
        QString highest;  // of the item row used
        QString judge2;
    };
    // Position 5 lies beyond the two tallied items: the last row there is prints.
    for (const Case &c : {Case{0, "22.5", "1.2"}, Case{1, "23.5", "2.2"}, Case{5, "23.5", "2.2"}}) {
        TallySheetData data = candidate(3, 2);
        data.page.itemPosition = c.position;
        ASSERT_TRUE(fillItemScoreLayout(summary, data, kToday).ok());
        EXPECT_EQ(text(summary, 0, 0), data.page.title + QStringLiteral("(综合分析)"));
        EXPECT_EQ(text(summary, 2, 4), c.judge2) << c.position;
        EXPECT_EQ(text(summary, 2, 5), c.highest) << c.position;
        EXPECT_EQ(text(summary, 1, 3), QStringLiteral("1"));
    }
}

TEST_F(SummaryLayoutTest, ItemLayoutWithoutTalliesPrintsEmptyValues) {
    // A full total fill comes first, so the blank checks show the item fill clears what it has no
    // tally for.
    fillTotalScoreLayout(summary, candidate(3, 2), kToday);
    TallySheetData data = candidate(3, 2);
    data.records.itemTallies.clear();
    ASSERT_TRUE(fillItemScoreLayout(summary, data, kToday).ok());
    // With 8 columns and p = 1, row 4 holds judge scores and the value cells of row 5 are columns
    // 2, 4 and 6.
    for (auto [col, row] : {std::pair{1, 4}, {2, 5}, {4, 5}, {6, 5}}) {
        EXPECT_EQ(text(summary, col, row), QString()) << col << "," << row;
    }
}

TEST_F(SummaryLayoutTest, ItemTallyWithoutAJudgesColumnStopsThePrint) {
    TallySheetData data = candidate(4, 1);
    // There are four judges but only three score slots, so judge 4 has no entry in the tally.
    data.records.itemTallies[0].judgeScores.resize(3);
    const Status filled = fillItemScoreLayout(summary, data, kToday);
    EXPECT_FALSE(filled.ok());
    // A successful summary fill switches to landscape. Portrait here shows the failed fill did
    // not.
    EXPECT_EQ(printer.orientation(), sheet::Orientation::poPortrait);
}

TEST_F(SummaryLayoutTest, SetsTheSharedPrinterToA4Landscape) {
    fillTotalScoreLayout(summary, candidate(3, 0), kToday);
    // The detail sheet reports landscape too, since both sheets are built on the one printer.
    EXPECT_EQ(printer.orientation(), sheet::Orientation::poLandscape);
    EXPECT_EQ(printer.pageSize(), sheet::kPaperA4);
    EXPECT_EQ(detail.orientation(),
              sheet::Orientation::poLandscape);  // until a print sets it again
}

// A print after others must look exactly like the same print on a fresh sheet.
TEST_F(SummaryLayoutTest, NoTraceOfEarlierCandidatesRemains) {
    struct Print {
        PrintLayoutKind kind;
        int judges;
    };
    struct Case {
        std::vector<Print> before;
        Print last;
    };
    // The cases shrink the judge count, put an item print between two total prints, and switch
    // from the total to the item layout with more judges.
    const Case cases[] = {
        {{{PrintLayoutKind::TotalScoreLayout, 10}}, {PrintLayoutKind::TotalScoreLayout, 3}},
        {{{PrintLayoutKind::TotalScoreLayout, 13}, {PrintLayoutKind::ItemScoreLayout, 10}},
         {PrintLayoutKind::TotalScoreLayout, 7}},
        {{{PrintLayoutKind::TotalScoreLayout, 4}}, {PrintLayoutKind::ItemScoreLayout, 11}},
    };
    for (const Case &c : cases) {
        sheet::ApplicationPrinter freshPrinter;
        TallySheets fresh(freshPrinter);
        // The reference print runs on its own printer and sheets, so no earlier fill can reach it.
        ASSERT_TRUE(fillTallySheet(fresh, c.last.kind, candidate(c.last.judges, 2), kToday).ok());
        for (const Print &p : c.before) {
            ASSERT_TRUE(fillTallySheet(sheets, p.kind, candidate(p.judges, 2), kToday).ok());
        }
        ASSERT_TRUE(fillTallySheet(sheets, c.last.kind, candidate(c.last.judges, 2), kToday).ok());
        EXPECT_EQ(describe(summary), describe(fresh.summarySheet())) << c.last.judges;
    }
}

}  // namespace
}  // namespace corvane::desktop::tallysheet::test
