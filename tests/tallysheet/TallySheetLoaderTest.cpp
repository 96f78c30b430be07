/*
 * Checks loadTallySheetRecords against a test database: judge names, judge totals, the candidate's
 * result and per-item tallies. Each is filtered by interview code and candidate key. Rows for
 * another interview, another candidate or the candidate category are inserted alongside to show
 * the filter leaves them out.
 */
#include <gtest/gtest.h>

#include "desktop/tallysheet/TallySheetLoader.h"
#include "tests/support/TestDatabase.h"
#include "tests/tallysheet/TallySheetFixture.h"

namespace corvane::desktop::tallysheet::test {
namespace {

// kCode has 14 characters, so substr(13) in judge() takes its last digit.
const std::string kCode = "20240305080000";
const std::string kKey = "202403050012";

class TallySheetLoaderTest : public ::testing::Test {
protected:
    // The auto number joins a date prefix, 1000 + number and the code's last digit. Judge 1 under
    // kCode gets 2024030510010, so judges of two interviews never share a number.
    void judge(int number, const std::string &name, const std::string &code = kCode) {
        db.exec(
            "insert into 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号, 姓名) values (?, ?, "
            "'评委', '', ?, ?)",
            {"20240305" + std::to_string(1000 + number) + code.substr(13), code, number, name});
    }

    corvane::test::TestDatabase db;
};

TEST_F(TallySheetLoaderTest, ReadsTheCandidatesRowsInOrderAsStored) {
    // Judge 2 is stored before judge 1 and has no name, yet the expectations list judge 1 first.
    judge(2, "");
    judge(1, "王芳");
    judge(1, "别的面试", "20240305080001");
    db.exec(
        "insert into 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号, 姓名) values "
        "('202403059999', ?, '考生', 'A', 1, '考生')",
        {kCode});
    // Judge 1's null total must load as an empty optional, not as zero.
    for (auto [number, total] : {std::pair<int, store::Value>{2, 85.5}, {1, nullptr}}) {
        db.exec("insert into 考官打分 (面试代号, 考生序号, 评委序号, 面试总分) values (?, ?, ?, ?)",
                {kCode, kKey, number, total});
    }
    db.exec(
        "insert into 考官打分 (面试代号, 考生序号, 评委序号, 面试总分) values (?, 'other', 3, 70)",
        {kCode});
    db.exec(
        "insert into 考生得分 (面试代号, 考生序号, 最后得分, 最高分, 最低分, 结构得分) values (?, "
        "?, 85.25, 90, 80.5, 84)",
        {kCode, kKey});
    // Two item rows set both the final score and judge 2 to value, so index 1 is the 22.5 row.
    // Judge 3 is left unset and loads empty.
    for (double value : {21.0, 22.5}) {
        db.exec(
            "insert into 结构得分 (面试代号, 考生序号, 最后得分, 最高分, 最低分, 评委1, 评委2) "
            "values (?, ?, ?, 25, 18, 19.5, ?)",
            {kCode, kKey, value, value});
    }

    auto records = loadTallySheetRecords(db.conn(), QString::fromStdString(kCode),
                                         QString::fromStdString(kKey));
    ASSERT_TRUE(records.ok()) << records.error();

    ASSERT_EQ(records->judgeTotals.size(), 2u);
    EXPECT_EQ(records->judgeTotals[0].number, 1);
    EXPECT_FALSE(records->judgeTotals[0].total.has_value());
    EXPECT_EQ(records->judgeTotals[1].total, 85.5);
    ASSERT_EQ(records->judges.size(), 2u);
    EXPECT_EQ(records->judges[0].name, QStringLiteral("王芳"));
    EXPECT_EQ(records->judges[1].name, QString());
    ASSERT_TRUE(records->result.has_value());
    EXPECT_EQ(records->result->final, 85.25);
    EXPECT_EQ(records->result->lowest, 80.5);
    EXPECT_EQ(records->result->structure, 84.0);
    ASSERT_EQ(records->itemTallies.size(), 2u);
    EXPECT_EQ(records->itemTallies[1].final, 22.5);
    EXPECT_EQ(records->itemTallies[0].highest, 25.0);
    // The load yields thirty slots although only two judge columns were set.
    EXPECT_EQ(records->itemTallies[0].judgeScores.size(), 30u);
    EXPECT_EQ(records->itemTallies[0].judgeScores[0], 19.5);
    EXPECT_EQ(records->itemTallies[1].judgeScores[1], 22.5);
    EXPECT_FALSE(records->itemTallies[0].judgeScores[2].has_value());
}

TEST_F(TallySheetLoaderTest, ACandidateWithoutRowsLoadsEmpty) {
    // An unknown candidate is not an error: the load succeeds with empty lists and no result.
    auto records =
        loadTallySheetRecords(db.conn(), QString::fromStdString(kCode), QStringLiteral("nobody"));
    ASSERT_TRUE(records.ok()) << records.error();
    EXPECT_TRUE(records->judgeTotals.empty());
    EXPECT_FALSE(records->result.has_value());
    EXPECT_TRUE(records->itemTallies.empty());
}

}  // namespace
}  // namespace corvane::desktop::tallysheet::test
