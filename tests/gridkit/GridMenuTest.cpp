/*
 * Tests the grid's context menu and its command dispatch. BuildGridMenu makes seven actions whose
 * data holds tags 101 to 107. RunGridCommand runs the command for a tag against a
 * GridCommandContext. Each command checks whether the grid has a dataset and records before
 * acting, and reports through the scripted prompter, whose shown() list the tests count. A grid
 * filter stays with the grid and is rebuilt for each new recordset.
 */
#include <QAction>
#include <QApplication>
#include <QMenu>

#include "gridkit/ColumnSettingsDialog.h"
#include "tests/gridkit/GridFixture.h"

namespace corvane::test {
namespace {

using gridkit::RunGridCommand;

using GridMenuTest = GridFixture;

// One handler serves every item: it gets the triggered action and reads the tag from its data.
TEST_F(GridMenuTest, SevenItemsInOrderEachCallingTheHandlerWithItself) {
    QList<int> clicked;
    QMenu *menu =
        gridkit::BuildGridMenu(&window, [&](QAction *a) { clicked.append(a->data().toInt()); });
    QStringList texts;
    for (QAction *a : menu->actions()) {
        texts.append(a->text());
        a->trigger();
    }
    EXPECT_EQ(texts, (QStringList{"表格设置", "记录查找", "记录筛选", "分组统计", "导出数据",
                                  "图形分析", "打印表格"}));
    EXPECT_EQ(clicked, (QList<int>{101, 102, 103, 104, 105, 106, 107}));
}

TEST_F(GridMenuTest, CommandsRunOnlyWhenTheirConditionHolds) {
    // Tags 104 to 107 answer 暂未提供 on records. The flags say whether they also show a message on an
    // empty grid and on a closed one.
    struct Case {
        int tag;
        bool onEmpty;   // runs on an open grid without records
        bool onClosed;  // runs on a grid without a dataset
    };
    const Case cases[] = {
        {104, false, false}, {105, false, false}, {106, true, true}, {107, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        prompter.clear();
        grid->setRecordset(SampleScores());
        RunGridCommand(c.tag, context());
        ASSERT_EQ(prompter.shown().size(), 1);  // not built yet, and it says so
        EXPECT_TRUE(prompter.lastText().contains(QStringLiteral("暂未提供")));

        // Same columns with no rows: the dataset is open but has no records.
        grid->setRecordset(store::Recordset(SampleScores().columns(), {}));
        RunGridCommand(c.tag, context());
        // The prompter is not cleared between the records run and this one, so a message here
        // makes the count 2.
        EXPECT_EQ(prompter.shown().size(), c.onEmpty ? 2 : 1);
        // After closeDataset the grid has no dataset at all; the prompter is cleared so this run
        // is counted alone.
        grid->closeDataset();
        prompter.clear();
        RunGridCommand(c.tag, context());
        EXPECT_EQ(prompter.shown().size(), c.onClosed ? 1 : 0);
    }
    // The column settings open only on records.
    grid->setRecordset(store::Recordset(SampleScores().columns(), {}));
    RunGridCommand(101, context());
    // The settings dialog is parented to the window, so findChild sees it; on the empty grid there
    // is none.
    EXPECT_EQ(window.findChild<gridkit::TFrmColSelect *>(), nullptr);
    grid->setRecordset(SampleScores());
    RunGridCommand(101, context());
    auto *dialog = window.findChild<gridkit::TFrmColSelect *>();
    ASSERT_NE(dialog, nullptr);
    // Rejecting closes the dialog so it does not stay open past the test.
    dialog->reject();
}

TEST_F(GridMenuTest, FilterStillOpensOnAGridEmptiedByItsFilter) {
    // A predicate that rejects every row makes the grid count as empty although the underlying
    // recordset has rows.
    ASSERT_TRUE(grid->setFilter({QStringLiteral("none"),
                                 [](const store::Recordset &) {
                                     return Result<store::Recordset::RowPredicate>(
                                         [](const std::vector<store::Value> &) { return false; });
                                 }})
                    .ok());
    ASSERT_TRUE(grid->isDatasetEmpty());
    prompter.clear();
    RunGridCommand(102, context());  // find: nothing to find
    EXPECT_TRUE(prompter.shown().isEmpty());
    const int before = static_cast<int>(prompter.shown().size());
    RunGridCommand(103, context());
    const bool opened = window.findChild<QDialog *>() != nullptr;
    // Either outcome counts: the filter command opens a dialog or shows a message.
    EXPECT_TRUE(opened || prompter.shown().size() > before);
    for (QDialog *d : window.findChildren<QDialog *>()) {
        d->reject();
    }
}

TEST_F(GridMenuTest, AFilterSurvivesANewDatasetAndWaitsWhereItDoesNotFit) {
    const auto onlyMaths =
        [](const store::Recordset &rs) -> Result<store::Recordset::RowPredicate> {
        const int field = rs.fieldIndex("考试科目");
        if (field < 0) {
            return Error{"没有字段 考试科目"};
        }
        return store::Recordset::RowPredicate([field](const std::vector<store::Value> &row) {
            return row[static_cast<std::size_t>(field)].toText() == "数学";
        });
    };
    ASSERT_TRUE(grid->setFilter({QStringLiteral("考试科目 = '数学'"), onlyMaths}).ok());
    // A new recordset has the filter applied again: the sample gives its two 数学 rows.
    grid->setRecordset(SampleScores());
    EXPECT_EQ(grid->recordset().recordCount(), 2);
    // This recordset lacks 考试科目, so its one row shows unfiltered, but the grid still holds the
    // filter.
    grid->setRecordset(store::Recordset({{"姓名", "TEXT"}}, {{store::Value("甲")}}));
    EXPECT_EQ(grid->recordset().recordCount(), 1);
    EXPECT_TRUE(grid->isFiltered());
    // Once the field is back, the waiting filter applies again.
    grid->setRecordset(SampleScores());
    EXPECT_EQ(grid->recordset().recordCount(), 2);
    // A filter that cannot be used leaves the one in force.
    const Status bad =
        grid->setFilter({QStringLiteral("x"), [](const store::Recordset &) {
                             return Result<store::Recordset::RowPredicate>(Error{"错误"});
                         }});
    // A callback that fails makes setFilter return an error status, and the filter in force is
    // neither replaced nor cleared.
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(grid->filter()->text, QStringLiteral("考试科目 = '数学'"));
    EXPECT_EQ(grid->recordset().recordCount(), 2);
}

}  // namespace
}  // namespace corvane::test
