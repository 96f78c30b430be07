#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gridkit/FilterExpression.h"

namespace corvane::gridkit {
namespace {

using store::Value;

// A small results-like snapshot: numbers whose text order differs from their numeric order,
// Latin letters in both cases, quotes, a name that reads like SQL, and fields sharing a prefix.
store::Recordset sample() {
    std::vector<store::Column> columns = {
        {"序号", "INTEGER"},  {"姓名", "TEXT"},
        {"考试科目", "TEXT"}, {"笔试得分", "REAL"},
        {"备注", "TEXT"},     {"总成绩", ""},
        {"总成绩排名", ""},   {"a'); drop table 评委考生;--", "TEXT"}};
    std::vector<std::vector<Value>> rows = {
        {1, "王小明", "语文", 85.5, "abc", 88.0, 2, "x"},
        {2, "李四", "数学", 100.0, "O'Brien", 91.0, 1, "y"},
        {3, "王五", "语文", 9.5, "ABC", 70.0, 4, "x"},
        {4, "张三", "语文", 80.0, "100%", 80.0, 3, ""},
        {5, "赵王", "数学", 92.0, nullptr, nullptr, nullptr, "z"},
    };
    return store::Recordset(std::move(columns), std::move(rows));
}

// The 序号 of the rows a filter text lets through.
std::vector<int> rowsPassing(const std::string &text) {
    auto rs = sample();
    auto expr = FilterExpression::compile(text, rs);
    EXPECT_TRUE(expr.ok()) << text << ": " << (expr.ok() ? "" : expr.error());
    std::vector<int> out;
    if (!expr.ok()) {
        return out;
    }
    rs.setFilter([&](const std::vector<Value> &row) { return expr->matches(row); });
    for (rs.first(); !rs.eof(); rs.next()) {
        out.push_back(static_cast<int>(rs.integer("序号")));
    }
    return out;
}

TEST(FilterExpression, ConditionListsGiveTheirRows) {
    const struct {
        std::string text;
        std::vector<int> rows;
    } cases[] = {
        // Numeric fields compare as numbers even though the dialog quotes every value.
        {"笔试得分 > '80'", {1, 2, 5}},
        {"笔试得分 >= '80'", {1, 2, 4, 5}},
        {"笔试得分 < '80'", {3}},
        {"笔试得分 <= '9.5'", {3}},
        {"笔试得分 = '100'", {2}},
        {"笔试得分 <> '100'", {1, 3, 4, 5}},
        {"笔试得分 > 80", {1, 2, 5}},
        // Untyped computed columns holding numbers are numeric too; an empty value there means
        // "no value".
        {"总成绩 >= '88'", {1, 2}},
        {"总成绩 = ''", {5}},
        {"总成绩 <> ''", {1, 2, 3, 4}},
        {"总成绩排名 = '1'", {2}},
        // Texts: contains, does not contain, one character, case of Latin letters.
        {"姓名 like '%王%'", {1, 3, 5}},
        {"姓名 not like '%王%'", {2, 4}},
        {"姓名 like '王_'", {3}},
        {"姓名 like '王%'", {1, 3}},
        {"姓名 like '%王'", {5}},
        {"备注 = 'abc'", {1, 3}},
        {"备注 like '%B%'", {1, 2, 3}},
        {"备注 = 'O''Brien'", {2}},
        {"备注 like '100%'", {4}},
        {"备注 = ''", {5}},
        {"考试科目 > '数学'", {1, 3, 4}},
        {"笔试得分 like '%5'", {1, 3}},
        // The lines the dialog builds, one per condition; "and" binds tighter than "or".
        {"考试科目 = '语文'\nand 笔试得分 >= '85'\nor 姓名 = '李四'", {1, 2}},
        {"姓名 = '李四' or 考试科目 = '语文' and 笔试得分 >= '85'", {1, 2}},
        {"考试科目 = '语文' and (笔试得分 >= '85' or 姓名 like '张%')", {1, 4}},
        {"(((姓名 like '%王%')))", {1, 3, 5}},
        {"姓名 LIKE '%王%' AND 考试科目 NOT  LIKE '%数%' Or 序号 = '4'", {1, 3, 4}},
        // A field named like a statement is only a name; nothing here reaches a database.
        {"a'); drop table 评委考生;-- = 'x'", {1, 3}},
        {"[a'); drop table 评委考生;--] <> 'x'", {2, 4, 5}},
        {"  \n ", {1, 2, 3, 4, 5}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(rowsPassing(c.text), c.rows) << c.text;
    }
}

TEST(FilterExpression, BadTextsGiveAClearMessage) {
    auto rs = sample();
    const auto fields = FilterFieldsOf(rs);
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"姓名 = '王", "引号不成对"},
        {"总分 = '1'", "表格中没有名为“总分”的字段"},
        {"姓名 '王'", "字段“姓名”后面缺少比较符号"},
        {"姓名 == '王'", "“姓名 =”后面缺少用单引号括起来的值"},
        {"姓名 like", "“姓名 like”后面缺少用单引号括起来的值"},
        {"笔试得分 > 'abc'", "字段“笔试得分”是数值，“abc”不是有效的数值"},
        {"笔试得分 > ''", "不是有效的数值"},
        {"(姓名 = '1'", "缺少右括号"},
        {"姓名 = '1')", "多了右括号"},
        {"姓名 = '1' 考试科目 = '2'", "缺少 and 或 or"},
        {"姓名 = '1' and", "结尾缺少条件"},
        {"and 姓名 = '1'", "没有名为“and”的字段"},
        {"= '1'", "缺少字段名"},
        {std::string(1000, '('), "括号嵌套太深"},
        {std::string(1000000, 'x'), "筛选条件太长"},
        {std::string(1000000, '('), "筛选条件太长"},
    };
    for (const auto &c : cases) {
        const auto expr = FilterExpression::compile(c.text, fields);
        ASSERT_FALSE(expr.ok()) << c.text.substr(0, 40);
        EXPECT_NE(expr.error().find(c.message), std::string::npos)
            << c.text.substr(0, 40) << " -> " << expr.error();
        EXPECT_EQ(expr.error().rfind("筛选条件", 0), 0u) << expr.error();
    }
}

TEST(FilterExpression, LongConditionListsNeedNoDeepStack) {
    std::string text = "序号 = '0'";
    while (text.size() < 90000) {
        text += "\nor 序号 = '3' and 姓名 like '%王%'";
    }
    auto rs = sample();
    const auto expr = FilterExpression::compile(text, FilterFieldsOf(rs));
    ASSERT_TRUE(expr.ok()) << expr.error();
    EXPECT_TRUE(expr->matches({3, "王五"}));
    EXPECT_FALSE(expr->matches({2, "王五"}));
}

TEST(FilterExpression, LikePatterns) {
    const struct {
        std::string text, pattern;
        bool match;
    } cases[] = {
        {"张三丰", "张_丰", true}, {"张三丰", "张__", true},
        {"张三丰", "张_", false},  {"ab-ab-abc", "%ab_", true},
        {"aXbXc", "%x%C", true},   {"abc", "%%", true},
        {"", "%", true},           {"", "_", false},
        {"abc", "a%d", false},     {"王王五", "%王五", true},
        {"100%", "100%", true},    {"mississippi", "%s_i%p_", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(LikeMatches(c.text, c.pattern), c.match) << c.text << " like " << c.pattern;
    }
}

}  // namespace
}  // namespace corvane::gridkit
