/*
 * Tests the lot-drawing code: a seed-driven Permutation that must reproduce recorded orders and
 * spread places and orders evenly, checks and generation of seeds, and the draw as stored in the
 * database. The DrawStoreTest fixture gives interview M five 会计 candidates k1 to k5 and one 出纳
 * candidate. DrawSubject stores an order, ReadDraw returns it, DrawNumbers maps candidate keys to
 * drawn numbers, and CheckDraw compares a stored draw with the current tables. Further tests cover
 * refusing a redraw once a candidate is scored, draw rows removed with their candidate or
 * interview, and AddOwnTables restoring the draw tables.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "store/Database.h"
#include "store/Draws.h"
#include "tests/support/TestDatabase.h"

namespace corvane::store::draw {
namespace {

// A seed's order is part of what a supervisor checks years later: these never change. (The
// orders were computed independently of this code, from the description in Draws.h.)
TEST(DrawPermutation, SeedsGiveTheirRecordedOrders) {
    // Each order's length is the candidate count passed to Permutation, so "0000" with one
    // candidate can only give {0}.
    const struct {
        const char *seed;
        std::vector<std::size_t> order;
    } cases[] = {
        {"0000", {0}},
        {"99999999", {2, 0, 1}},
        {"1234", {3, 1, 2, 0, 4}},
        {"20261214", {9, 1, 2, 7, 5, 3, 8, 6, 0, 4}},
        {"314159265358979323846", {11, 6, 7, 1, 0, 8, 10, 9, 5, 3, 4, 2}},
        {"000000000000000000000001", {0, 29, 15, 20, 25, 19, 11, 16, 10, 5, 1,  6, 4, 23, 28,
                                      3, 12, 21, 18, 13, 7,  14, 17, 22, 2, 24, 9, 8, 26, 27}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Permutation(c.seed, c.order.size()), c.order) << c.seed;
    // Zero candidates give an empty order rather than a failure.
    EXPECT_TRUE(Permutation("1234", 0).empty());
}

// Over many seeds every candidate is as likely at every place, and every order as likely as the
// others. The seeds are fixed, so the outcome is the same on every run.
TEST(DrawPermutation, PlacesAndOrdersAreUnbiased) {
    // Four candidates have 4! = 24 orders, so 24,000 seeds expect 1,000 of each order and 24,000 /
    // 4 = 6,000 of each candidate at each place.
    constexpr int kSeeds = 24'000;
    constexpr std::size_t n = 4;
    // atPlace[k][i] counts how often candidate i landed at place k.
    std::vector<std::vector<int>> atPlace(n, std::vector<int>(n, 0));
    std::map<std::vector<std::size_t>, int> orders;
    for (int s = 0; s < kSeeds; ++s) {
        // The seeds are the decimal strings "0" to "23999", which makes every run count the same
        // orders.
        const auto order = Permutation(std::to_string(s), n);
        ++orders[order];
        for (std::size_t k = 0; k < n; ++k)
            ++atPlace[k][order[k]];
    }
    // Pearson's statistic: the sum over cells of (observed - expected)^2 / expected.
    const auto chiSquare = [](const std::vector<int> &counts, double expected) {
        double sum = 0;
        for (int c : counts)
            sum += (c - expected) * (c - expected) / expected;
        return sum;
    };
    // The 4 x 4 table becomes 16 cells of 6,000 expected each; every row and column sums to
    // 24,000, which leaves (4 - 1) x (4 - 1) = 9 degrees of freedom.
    std::vector<int> cells;
    for (const auto &row : atPlace)
        cells.insert(cells.end(), row.begin(), row.end());
    // Critical values at p = 0.001: 9 degrees of freedom 27.88, 23 degrees 49.73.
    EXPECT_LT(chiSquare(cells, kSeeds / double(n)), 27.88);
    // An order that never occurred would have no entry in orders and drop out of the chi-square,
    // so all 24 must be present.
    ASSERT_EQ(orders.size(), 24u) << "every order of four occurs";
    std::vector<int> perOrder;
    for (const auto &[order, count] : orders)
        perOrder.push_back(count);
    EXPECT_LT(chiSquare(perOrder, kSeeds / 24.0), 49.73);
}

TEST(DrawSeed, WitnessDigitsAndSystemSeeds) {
    // Spaces are removed and leading zeros are kept.
    EXPECT_EQ(WitnessSeed(" 0123 4567 ").value(), "01234567");
    // Rejected: a letter, too few digits, nothing, digits that are not ASCII, and 41 digits, which
    // is over the accepted length.
    for (const std::string &wrong :
         std::vector<std::string>{"12a4", "123", "", "１２３４５", std::string(41, '7')})
        EXPECT_FALSE(WitnessSeed(wrong).ok()) << wrong;
    // A system seed is 24 ASCII digits, and two calls in a row differ.
    const std::string a = SystemSeed(), b = SystemSeed();
    EXPECT_EQ(a.size(), 24u);
    EXPECT_EQ(a.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_NE(a, b);
}

class DrawStoreTest : public ::testing::Test {
protected:
    // Every 会计 candidate gets a 考生得分 row with no scores, so a draw is allowed at first; the single
    // 出纳 candidate x1 shows that a draw covers one subject only.
    void SetUp() override {
        db.exec(
            "INSERT INTO 面试名称 (面试代号, 面试名称, 占分比, 笔试比) VALUES ('M', 'M', 100, 0)");
        for (int i = 1; i <= 5; ++i) {
            const std::string key = "k" + std::to_string(i);
            db.exec(
                "INSERT INTO 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号, 姓名) VALUES "
                "(?, 'M', '考生', '会计', ?, ?)",
                {key, i, "考生" + std::to_string(i)});
            db.exec("INSERT INTO 考生得分 (面试代号, 考生序号, 笔试得分) VALUES ('M', ?, 0)",
                    {key});
        }
        db.exec(
            "INSERT INTO 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号) VALUES "
            "('x1', 'M', '考生', '出纳', 1)");
    }
    test::TestDatabase db;
};

TEST_F(DrawStoreTest, DrawIsStoredReadBackAndChecked) {
    auto drawn = DrawSubject(db.conn(), "M", "会计", "第3考场", "1234", kSourceWitness);
    ASSERT_TRUE(drawn.ok()) << drawn.error();
    // "1234" over five: place k holds 序号 order[k] + 1.
    const std::vector<std::string> expected = {"k4", "k2", "k3", "k1", "k5"};
    auto stored = ReadDraw(db.conn(), "M", "会计");
    ASSERT_TRUE(stored.ok() && stored->has_value());
    const Draw &d = **stored;
    EXPECT_EQ(d.seed, "1234");
    EXPECT_EQ(d.room, "第3考场");
    EXPECT_EQ(d.source, kSourceWitness);
    EXPECT_EQ(d.method, kMethod);
    EXPECT_EQ(d.drawn.size(), 19u);
    ASSERT_EQ(d.candidates.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        // Draw numbers count places from 1, so k1 at place 3 gets number 4, as DrawNumbers
        // confirms below.
        EXPECT_EQ(d.candidates[k].number, int(k) + 1);
        EXPECT_EQ(d.candidates[k].key, expected[k]);
    }
    EXPECT_EQ(d.candidates[0].name, "考生4");
    EXPECT_EQ(DrawNumbers(db.conn(), "M").value().at("k1"), 4);
    // A subject without a draw reads back as success holding no value.
    EXPECT_FALSE(ReadDraw(db.conn(), "M", "出纳").value().has_value());

    auto check = CheckDraw(db.conn(), d);
    ASSERT_TRUE(check.ok());
    EXPECT_TRUE(check->sameOrder && check->sameRoster);

    // A number changed behind the program's back, and a candidate renumbered after the draw.
    db.exec("UPDATE corvane_draw_number SET number = 9 WHERE candidate = 'k4'");
    // Each change is caught by its own check: the stored number by sameOrder and the new 序号 by
    // sameRoster, one difference each.
    db.exec("UPDATE 评委考生 SET 序号 = 7 WHERE 自动编号 = 'k5'");
    check = CheckDraw(db.conn(), d);
    ASSERT_TRUE(check.ok());
    EXPECT_FALSE(check->sameOrder);
    EXPECT_FALSE(check->sameRoster);
    EXPECT_EQ(check->differences.size(), 2u);
}

TEST_F(DrawStoreTest, RefusedOnceScoredReplacedBefore) {
    // Before any scoring a second draw replaces the first, and the number table holds 5 rows, not
    // 10.
    ASSERT_TRUE(DrawSubject(db.conn(), "M", "会计", "", "1111", kSourceWitness).ok());
    ASSERT_TRUE(DrawSubject(db.conn(), "M", "会计", "", "2222", kSourceWitness).ok());
    EXPECT_EQ(ReadDraw(db.conn(), "M", "会计").value()->seed, "2222");
    EXPECT_EQ(db.text("SELECT count(*) FROM corvane_draw_number"), "5");

    // Three separate ways a candidate counts as scored; each is tried alone.
    const struct {
        const char *sql;
    } scores[] = {
        {"UPDATE 考生得分 SET 最后得分 = 80 WHERE 考生序号 = 'k3'"},
        {"UPDATE 考生得分 SET 结构得分 = 7 WHERE 考生序号 = 'k3'"},
        {"INSERT INTO 考官打分 (面试代号, 考生序号, 评委序号, 面试总分) VALUES ('M', 'k3', 1, 85)"},
    };
    for (const auto &s : scores) {
        db.exec(s.sql);
        auto again = DrawSubject(db.conn(), "M", "会计", "", "3333", kSourceWitness);
        ASSERT_FALSE(again.ok()) << s.sql;
        // The refusal counts the scored candidates: k3 alone gives 1.
        EXPECT_NE(again.error().find("已有 1 名考生有评分"), std::string::npos) << again.error();
        EXPECT_EQ(ReadDraw(db.conn(), "M", "会计").value()->seed, "2222") << "old draw kept";
        // Scores are cleared after each case so only the next case's change is present when it
        // runs.
        db.exec("UPDATE 考生得分 SET 最后得分 = 0, 结构得分 = 0");
        db.exec("DELETE FROM 考官打分");
    }
    // A subject with no candidates cannot be drawn.
    EXPECT_FALSE(DrawSubject(db.conn(), "M", "无人", "", "3333", kSourceWitness).ok());
}

TEST_F(DrawStoreTest, GoesWithItsCandidateAndInterview) {
    ASSERT_TRUE(DrawSubject(db.conn(), "M", "会计", "", "1234", kSourceSystem).ok());
    // Deleting a candidate removes its draw number; deleting the interview removes the remaining
    // numbers and the draw itself.
    db.exec("DELETE FROM 评委考生 WHERE 自动编号 = 'k2'");
    EXPECT_EQ(db.text("SELECT count(*) FROM corvane_draw_number"), "4");
    db.exec("DELETE FROM 面试名称 WHERE 面试代号 = 'M'");
    EXPECT_EQ(db.text("SELECT count(*) FROM corvane_draw_number"), "0");
    EXPECT_EQ(db.text("SELECT count(*) FROM corvane_draw"), "0");
}

// A file made before lot drawing gains its tables when opened.
TEST_F(DrawStoreTest, OlderDatabaseGainsTheTables) {
    // To rebuild an older layout, a server also loses its 'additions' row in corvane_security,
    // while a file loses both draw triggers before the tables.
    if (test::OnServer()) {
        db.exec("DROP TABLE corvane_draw_number");
        db.exec("DROP TABLE corvane_draw");
        db.exec("DELETE FROM corvane_security WHERE name = 'additions'");
    } else {
        db.exec("DROP TRIGGER corvane_draw_删除");
        db.exec("DROP TRIGGER corvane_draw_考生删除");
        db.exec("DROP TABLE corvane_draw_number");
        db.exec("DROP TABLE corvane_draw");
    }
    // The cascade checked afterwards shows that AddOwnTables restored the removal of draws along
    // with the tables.
    ASSERT_TRUE(AddOwnTables(db.conn()).ok());
    ASSERT_TRUE(DrawSubject(db.conn(), "M", "会计", "", "1234", kSourceSystem).ok());
    db.exec("DELETE FROM 面试名称 WHERE 面试代号 = 'M'");
    EXPECT_EQ(db.text("SELECT count(*) FROM corvane_draw"), "0");
}

}  // namespace
}  // namespace corvane::store::draw
