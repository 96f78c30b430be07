/*
 * Tests the tally end to end on a TestDatabase: TrimmedAverage and ScaleFactor on plain values,
 * then SaveSheetTally and TallyStoredScores on an interview built by the TallyTest fixture. setUp
 * inserts the interview, its weighted items and its judges. addCandidate then inserts a candidate
 * with a result row and one empty scoring row per judge. save turns plain cells into a numbered
 * sheet and runs the desktop save. Results are read back as text from the result, judge, item and
 * display tables.
 */
#include <gtest/gtest.h>

#include "store/Schema.h"
#include "tally/Tally.h"
#include "tests/support/TestDatabase.h"

namespace corvane::tally {
namespace {

constexpr const char *kCode = "20261213090000";

// Two values are averaged plainly, one value is itself, and none gives 0. Four values give (340 -
// 90 - 80) / 2 = 85.
TEST(TrimmedAverage, DropsOneHighestAndOneLowest) {
    struct Case {
        std::vector<float> values;
        float expected;
    } const cases[] = {{{80, 90, 70}, 80.0f},
                       {{80, 90}, 85.0f},
                       {{77}, 77.0f},
                       {{90, 90, 80, 80}, 85.0f},
                       {{}, 0.0f}};
    for (const auto &c : cases) {
        // Tracks the sum, the highest and the lowest the way the tally hands them over; high and
        // low start at the first value.
        float sum = 0, high = 0, low = 0;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            sum += c.values[i];
            high = i == 0 ? c.values[i] : std::max(high, c.values[i]);
            low = i == 0 ? c.values[i] : std::min(low, c.values[i]);
        }
        EXPECT_FLOAT_EQ(TrimmedAverage(static_cast<int>(c.values.size()), sum, high, low),
                        c.expected);
    }
}

// Rows are judge, typed total, then items. The scale is 10 unless some readable item exceeds ten,
// so 10 keeps it and 85 switches to 1. Cells that fail to parse or overflow a float are skipped.
TEST(ScaleFactor, TenPointUnlessAnItemScoreExceedsTen) {
    const auto sheet = [](std::vector<std::vector<std::string>> rows) {
        return ScoreSheet{std::move(rows)};
    };
    EXPECT_EQ(ScaleFactor(sheet({{"1", "80", "8", "9"}}), 0), 1);  // no items
    EXPECT_EQ(ScaleFactor(sheet({{"1", "0", "8", "9"}, {"2", "0", "10", "10"}}), 2), 10);
    EXPECT_EQ(ScaleFactor(sheet({{"1", "0", "8", "9"}, {"2", "0", "85", "90"}}), 2), 1);
    EXPECT_EQ(ScaleFactor(sheet({{"1", "99", "abc", "9"}}), 2), 10);  // unreadable cells skipped
    EXPECT_EQ(ScaleFactor(sheet({{"1", "0", "1e39", "9"}}), 2), 10);  // beyond single precision
}

// An interview with judges, candidates in subjects and optional items, scored through the
// desktop save.
class TallyTest : public ::testing::Test {
protected:
    // Judges get keys J1, J2, … and judge numbers 1 to judges, which addCandidate and save rely
    // on. Item k's weight is its percent.
    void setUp(int judges, std::vector<double> items, int interviewPct = 60, int writtenPct = 40) {
        m_items = std::move(items);
        m_pct = {interviewPct, writtenPct};
        db.exec("INSERT INTO 面试名称 VALUES (?, '测试面试', ?, ?, '是', '平均分')",
                {kCode, interviewPct, writtenPct});
        for (std::size_t k = 0; k < m_items.size(); ++k) {
            db.exec("INSERT INTO 结构字段 VALUES (?, ?, ?, ?)",
                    {kCode, static_cast<int>(k) + 1, "项目" + std::to_string(k + 1), m_items[k]});
        }
        for (int j = 1; j <= judges; ++j) {
            db.exec("INSERT INTO 评委考生 VALUES (?, ?, '评委', '', ?, '', 12345678)",
                    {"J" + std::to_string(j), kCode, j});
        }
        m_judges = judges;
    }
    // Needs setUp first: it writes one empty scoring row for each of judges 1 to m_judges, and the
    // save fills those rows.
    void addCandidate(const std::string &key, const std::string &subject, int number) {
        db.exec("INSERT INTO 评委考生 VALUES (?, ?, '考生', ?, ?, '', 0)",
                {key, kCode, subject, number});
        db.exec("INSERT INTO 考生得分 (面试代号, 考生序号, 笔试得分) VALUES (?, ?, 0)",
                {kCode, key});
        for (int j = 1; j <= m_judges; ++j) {
            db.exec("INSERT INTO 考官打分 (面试代号, 考生序号, 评委序号) VALUES (?, ?, ?)",
                    {kCode, key, j});
        }
    }
    // Rows: typed total, then the item cells.
    Status save(const std::string &key, std::vector<std::vector<std::string>> cells,
                const std::string &written = "0", ScoreSheet *out = nullptr) {
        // Each row starts with judge number r + 1, so the order of the rows decides which judge
        // they belong to.
        ScoreSheet sheet;
        for (std::size_t r = 0; r < cells.size(); ++r) {
            std::vector<std::string> row{std::to_string(r + 1)};
            row.insert(row.end(), cells[r].begin(), cells[r].end());
            sheet.rows.push_back(row);
        }
        // The subject is read from the candidate's own row and passed to the save, which ranks
        // within it.
        const std::string subject =
            db.text("SELECT 考试科目 FROM 评委考生 WHERE 自动编号 = ?", {key});
        SheetTallyInput in{kCode, "测试面试", m_pct.first, m_pct.second, m_items,
                           key,   subject,    1,           written};
        // The save can rewrite cells of the sheet (unreadable ones become "0"), hence the copy
        // handed back through out.
        Status st = SaveSheetTally(db.conn(), in, sheet);
        if (out) {
            *out = sheet;
        }
        return st;
    }
    std::string result(const std::string &key, const std::string &column) {
        return db.text("SELECT " + column + " FROM 考生得分 WHERE 考生序号 = ?", {key});
    }
    // Each judge's stored total, in judge order.
    std::vector<std::string> judgeTotals(const std::string &key) {
        auto rs = db.conn().query(
            "SELECT 面试总分 FROM 考官打分 WHERE 考生序号 = ? ORDER BY 评委序号", {key});
        std::vector<std::string> out;
        for (rs->first(); !rs->eof(); rs->next()) {
            out.push_back(rs->field(0).toText());
        }
        return out;
    }

    test::TestDatabase db;
    std::vector<double> m_items;
    std::pair<int, int> m_pct;
    int m_judges = 0;
};

TEST_F(TallyTest, FinalScoreTrimsWholeJudgeTotals) {
    // Three or more counted totals drop the highest and the lowest; two are averaged plainly. For
    // example, 85 and 85.25 give 85.125, stored as 85.13.
    struct Case {
        std::vector<std::string> totals;
        const char *final, *high, *low;
    } const cases[] = {
        {{"80", "90", "70"}, "80", "90", "70"},
        {{"80", "90", "0"}, "85", "90", "80"},  // zero is not counted
        {{"80", "", "abc"}, "80", "80", "80"},  // neither are empty and unreadable totals
        {{"90", "90", "80", "80"}, "85", "90", "80"},
        {{"85", "85.25", "0"}, "85.13", "85.25", "85"},  // 85.125 rounds half away from zero
        {{"0", "0", "0"}, "0", "0", "0"},
    };
    int i = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(i);
        // Each case rebuilds the interview with its own number of judges; the keys K0, K1, … stay
        // distinct.
        db.exec("DELETE FROM 面试名称");
        setUp(static_cast<int>(c.totals.size()), {});
        const std::string key = "K" + std::to_string(i++);
        addCandidate(key, "数学", 1);
        std::vector<std::vector<std::string>> cells;
        for (const auto &t : c.totals) {
            cells.push_back({t});
        }
        ASSERT_TRUE(save(key, cells).ok());
        EXPECT_EQ(result(key, "最后得分"), c.final);
        EXPECT_EQ(result(key, "最高分"), c.high);
        EXPECT_EQ(result(key, "最低分"), c.low);
    }
}

// The first save gives rank 1. The all-zero save that follows must reset the final score, total
// and both ranks to 0 rather than keep them.
TEST_F(TallyTest, NoPositiveTotalClearsTotalAndRanks) {
    setUp(3, {});
    addCandidate("A", "数学", 1);
    ASSERT_TRUE(save("A", {{"80"}, {"80"}, {"80"}}, "70").ok());
    EXPECT_EQ(result("A", "排名"), "1");
    // Zero and empty totals all count as unscored.
    ASSERT_TRUE(save("A", {{"0"}, {""}, {"0"}}, "70").ok());
    EXPECT_EQ(result("A", "最后得分"), "0");
    EXPECT_EQ(result("A", "总成绩"), "0");
    EXPECT_EQ(result("A", "排名"), "0");
    EXPECT_EQ(result("A", "总排名"), "0");
}

TEST_F(TallyTest, TenPointItemsOverwriteTypedTotals) {
    setUp(3, {40, 60});
    addCandidate("A", "数学", 1);
    ScoreSheet sheet;
    // The typed totals 50, 0 and 99 are overwritten by the items: 8 × 10 × 40% + 9 × 10 × 60% = 86
    // for each judge.
    ASSERT_TRUE(save("A", {{"50", "8", "9"}, {"0", "8", "9"}, {"99", "8", "9"}}, "0", &sheet).ok());
    EXPECT_EQ(judgeTotals("A"), (std::vector<std::string>{"86", "86", "86"}));
    EXPECT_EQ(result("A", "最后得分"), "86");
    EXPECT_EQ(result("A", "结构得分"), "86");  // 32 + 54 over the item rows
    auto items = db.conn().query(
        "SELECT 最后得分, 最高分, 最低分, 评委1, 评委2, 评委3, 评委4 FROM 结构得分 "
        "WHERE 考生序号 = 'A' ORDER BY 自动编号");
    ASSERT_EQ(items->recordCount(), 2);
    EXPECT_EQ(items->field(0).toText(), "32");
    EXPECT_EQ(items->field(3).toText(), "32");
    // With three judges, the fourth judge's column stays NULL.
    EXPECT_TRUE(items->field(6).isNull());
    items->next();
    EXPECT_EQ(items->field(0).toText(), "54");
}

TEST_F(TallyTest, OneHundredPointJudgeSwitchesEveryoneToFactorOne) {
    setUp(3, {40, 60});
    addCandidate("A", "数学", 1);
    // Judge 2's 85 and 90 exceed ten, so the whole sheet uses scale 1: 8 × 40% + 9 × 60% = 8.6 for
    // judges 1 and 3, and 88 for judge 2.
    ASSERT_TRUE(save("A", {{"0", "8", "9"}, {"0", "85", "90"}, {"0", "8", "9"}}).ok());
    EXPECT_EQ(judgeTotals("A"), (std::vector<std::string>{"8.6", "88", "8.6"}));
}

TEST_F(TallyTest, ItemScoreOfExactlyTenKeepsTenPointScale) {
    setUp(2, {40, 60});
    addCandidate("A", "数学", 1);
    // Ten is not above ten, so the scale stays 10: 10 × 10 × 40% + 10 × 10 × 60% = 100.
    ASSERT_TRUE(save("A", {{"0", "10", "10"}, {"0", "10", "10"}}).ok());
    EXPECT_EQ(judgeTotals("A"), (std::vector<std::string>{"100", "100"}));
}

TEST_F(TallyTest, UnreadableCellsCountZeroAndShowZero) {
    setUp(2, {40, 60});
    addCandidate("A", "数学", 1);
    ScoreSheet sheet;
    // "abc", "8.5.1", "1e999" and the written "x" count 0. Judge 1 gets 9 × 10 × 60% = 54 and
    // judge 2 gets 0.
    ASSERT_TRUE(save("A", {{"0", "abc", "9"}, {"0", "8.5.1", "1e999"}}, "x", &sheet).ok());
    EXPECT_EQ(sheet.rows[0][2], "0");
    EXPECT_EQ(sheet.rows[1][2], "0");
    EXPECT_EQ(sheet.rows[1][3], "0");
    EXPECT_EQ(db.text("SELECT 结构1 FROM 考官打分 WHERE 评委序号 = 1"), "0");
    EXPECT_EQ(judgeTotals("A"), (std::vector<std::string>{"54", "0"}));
    EXPECT_EQ(result("A", "笔试得分"), "0");
}

TEST_F(TallyTest, ItemScoresBeyondSinglePrecisionCountZeroAndNoJudge) {
    setUp(3, {40, 60});
    addCandidate("A", "数学", 1);
    ScoreSheet sheet;
    // 1e39 does not fit a float, so it counts 0 and does not switch the scale to 1. Judge 2's
    // total of 0 is unscored, which leaves two totals: (86 + 66) / 2 = 76.
    ASSERT_TRUE(
        save("A", {{"0", "8", "9"}, {"0", "1e39", "1e39"}, {"0", "6", "7"}}, "0", &sheet).ok());
    EXPECT_EQ(sheet.rows[1][2], "0");
    EXPECT_EQ(judgeTotals("A"), (std::vector<std::string>{"86", "0", "66"}));  // ten-point scale
    EXPECT_EQ(result("A", "最后得分"), "76");
    EXPECT_EQ(result("A", "结构得分"), "76");  // items (32 + 24) / 2 and (54 + 42) / 2
}

TEST_F(TallyTest, CombinedTotalUsesStoredScores) {
    setUp(2, {});
    addCandidate("A", "数学", 1);
    // (85 + 86) / 2 = 85.5. Without items there is no structure total, and it reads as 0.
    ASSERT_TRUE(save("A", {{"85"}, {"86"}}, "80").ok());
    EXPECT_EQ(result("A", "最后得分"), "85.5");
    EXPECT_EQ(result("A", "总成绩"), "83.3");  // (85.5 * 60 + 80 * 40) / 100
    EXPECT_EQ(result("A", "结构总成绩"), "0");
}

TEST_F(TallyTest, CompetitionRanksWithinTheSubjectOnly) {
    // One judge, so each final score is the typed total. In 数学 the ranks are 1, 2, 2, 4, and E,
    // alone in 语文, is 1.
    setUp(1, {});
    const std::pair<const char *, const char *> people[] = {
        {"A", "数学"}, {"B", "数学"}, {"C", "数学"}, {"D", "数学"}, {"E", "语文"}};
    for (const auto &[key, subject] : people) {
        addCandidate(key, subject, 1);
    }
    const std::pair<const char *, const char *> scores[] = {
        {"A", "90"}, {"B", "85"}, {"C", "85"}, {"D", "80"}, {"E", "88"}};
    for (const auto &[key, score] : scores) {
        ASSERT_TRUE(save(key, {{score}}).ok());
    }
    const std::pair<const char *, const char *> ranks[] = {
        {"A", "1"}, {"B", "2"}, {"C", "2"}, {"D", "4"}, {"E", "1"}};
    for (const auto &[key, rank] : ranks) {
        EXPECT_EQ(result(key, "排名"), rank) << key;
        EXPECT_EQ(result(key, "总排名"), rank) << key;
    }
}

TEST_F(TallyTest, DisplayRowWrittenAtEverySave) {
    setUp(2, {});
    addCandidate("A", "数学", 7);
    // Judge 2's 0 is unscored, so the average is 80. Only 10 characters of the date are stored.
    ASSERT_TRUE(save("A", {{"80"}, {"0"}}).ok());
    auto row = db.conn().query(
        "SELECT 面试名称, 面试科目, 平均分, 是否显示, length(面试日期) FROM 显示成绩 WHERE "
        "考生代号 = 'A'");
    ASSERT_EQ(row->recordCount(), 1);
    EXPECT_EQ(row->field(0).toText(), "测试面试");
    EXPECT_EQ(row->field(1).toText(), "数学");
    EXPECT_EQ(row->field(2).toText(), "80");
    EXPECT_EQ(row->field(3).toText(), "否");
    EXPECT_EQ(row->field(4).toText(), "10");
    // The second save updates the same display row, to (80 + 90) / 2 = 85, rather than adding one.
    ASSERT_TRUE(save("A", {{"80"}, {"90"}}).ok());
    EXPECT_EQ(db.text("SELECT count(*) FROM 显示成绩"), "1");
    EXPECT_EQ(db.text("SELECT 平均分 FROM 显示成绩"), "85");
}

TEST_F(TallyTest, AFailedSaveLeavesEverythingAsItWas) {
    setUp(2, {});
    addCandidate("A", "数学", 1);
    ASSERT_TRUE(save("A", {{"70"}, {"80"}}).ok());
    // Makes the update of the display row fail; a TEMP trigger in SQLite exists only on this
    // connection. The earlier writes of the same save must roll back.
    if (test::OnServer()) {
        db.exec(
            "CREATE FUNCTION fail_display() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE "
            "EXCEPTION '磁盘已满'; END $$");
        db.exec(
            "CREATE TRIGGER fail_display BEFORE UPDATE ON 显示成绩 FOR EACH ROW EXECUTE FUNCTION "
            "fail_display()");
    } else {
        db.exec(
            "CREATE TEMP TRIGGER fail_display BEFORE UPDATE ON 显示成绩 BEGIN SELECT "
            "RAISE(ABORT, '磁盘已满'); END");
    }
    Status st = save("A", {{"90"}, {"95"}});
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().find("磁盘已满"), std::string::npos);
    EXPECT_EQ(judgeTotals("A"), (std::vector<std::string>{"70", "80"}));
    EXPECT_EQ(result("A", "最后得分"), "75");
    // The failed save must not leave a transaction open on the shared connection.
    EXPECT_FALSE(db.conn().inTransaction());
}

// A value beyond single precision is an error, not a score of "0.00" that still counts.
TEST_F(TallyTest, ScoresBeyondTheNumberRangeFailTheSave) {
    setUp(3, {40, 60});
    addCandidate("A", "数学", 1);
    // A first good save stores 86 for each judge, which the failing save must leave in place.
    ASSERT_TRUE(save("A", {{"0", "8", "9"}, {"0", "8", "9"}, {"0", "8", "9"}}).ok());
    // A typed value beyond single precision counts 0
    // (ItemScoresBeyondSinglePrecisionCountZeroAndNoJudge); a finite item score whose weighted sum
    // overflows fails the save instead of storing "0.00".
    for (const auto &cells : std::vector<std::vector<std::vector<std::string>>>{
             {{"0", "1e37", "9"}, {"0", "8", "9"}, {"0", "8", "9"}},
         }) {
        SCOPED_TRACE(cells[0][0] + "/" + (cells[0].size() > 1 ? cells[0][1] : ""));
        // 1e37 is a finite float, so unlike 1e39 it is read as a score. The save must then fail
        // with kNotFiniteReason.
        Status st = save("A", cells);
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error(), store::kNotFiniteReason);
        EXPECT_EQ(judgeTotals("A"), (std::vector<std::string>{"86", "86", "86"}));
        EXPECT_EQ(result("A", "最后得分"), "86");
    }
}

// The web form: stored rows by judge number, zero rows for the judges who have not submitted.
TEST_F(TallyTest, StoredScoresCreateMissingJudgeRowsAndWaitForAllJudges) {
    // Five judges, but only judge 2 has a stored row, with items 8 and 9.
    setUp(5, {40, 60});
    db.exec("INSERT INTO 评委考生 VALUES ('A', ?, '考生', '数学', 3, '', 0)", {kCode});
    db.exec(
        "INSERT INTO 考官打分 (面试代号, 考生序号, 评委序号, 面试总分, 结构1, 结构2) VALUES (?, "
        "'A', 2, 0, 8, 9)",
        {kCode});
    // TallyStoredScores runs inside a transaction that the caller opens and commits.
    ASSERT_TRUE(db.conn().beginTrans().ok());
    {
        Status st = TallyStoredScores(db.conn(), kCode, "A", "数学", 3);
        ASSERT_TRUE(st.ok()) << st.error();
    }
    ASSERT_TRUE(db.conn().commitTrans().ok());
    // Rows for judges 1, 3, 4 and 5 were created with total 0. Judge 2's items give 86, and the
    // zeros are unscored.
    EXPECT_EQ(judgeTotals("A"), (std::vector<std::string>{"0", "86", "0", "0", "0"}));
    EXPECT_EQ(result("A", "最后得分"), "86");
    EXPECT_EQ(result("A", "结构得分"), "86");
    EXPECT_EQ(db.text("SELECT 评委2 FROM 结构得分 WHERE 考生序号 = 'A' ORDER BY 自动编号 LIMIT 1"),
              "32");
    // No display row yet while four judges are still at zero.
    EXPECT_EQ(db.text("SELECT count(*) FROM 显示成绩"), "0");

    // The other four judges now have a typed total of 80 and no items.
    db.exec("UPDATE 考官打分 SET 面试总分 = 80, 结构1 = NULL, 结构2 = NULL WHERE 评委序号 <> 2");
    ASSERT_TRUE(db.conn().beginTrans().ok());
    {
        Status st = TallyStoredScores(db.conn(), kCode, "A", "数学", 3);
        ASSERT_TRUE(st.ok()) << st.error();
    }
    ASSERT_TRUE(db.conn().commitTrans().ok());
    // The display row holds the candidate number 3 that was passed in, not the key 'A'.
    EXPECT_EQ(db.text("SELECT 考生序号 FROM 显示成绩"), "3");
    EXPECT_EQ(db.text("SELECT 平均分 FROM 显示成绩"), "80");
    EXPECT_EQ(result("A", "最后得分"), "80");  // 80 80 80 80 86: one 86 and one 80 dropped
}

}  // namespace
}  // namespace corvane::tally
