// Group statistics on the temporary database: the copy of exactly the records a grid shows, the
// group-by statement with any titles, and the table's life.
#include <gtest/gtest.h>

#include <filesystem>

#include "gridkit/GroupStatistics.h"
#include "store/Connection.h"
#include "tests/support/TempDir.h"

namespace corvane::gridkit {
namespace {

using store::Value;

// Five rows, three in 会计 and two in 法律, with one REAL cell holding the text "abc" (row 0005,
// 面试得分), so the sums show how a non-number is treated by the group-by.
store::Recordset results() {
    std::vector<store::Column> columns = {
        {"序号", "TEXT"},     {"姓名", "TEXT"},        {"考试科目", "TEXT"}, {"笔试得分", "REAL"},
        {"面试得分", "REAL"}, {"面试排名", "INTEGER"}, {"总排名", "INTEGER"}};
    std::vector<std::vector<Value>> rows = {
        {"0001", "张三", "会计", 80.5, 85.25, 1, 1}, {"0002", "李四", "会计", 70.0, 80.0, 2, 2},
        {"0003", "王五", "法律", 90.0, 75.5, 1, 1},  {"0004", "赵六", "法律", 60.25, 70.0, 2, 2},
        {"0005", "钱七", "会计", 65.0, "abc", 3, 3},
    };
    return store::Recordset(std::move(columns), std::move(rows));
}

// Keys each result row by its first column and pairs the next two as doubles; a repeated key
// overwrites the earlier row, so the statement must return one row per subject.
std::map<std::string, std::pair<double, double>> sumsBySubject(const store::Recordset &rs) {
    std::map<std::string, std::pair<double, double>> out;
    for (int r = 0; r < rs.recordCount(); ++r)
        out[rs.valueAt(r, 0).toText()] = {rs.valueAt(r, 1).toDouble(), rs.valueAt(r, 2).toDouble()};
    return out;
}

// Only the listed real types count as summable; INTEGER, int, TEXT, DATETIME and an empty type all
// become grouping fields, so integer ranks are grouped on, not added.
TEST(GroupStatistics, KindsOfTheTwoLists) {
    EXPECT_EQ(GroupKindOf("REAL"), GroupFieldKind::Summary);
    EXPECT_EQ(GroupKindOf("double"), GroupFieldKind::Summary);
    for (const char *type : {"INTEGER", "TEXT", "", "int", "DATETIME"})
        EXPECT_EQ(GroupKindOf(type), GroupFieldKind::Grouping) << type;
}

TEST(GroupStatistics, GroupsBySubjectSummingScoresUnderTheFilter) {
    test::TempDir dir;
    const std::string path = TempDatabasePath(dir.path().string());
    auto stats = GroupStatistics::open(path);
    ASSERT_TRUE(stats) << stats.error();

    store::Recordset rs = results();
    const std::string statement = GroupStatistics::buildGroupQuery(
        {{"考试科目", "考试科目"}}, {{"笔试得分", "笔试得分"}, {"面试得分", "面试得分"}});
    ASSERT_TRUE((*stats)->copyToTempTable(rs));
    auto all = (*stats)->run(statement);
    ASSERT_TRUE(all) << all.error();
    // One grouping column plus the two summed columns; the titles come from the aliases, here the
    // same as the field names.
    ASSERT_EQ(all->fieldCount(), 3);
    EXPECT_EQ(all->columns()[1].name, "笔试得分");
    auto sums = sumsBySubject(*all);
    ASSERT_EQ(sums.size(), 2u);
    // 会计 笔试得分 is 80.5 + 70.0 + 65.0 = 215.5, from rows 0001, 0002 and 0005.
    EXPECT_DOUBLE_EQ(sums["会计"].first, 215.5);
    EXPECT_DOUBLE_EQ(sums["会计"].second, 165.25) << "a text in a summed column adds nothing";
    // 法律 面试得分 is 75.5 + 70.0 = 145.5.
    EXPECT_DOUBLE_EQ(sums["法律"].second, 145.5);

    // A second run finds grp left over (as after a failed run) and makes it anew; only the
    // records the grid shows are copied.
    rs.setFilter([](const std::vector<Value> &row) { return row[0].toText() != "0001"; });
    // The progress callback overwrites these each time, so after the copy they hold its last
    // report.
    int lastDone = 0, lastTotal = 0;
    ASSERT_TRUE((*stats)->copyToTempTable(rs, [&](int done, int total) {
        lastDone = done;
        lastTotal = total;
    }));
    // Five records minus the filtered-out 0001 leaves four, and the total counts only the shown
    // records, not all five.
    EXPECT_EQ(lastDone, 4);
    EXPECT_EQ(lastTotal, 4);
    auto filtered = (*stats)->run(statement);
    ASSERT_TRUE(filtered);
    // With 0001 gone, 会计 笔试得分 drops to 70.0 + 65.0 = 135.0.
    EXPECT_DOUBLE_EQ(sumsBySubject(*filtered)["会计"].first, 135.0);

    ASSERT_TRUE((*stats)->dropGroupTable());
    EXPECT_FALSE((*stats)->dropGroupTable()) << "dropping a table that is gone is an error";
    EXPECT_TRUE(std::filesystem::exists(path)) << "tmpgrp.mdb stays";
}

TEST(GroupStatistics, AnyTitleOrFieldNameIsOnlyAName) {
    test::TempDir dir;
    auto stats = GroupStatistics::open(TempDatabasePath(dir.path().string()));
    ASSERT_TRUE(stats);
    // The field name closes a quote and appends a statement; the count of groups below shows it
    // was used only as a column name.
    const std::string hostile = "a\"); drop table grp;--";
    std::vector<store::Column> columns = {{hostile, "TEXT"}, {"select", "REAL"}};
    store::Recordset rs(columns, {{"x", 1.5}, {"x", 2.0}, {"y", 3.0}});
    ASSERT_TRUE((*stats)->copyToTempTable(rs));
    auto grouped = (*stats)->run(
        GroupStatistics::buildGroupQuery({{hostile, "科目 \"引号\" from"}}, {{"select", "sum"}}));
    ASSERT_TRUE(grouped) << grouped.error();
    EXPECT_EQ(grouped->columns()[0].name, "科目 \"引号\" from");
    EXPECT_EQ(grouped->columns()[1].name, "sum");
    EXPECT_EQ(grouped->recordCount(), 2);
    // The x group comes first and sums 1.5 + 2.0 = 3.5; y alone is 3.0.
    EXPECT_DOUBLE_EQ(grouped->valueAt(0, 1).toDouble(), 3.5);
}

// Every field and title is double-quoted; grouping fields are selected with AS their title, summed
// fields become sum(...) AS title, and the group-by lists the grouping fields again in the given
// order.
TEST(GroupStatistics, StatementForm) {
    EXPECT_EQ(
        GroupStatistics::buildGroupQuery({{"考试科目", "科目"}, {"性别", "性别"}},
                                         {{"总成绩", "总成绩"}}),
        " select \"考试科目\" AS \"科目\",\"性别\" AS \"性别\",sum(\"总成绩\") AS \"总成绩\"\n"
        " from grp \n"
        " group by \"考试科目\",\"性别\"");
}

TEST(GroupStatistics, UnwritableProgramFolderIsAnError) {
    // The folder does not exist, so the database cannot be created and open reports an error
    // instead of an object.
    auto stats = GroupStatistics::open("/nonexistent-folder/tmpgrp.mdb");
    EXPECT_FALSE(stats.ok());
}

}  // namespace
}  // namespace corvane::gridkit
