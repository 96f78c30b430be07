/*
 * Tests the pure setup and shell rule functions with tables of inputs and expected results. It
 * then tests structure item saving and deletion against the fixture's database, and RecordsetModel
 * under QAbstractItemModelTester. The database tests start from one stored interview and call
 * saveStructureItem directly with a number, name, weight text and current row; the current row
 * decides between adding and modifying.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QFont>

#include "desktop/setup/InterviewLogic.h"
#include "desktop/setup/RosterLogic.h"
#include "desktop/setup/StructureLogic.h"
#include "desktop/shell/RecordsetModel.h"
#include "desktop/shell/ShellRules.h"
#include "tests/desktop/DesktopFixture.h"

namespace corvane::test {
namespace {

using namespace desktop;
using namespace desktop::setup;

// Keeps the leading text that forms a positive decimal with at most one point: "12.5." stops at
// the second point, "12a" at the letter, and a lone 0 is dropped while "10" stays.
TEST(WeightFilterTest, KeepsAPositiveDecimalWithOnePoint) {
    const struct {
        const char *typed;
        const char *kept;
    } cases[] = {
        {"0", ""},      {".", ""},        {"a", ""},         {"1", "1"},
        {"12.", "12."}, {"12.5", "12.5"}, {"12.5.", "12.5"}, {"12a", "12"},
        {"10", "10"},   {"1０", "1"},  // a full-width digit is not a digit of a weight
    };
    for (const auto &c : cases) {
        EXPECT_EQ(filterWeightText(QString::fromUtf8(c.typed)), QString::fromUtf8(c.kept))
            << c.typed;
    }
}

// The percentages are checked before the name is compared with the existing list. A name
// containing quotes and SQL is only text and passes.
TEST(NewInterviewCheckTest, RefusesBlankZeroAndDuplicate) {
    const QStringList names{QStringLiteral("2024年春季招聘"), QStringLiteral("教师招聘")};
    const struct {
        const char *name;
        int interview, written;
        NewInterviewCheck expected;
    } cases[] = {
        {"", 100, 0, NewInterviewCheck::BlankName},
        {"新面试", 0, 0, NewInterviewCheck::ZeroPercents},
        {"2024年春季招聘", 60, 40, NewInterviewCheck::DuplicateName},
        {"教师招聘", 0, 0, NewInterviewCheck::ZeroPercents},  // percentages are checked first
        {"教师招聘 二", 60, 40, NewInterviewCheck::Ok},
        {"\"; DROP TABLE 面试名称; --", 100, 0, NewInterviewCheck::Ok},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(checkNewInterview(QString::fromUtf8(c.name), c.interview, c.written, names),
                  c.expected)
            << c.name;
    }
    EXPECT_EQ(newInterviewMessage(NewInterviewCheck::DuplicateName),
              QStringLiteral("已经存在该面试名称，请重新输入！"));
}

TEST(SelectionAfterDeleteTest, FollowingEntryOrNewLast) {
    EXPECT_EQ(indexAfterDelete(1, 2), 1);  // middle of three: the one that followed it
    EXPECT_EQ(indexAfterDelete(2, 2), 1);  // last of three: the new last
    EXPECT_EQ(indexAfterDelete(0, 2), 0);
    EXPECT_EQ(indexAfterDelete(0, 0), -1);  // the only one
}

// The structure type is chosen only when the first argument is true and at least one item exists;
// every other case here gives the average type.
TEST(WebResultTypeTest, StructureScoresNeedItems) {
    EXPECT_EQ(webResultType(true, 0), kAverageType);
    EXPECT_EQ(webResultType(true, 3), kStructureType);
    EXPECT_EQ(webResultType(false, 3), kAverageType);
}

// Clicking the same title again flips the direction, while a new title starts ascending. In each
// case here, 考试科目 leads the order.
TEST(RosterSortTest, AlternatesDirectionPerTitleAndKeepsSubjectFirst) {
    SortChoice first = nextRosterSort({}, QStringLiteral("姓名"));
    EXPECT_EQ(first.order, QStringLiteral("考试科目,姓名 ASC"));
    EXPECT_TRUE(first.ascending);
    SortChoice second = nextRosterSort(first.order, QStringLiteral("姓名"));
    EXPECT_EQ(second.order, QStringLiteral("考试科目,姓名 DESC"));
    EXPECT_FALSE(second.ascending);
    EXPECT_EQ(nextRosterSort(second.order, QStringLiteral("姓名")).order, first.order);
    EXPECT_EQ(nextRosterSort(first.order, QStringLiteral("序号")).order,
              QStringLiteral("考试科目,序号 ASC"));
}

// Keeps the caption up to its first full-width dash and appends the name. "CorvaneV6.6－A－B" with C
// gives "CorvaneV6.6－C", and a caption without a dash gets one added.
TEST(CaptionTest, CutsBeforeTheFirstSeparator) {
    EXPECT_EQ(shell::captionWithInterview(QStringLiteral("CorvaneV6.6－旧面试"),
                                          QStringLiteral("新面试")),
              QStringLiteral("CorvaneV6.6－新面试"));
    EXPECT_EQ(shell::captionWithInterview(QStringLiteral("CorvaneV6.6－"), QStringLiteral("A－B")),
              QStringLiteral("CorvaneV6.6－A－B"));
    EXPECT_EQ(shell::captionWithInterview(QStringLiteral("CorvaneV6.6－A－B"), QStringLiteral("C")),
              QStringLiteral("CorvaneV6.6－C"));
    EXPECT_EQ(shell::captionWithInterview(QStringLiteral("CorvaneV6.6"), QStringLiteral("C")),
              QStringLiteral("CorvaneV6.6－C"));
}

// For each page: with no interview open only pages 1 to 3 are guarded. With one open nothing is
// guarded, timer 2 stops everywhere except the scoring page, and every page except help loads.
TEST(PageRulesTest, GuardsPagesOneToThreeWithoutAnInterview) {
    for (int page = 0; page < shell::kPageCount; ++page) {
        const shell::PageChange closed = shell::decidePageChange(page, false);
        const shell::PageChange open = shell::decidePageChange(page, true);
        const bool needsInterview = page >= 1 && page <= 3;  // page 4 imports into an empty file
        EXPECT_EQ(closed.guarded, needsInterview) << page;
        EXPECT_FALSE(open.guarded) << page;
        EXPECT_EQ(open.stopTimer2, page != shell::kScoringPage) << page;
        EXPECT_EQ(open.loadPage, page != shell::kHelpPage) << page;
    }
}

// ---- structure items on a database ----

class StructureItemTest : public DesktopFixture {
protected:
    void SetUp() override {
        DesktopFixture::SetUp();
        storeInterview(kCode, "结构化面试");
    }
    // currentRow is the list row shown; when it holds the number being saved, the save modifies
    // instead of adding.
    Result<ItemSaveResult> save(int number, const char *name, const char *weight, int currentRow) {
        return saveStructureItem(*conn,
                                 {QString::fromLatin1(kCode), number, QString::fromUtf8(name),
                                  QString::fromUtf8(weight), currentRow});
    }
    static constexpr const char *kCode = "20240301090000";
};

// SetUp already stored an interview with kCode, so inserting another with the same code fails with
// the message checked below and leaves one row.
TEST_F(StructureItemTest, ASecondInterviewInTheSameSecondIsRefusedInChinese) {
    const InterviewEntry entry{
        QStringLiteral("另一面试"), QString::fromLatin1(kCode), 100, 0, kNo, kAverageType};
    const Status st = insertInterview(*conn, entry);
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().find("同一秒内只能新增一个面试"), std::string::npos);
    EXPECT_EQ(text("SELECT count(*) FROM 面试名称"), "1");
}

TEST_F(StructureItemTest, AddsModifiesAndRefusesATakenName) {
    // The name is trimmed and the weight "40." is stored as 40.0.
    ASSERT_EQ(*save(1, " 综合分析 ", "40.", 0), ItemSaveResult::Added);
    ASSERT_EQ(*save(2, "言语表达", "60", 1), ItemSaveResult::Added);
    EXPECT_EQ(text("SELECT 显示名称 || '/' || 占分比 FROM 结构字段 WHERE 序号 = 1"),
              "综合分析/40.0");
    // The current row has the number in the box: modify, even to a taken name.
    ASSERT_EQ(*save(2, "言语表达能力", "55.5", 2), ItemSaveResult::Modified);
    EXPECT_EQ(text("SELECT 显示名称 || '/' || 占分比 FROM 结构字段 WHERE 序号 = 2"),
              "言语表达能力/55.5");
    // Number 3 is not the current row, so this is an add, and the taken name is refused.
    EXPECT_EQ(*save(3, "综合分析", "10", 2), ItemSaveResult::DuplicateName);
    EXPECT_EQ(*save(3, "   ", "10", 2), ItemSaveResult::BlankName);
    EXPECT_EQ(*save(3, "举止仪表", "", 2), ItemSaveResult::BlankWeight);
    EXPECT_EQ(text("SELECT count(*) FROM 结构字段"), "2");
}

// Once any non-zero structure score exists, adding, modifying and deleting items are all refused
// as Frozen.
TEST_F(StructureItemTest, FrozenOnceAStructureScoreExists) {
    ASSERT_EQ(*save(1, "综合分析", "100", 0), ItemSaveResult::Added);
    exec("INSERT INTO 考生得分 (面试代号, 考生序号, 结构得分) VALUES (?, '202403010001', 0)",
         {kCode});
    EXPECT_EQ(*save(2, "言语表达", "50", 1), ItemSaveResult::Added);  // 0 is not a score
    exec("UPDATE 考生得分 SET 结构得分 = 85.5");
    EXPECT_EQ(*save(3, "举止仪表", "50", 1), ItemSaveResult::Frozen);
    // Modifying the existing item 1 is frozen as well, not only adding.
    EXPECT_EQ(*save(1, "改名", "50", 1), ItemSaveResult::Frozen);
    EXPECT_EQ(*deleteStructureItem(*conn, QString::fromLatin1(kCode), 1), ItemDeleteResult::Frozen);
    EXPECT_EQ(text("SELECT group_concat(显示名称) FROM 结构字段"), "综合分析,言语表达");
    EXPECT_EQ(itemSaveMessage(ItemSaveResult::Frozen),
              QStringLiteral("您已经录入了该面试的结构分，不能再增加修改面试结构了！"));
}

}  // namespace
}  // namespace corvane::test

namespace corvane::test {
namespace {

// Fields are mapped to titles, and a listed field the recordset lacks still gets a column, whose
// cells hold no value.
TEST(RecordsetModelTest, ListsTheChosenFieldsAndStaysConsistent) {
    desktop::shell::RecordsetModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setColumns({{QStringLiteral("姓名"), QStringLiteral("考生姓名")},
                      {QStringLiteral("缺少"), QStringLiteral("无此列")}});
    model.setRecordset(store::Recordset({{"序号", "INTEGER"}, {"姓名", "TEXT"}},
                                        {{2, "乙"}, {1, "甲"}, {3, store::Value()}}));
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("考生姓名"));
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("乙"));
    EXPECT_FALSE(model.index(0, 1).data().isValid());
    // The sort acts on the recordset itself; refresh() makes the model show the new order.
    ASSERT_TRUE(model.recordset().sort("序号 DESC").ok());
    model.refresh();
    EXPECT_EQ(model.text(0, QStringLiteral("序号")), QStringLiteral("3"));
    // Row 0 is now number 3, whose name is a null value, so it shows as empty text.
    EXPECT_EQ(model.index(0, 0).data().toString(), QString());
    model.setHeaderStyle(0, Qt::red, true);
    EXPECT_TRUE(model.headerData(0, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
    // Clearing the header styles removes the colour as well as the bold font.
    model.clearHeaderStyles();
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::ForegroundRole).isValid());
}

}  // namespace
}  // namespace corvane::test
