#include <QAction>
#include <QApplication>
#include <QMenu>

#include "gridkit/ChartWindow.h"
#include "gridkit/ColumnSettingsDialog.h"
#include "gridkit/GroupDialog.h"
#include "tests/gridkit/GridFixture.h"

namespace corvane::test {
namespace {

using gridkit::RunGridCommand;

using GridMenuTest = GridFixture;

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
    enum class State { Records, Empty, Closed };
    auto setState = [this](State state) {
        if (state == State::Records)
            grid->setRecordset(SampleScores());
        else if (state == State::Empty)
            grid->setRecordset(store::Recordset(SampleScores().columns(), {}));
        else
            grid->closeDataset();
    };
    for (State state : {State::Records, State::Empty, State::Closed}) {
        SCOPED_TRACE(static_cast<int>(state));
        const bool records = state == State::Records;
        setState(state);
        // 分组统计 opens its dialog only on records.
        RunGridCommand(104, context());
        auto *group = window.findChild<gridkit::GroupDialog *>();
        EXPECT_EQ(group != nullptr, records);
        delete group;
        // 导出数据 asks for a file only on records (cancelled here).
        prompter.clear();
        if (records)
            prompter.answerFile(QString());
        RunGridCommand(105, context());
        EXPECT_EQ(prompter.shown().size(), records ? 1 : 0);
        // 图形分析 opens on any grid, even without records or a dataset.
        RunGridCommand(106, context());
        auto *chart = window.findChild<gridkit::ChartWindow *>();
        EXPECT_NE(chart, nullptr);
        delete chart;
        // 打印表格 prints nothing without records (its preview is tested with the printing).
        if (!records) {
            RunGridCommand(107, context());
            EXPECT_EQ(window.findChild<QDialog *>(), nullptr);
        }
    }
    // The column settings open only on records.
    grid->setRecordset(store::Recordset(SampleScores().columns(), {}));
    RunGridCommand(101, context());
    EXPECT_EQ(window.findChild<gridkit::TFrmColSelect *>(), nullptr);
    grid->setRecordset(SampleScores());
    RunGridCommand(101, context());
    auto *dialog = window.findChild<gridkit::TFrmColSelect *>();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
}

TEST_F(GridMenuTest, FilterStillOpensOnAGridEmptiedByItsFilter) {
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
    grid->setRecordset(SampleScores());
    EXPECT_EQ(grid->recordset().recordCount(), 2);
    grid->setRecordset(store::Recordset({{"姓名", "TEXT"}}, {{store::Value("甲")}}));
    EXPECT_EQ(grid->recordset().recordCount(), 1);
    EXPECT_TRUE(grid->isFiltered());
    grid->setRecordset(SampleScores());
    EXPECT_EQ(grid->recordset().recordCount(), 2);
    // A filter that cannot be used leaves the one in force.
    const Status bad =
        grid->setFilter({QStringLiteral("x"), [](const store::Recordset &) {
                             return Result<store::Recordset::RowPredicate>(Error{"错误"});
                         }});
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(grid->filter()->text, QStringLiteral("考试科目 = '数学'"));
    EXPECT_EQ(grid->recordset().recordCount(), 2);
}

}  // namespace
}  // namespace corvane::test
