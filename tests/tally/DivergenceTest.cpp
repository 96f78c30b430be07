/*
 * Tests the divergence review. DivergentJudges flags a judge whose total lies beyond the limit
 * from the mean of the other scored judges. DroppedByTrim names the judges a trimmed average
 * leaves out, and JudgeReport sums both per judge over several candidates. The limit is stored per
 * interview in corvane_review_setting. The pure functions run on literal tables; the setting tests
 * use a TestDatabase holding the one interview row inserted in SetUp.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "store/Database.h"
#include "tally/Divergence.h"
#include "tests/support/TestDatabase.h"

namespace corvane::tally {
namespace {

// Keeps only the judge numbers, in the order DivergentJudges reports them, so each case compares
// with a plain list.
std::vector<int> judgesOf(const std::vector<JudgeDistance> &found) {
    std::vector<int> judges;
    for (const JudgeDistance &d : found)
        judges.push_back(d.judge);
    return judges;
}

// The rule at its boundary: a distance equal to the limit is allowed, one hundredth more is not.
TEST(DivergentJudges, FlagsOnlyDistancesBeyondTheLimit) {
    // In "equal to the limit", judge 3 is 90 - 80 = 10 from the others, which is not beyond 10,
    // and judges 1 and 2 are each 80 - 85 = 5 away. Totals of zero or below are unscored, and a
    // limit of 0 turns the review off.
    struct Case {
        const char *what;
        std::vector<JudgeTotalEntry> totals;
        double limit;
        std::vector<int> expected;
    } const cases[] = {
        {"equal to the limit", {{1, 80}, {2, 80}, {3, 90}}, 10, {}},
        {"one hundredth over", {{1, 80}, {2, 80}, {3, 90.01}}, 10, {3}},
        {"below, judge under the others", {{1, 90}, {2, 90}, {3, 79.99}}, 10, {3}},
        // others' mean 80.333…: 90.33 is 9.9967 away, inside 10; 90.34 is 10.0067, beyond.
        {"mean with no exact hundredth", {{1, 80}, {2, 80}, {3, 81}, {4, 90.33}}, 10, {}},
        {"mean with no exact hundredth, over", {{1, 80}, {2, 80}, {3, 81}, {4, 90.34}}, 10, {4}},
        {"two judges flag each other", {{1, 70}, {2, 85}}, 10, {1, 2}},
        {"unscored judges take no part", {{1, 80}, {2, 0}, {3, -5}, {4, 85}}, 10, {}},
        {"a lone judge", {{1, 99}, {2, 0}}, 1, {}},
        {"review off", {{1, 10}, {2, 90}, {3, 90}}, 0, {}},
        {"decimal limit at its edge", {{1, 80.5}, {2, 80.5}, {3, 83}}, 2.5, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(judgesOf(DivergentJudges(c.totals, c.limit)), c.expected) << c.what;
}

TEST(DivergentJudges, ReportsTheOthersMeanAndDistance) {
    // For judge 3 the others' mean is (80 + 82) / 2 = 81, and 95 - 81 = 14 > 10. Judge 1 is 8.5
    // from 88.5 and judge 2 is 5.5 from 87.5, so only judge 3 is flagged.
    const auto found = DivergentJudges({{1, 80}, {2, 82}, {3, 95}}, 10);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_DOUBLE_EQ(found[0].othersMean, 81.0);
    EXPECT_DOUBLE_EQ(found[0].distance, 14.0);
    EXPECT_EQ(DivergenceText(found), "评委3（总分 95.00，其他评委平均 81.00，相差 14.00）");
}

TEST(DroppedByTrim, NamesTheJudgesWhoseTotalsTheAverageDrops) {
    // highest and lowest are judge numbers, or 0 when nothing is dropped. With three equal totals
    // the highest is judge 1 and the lowest is judge 2, so no judge is named twice.
    struct Case {
        std::vector<JudgeTotalEntry> totals;
        int highest, lowest;
    } const cases[] = {
        {{{1, 80}, {2, 90}, {3, 70}}, 2, 3},
        {{{1, 90}, {2, 90}, {3, 80}, {4, 80}}, 1, 3},  // first of equals
        {{{1, 85}, {2, 85}, {3, 85}}, 1, 2},
        {{{1, 80}, {2, 90}}, 0, 0},          // two judges: nothing dropped
        {{{1, 80}, {2, 0}, {3, 90}}, 0, 0},  // only two scored
    };
    for (const Case &c : cases) {
        const DroppedJudges d = DroppedByTrim(c.totals);
        EXPECT_EQ(d.highest, c.highest);
        EXPECT_EQ(d.lowest, c.lowest);
    }
}

TEST(JudgeReport, SumsEachJudgeOverTheCandidates) {
    const std::vector<std::vector<JudgeTotalEntry>> candidates = {
        {{1, 80}, {2, 90}, {3, 70}},
        {{1, 60}, {2, 90}, {3, 0}},
        {{1, 0}, {2, 0}, {3, 0}},
    };
    // Judge 1 scored 80 and 60: mean 70, population deviation 10. On candidate 2, judge 3's 0 is
    // unscored, so the others' mean is 90 and 30 > 15 counts once as divergent. The trim on
    // candidate 1 drops judge 2's 90 and judge 3's 70. Candidate 2 has only two scored judges, so
    // nothing is dropped there.
    const auto report = JudgeReport(candidates, 15);
    ASSERT_EQ(report.size(), 3u);
    EXPECT_EQ(report[0].judge, 1);
    EXPECT_EQ(report[0].scored, 2);
    EXPECT_DOUBLE_EQ(report[0].mean, 70);
    EXPECT_DOUBLE_EQ(report[0].stdDev, 10);
    // First candidate: |80 - 80| = 0; second: |60 - 90| = 30.
    EXPECT_DOUBLE_EQ(report[0].meanDistance, 15);
    EXPECT_EQ(report[0].divergent, 1);
    EXPECT_EQ(report[1].droppedHighest, 1);
    EXPECT_EQ(report[2].droppedLowest, 1);
    EXPECT_EQ(report[2].scored, 1);
    EXPECT_DOUBLE_EQ(report[2].stdDev, 0);
}

class DivergenceSettingTest : public ::testing::Test {
protected:
    test::TestDatabase db;
    const std::string code = "20261213090000";
    void SetUp() override {
        db.exec(
            "INSERT INTO 面试名称 (面试代号, 面试名称, 占分比, 笔试比, 允许网页, 成绩类型) "
            "VALUES (?, '面试', 100, 0, '否', '平均分')",
            {code});
    }
};

TEST_F(DivergenceSettingTest, IsOffUntilSetAndGoesWithTheInterview) {
    // With no stored row the limit reads as 0 (off), and writing 0 reads back 0 as well. Values
    // such as 101 and NaN are refused.
    EXPECT_EQ(ReadDivergenceLimit(db.conn(), code).value(), 0.0);
    ASSERT_TRUE(WriteDivergenceLimit(db.conn(), code, 7.5).ok());
    EXPECT_EQ(ReadDivergenceLimit(db.conn(), code).value(), 7.5);
    ASSERT_TRUE(WriteDivergenceLimit(db.conn(), code, 0).ok());
    EXPECT_EQ(ReadDivergenceLimit(db.conn(), code).value(), 0.0);
    for (double wrong : {101.0, std::nan("")})
        EXPECT_FALSE(WriteDivergenceLimit(db.conn(), code, wrong).ok());

    ASSERT_TRUE(WriteDivergenceLimit(db.conn(), code, 5).ok());
    // Deleting the interview must also take its setting row away, leaving no orphan.
    db.exec("DELETE FROM 面试名称 WHERE 面试代号 = ?", {code});
    EXPECT_EQ(db.text("SELECT count(*) FROM corvane_review_setting"), "0");
}

// A file made before the setting existed gains it when opened, and keeps its interviews.
TEST_F(DivergenceSettingTest, OlderFileGainsTheSettingWhenOpened) {
    if (test::OnServer()) {
        // A server database made before the setting: the table and what deletes its rows.
        db.exec("DROP TABLE corvane_review_setting");
        db.exec("DELETE FROM corvane_security WHERE name = 'additions'");
    } else {
        db.exec("DROP TRIGGER corvane_review_setting_删除");
        db.exec("DROP TABLE corvane_review_setting");
    }
    // The failing read shows the table is gone. After AddOwnTables, writing and reading work
    // again, and the count of 1 shows the interview row survived.
    EXPECT_FALSE(ReadDivergenceLimit(db.conn(), code).ok());
    ASSERT_TRUE(store::AddOwnTables(db.conn()).ok());
    ASSERT_TRUE(WriteDivergenceLimit(db.conn(), code, 3).ok());
    EXPECT_EQ(ReadDivergenceLimit(db.conn(), code).value(), 3.0);
    EXPECT_EQ(db.text("SELECT count(*) FROM 面试名称"), "1");
}

}  // namespace
}  // namespace corvane::tally
