// The tally's arithmetic on plain values, without a database.
#include <gtest/gtest.h>

#include <limits>

#include "store/Value.h"
#include "tally/TallyMath.h"

namespace corvane::tally {
namespace {

using Ranks = std::vector<std::optional<std::int64_t>>;
// The largest finite float; multiplying it by ten or by a weight gives infinity, which is the
// overflow the tests expect refused.
constexpr float kHuge = std::numeric_limits<float>::max();

// Equal values share a rank and the next rank skips the shared places, so 90, 85.5, 90, 70 gives
// 1, 3, 1, 4. Values of zero or below get no rank and take no place, so 60 after two 75s is third.
TEST(TallyMath, CompetitionRanksShareTiesSkipAheadAndLeaveNonPositiveUnranked) {
    struct Case {
        std::vector<double> values;
        Ranks expected;
    } const cases[] = {
        {{}, {}},
        {{70, 90, 80}, {3, 1, 2}},
        {{90, 85.5, 90, 70}, {1, 3, 1, 4}},
        {{80, 80, 80}, {1, 1, 1}},
        {{0, 75, -5, 75, 60}, {std::nullopt, 1, std::nullopt, 1, 3}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(competitionRanks(c.values), c.expected) << ::testing::PrintToString(c.values);
    }
}

TEST(TallyMath, StoredScoresRoundHalvesAwayFromZeroAndRefuseOverflow) {
    // 85.125 is 85 + 1/8 and exact in binary, so rounding sees a true half and goes up to 85.13.
    // -0.001 rounds to a zero printed without a minus sign.
    auto s = storedScore(85.125f);  // exactly representable: a true half
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->text, "85.13");
    EXPECT_FLOAT_EQ(s->value, 85.13f);
    EXPECT_EQ(storedScore(-0.001f)->text, "0.00");
    auto inf = storedScore(kHuge * 10.0f);
    ASSERT_FALSE(inf.ok());
    EXPECT_EQ(inf.error(), store::kNotFiniteReason);
}

// A judge's row typed on the sheet: the weighted items (times the scale) decide the total.
TEST(TallyMath, SheetRowsWeightItemsAndCountTheTypedTotalOnlyWithoutThem) {
    // In "ten-point items", 8 × 10 × 40% + 9 × 10 × 60% = 32 + 54 = 86 replaces the typed 99 as
    // the total, while the item texts keep the typed values. "hundred-point items" gives 85 × 40%
    // + 90 × 60% = 88. All-zero items fall back to the typed total, and unreadable cells count 0
    // and are rewritten as "0".
    struct Case {
        const char *what;
        std::vector<std::string> cells;  // judge, typed total, items...
        std::vector<float> percents;
        int factor;
        std::string total;
        std::vector<std::string> itemTexts;
        std::string typedTotalAfter;
    } const cases[] = {
        {"ten-point items", {"1", "99", "8", "9"}, {40, 60}, 10, "86.00", {"8.00", "9.00"}, "99"},
        {"hundred-point items",
         {"1", "", "85", "90"},
         {40, 60},
         1,
         "88.00",
         {"85.00", "90.00"},
         ""},
        {"no items", {"1", "77.5"}, {}, 1, "77.50", {}, "77.5"},
        {"items all zero", {"1", "66", "0", "0"}, {50, 50}, 10, "66.00", {"0.00", "0.00"}, "66"},
        {"unreadable cells", {"1", "abc", "x", ""}, {50, 50}, 10, "0.00", {"0.00", "0.00"}, "0"},
        {"missing cells", {"1"}, {50, 50}, 10, "0.00", {"0.00", "0.00"}, "0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> cells = c.cells;
        auto row = sheetRow(cells, c.percents, c.factor);
        ASSERT_TRUE(row.ok()) << row.error();
        EXPECT_EQ(row->total.text, c.total);
        EXPECT_EQ(row->itemTexts, c.itemTexts);
        EXPECT_EQ(cells[1], c.typedTotalAfter);
        // The row is padded to judge, typed total and one cell per item, but never shortened.
        EXPECT_EQ(cells.size(), std::max<std::size_t>(c.cells.size(), c.percents.size() + 2));
    }
    // 3e38 is a finite float, but 3e38 × 10 × 100% is not, so the row is refused.
    std::vector<std::string> overflowing{"1", "0", "3e38", "3e38"};
    EXPECT_FALSE(sheetRow(overflowing, {100, 100}, 10).ok());
}

// The stored rows by judge: the last row of a judge counts and numbers that are no judge are left
// out, also from the choice of scale.
TEST(TallyMath, JudgeSheetKeepsTheLastRowOfEachJudgeAndIgnoresOthers) {
    // Only the first field (the judge number) and the item scores matter here. Judge 1 has two
    // rows.
    const std::vector<StoredJudgeRow> rows{{1, 0, false, {7, 8}},
                                           {1, 0, false, {9, 6}},
                                           {3, 0, false, {5, 5}},
                                           {4, 0, false, {95, 90}},
                                           {0, 0, false, {50, 50}}};
    // With judges 1 to 3, judge 4's 95 and judge 0's row are ignored, every item is at most ten,
    // and the scale is 10. With 4 judges the 95 counts and the scale drops to 1; with no items it
    // is 1. Index 0 is unused, judge 1's later row (9, 6) wins, and judge 2, who has no row, gets
    // zeros.
    const JudgeSheet sheet = judgeSheet(rows, 3, 2);
    EXPECT_EQ(sheet.factor, 10);
    EXPECT_EQ(sheet.hasRow, (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(sheet.items[1], (std::vector<float>{9, 6}));
    EXPECT_EQ(sheet.items[2], (std::vector<float>{0, 0}));
    EXPECT_EQ(judgeSheet(rows, 4, 2).factor, 1);
    EXPECT_EQ(judgeSheet(rows, 3, 0).factor, 1);
}

TEST(TallyMath, JudgeTotalsCountOnlyPositiveTotals) {
    // 0 and -3 are unscored: count 3, sum 80.5 + 91.25 + 77 = 248.75.
    const JudgeTotals t = judgeTotals({80.5, 0, 91.25, -3, 77});
    EXPECT_EQ(t.count, 3);
    EXPECT_FLOAT_EQ(t.sum, 248.75f);
    EXPECT_FLOAT_EQ(t.high, 91.25f);
    EXPECT_FLOAT_EQ(t.low, 77.0f);
    EXPECT_EQ(judgeTotals({0, -1}).count, 0);
}

// One item: judges' weighted scores as stored, the unscored as nothing, and the trimmed average
// of the stored (rounded) values.
TEST(TallyMath, ItemTallyAveragesTheRoundedWeightedScores) {
    // Weight 30 at scale 10: 8.5 × 10 × 30% = 25.50, 9.0 → 27.00, 7.3 → 21.90, 6.0 → 18.00. Judge
    // 2's 0 is stored as nothing. The trim drops 27.00 and 18.00.
    auto item = tallyItem(30, 10, {8.5f, 0.0f, 9.0f, 7.3f, 6.0f});
    ASSERT_TRUE(item.ok());
    const std::vector<std::optional<std::string>> judges{"25.50", std::nullopt, "27.00", "21.90",
                                                         "18.00"};
    EXPECT_EQ(item->judgeTexts, judges);
    EXPECT_EQ(item->highText, "27.00");
    EXPECT_EQ(item->lowText, "18.00");
    EXPECT_EQ(item->finalText, "23.70");  // (25.50 + 21.90) / 2
    EXPECT_FLOAT_EQ(item->score, 23.7f);

    auto nobody = tallyItem(30, 10, {0.0f, -2.0f});
    ASSERT_TRUE(nobody.ok());
    EXPECT_FALSE(nobody->finalText || nobody->highText || nobody->lowText);
    EXPECT_EQ(nobody->score, 0.0f);
    // A weight of kHuge times a score of kHuge overflows, so the item is refused.
    EXPECT_FALSE(tallyItem(kHuge, 10, {kHuge}).ok());
}

TEST(TallyMath, CandidateResultCombinesInterviewAndWrittenScoresByShare) {
    // "three judges": the trim gives (255 - 90 - 80) / 1 = 85, then 85 × 60% + 70 × 40% = 79. The
    // structure sum gives 84.5 × 60% + 28 = 78.7. "two judges": 161 / 2 = 80.5 and 48.3 + 20 =
    // 68.3, with no structure total because the sum is 0. With nobody scored there is no total,
    // even with a written score.
    struct Case {
        const char *what;
        JudgeTotals totals;
        float structureSum;
        double written;
        std::string finalText;
        std::optional<std::string> total, structureTotal;
    } const cases[] = {
        {"three judges", {3, 255, 90, 80}, 84.5f, 70, "85.00", "79.00", "78.70"},
        {"two judges", {2, 161, 81, 80}, 0, 50, "80.50", "68.30", std::nullopt},
        {"nobody scored", {0, 0, 0, 0}, 0, 88, "0.00", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto r = candidateResult(c.totals, c.structureSum, {60, 40}, c.written);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->finalScore.text, c.finalText);
        EXPECT_EQ(r->total, c.total);
        EXPECT_EQ(r->structureTotal, c.structureTotal);
    }
    auto overflow =
        candidateResult({2, std::numeric_limits<float>::infinity(), 1, 1}, 0, {60, 40}, 0);
    EXPECT_FALSE(overflow.ok());
}

TEST(TallyMath, SizesBeyondTheTablesAreRefused) {
    // A thousand items, or a thousand judges when there are items, exceed what the tables hold.
    EXPECT_TRUE(checkSizes(0, 1000).ok());  // without items the judge columns are not used
    EXPECT_FALSE(checkSizes(1000, 5).ok());
    EXPECT_FALSE(checkSizes(2, 1000).ok());
}

}  // namespace
}  // namespace corvane::tally
