/*
 * Drives the record-filter dialog through its named controls, on the grid, prompter and window
 * that FindFilterFixture provides. A condition is entered with cbb3 (join), cbb1 (column caption),
 * cbb2 (comparison) and edt1 (value), and btn1 adds it as a line to the lst1 text. btn3 applies
 * that text as the grid's filter and closes the dialog; btn4 cancels and btn2 clears the list. The
 * tests check the offered choices, the lines built, the rows left visible, and how opening,
 * failing and cancelling treat the filter already in force.
 */
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "gridkit/FindFilter.h"
#include "gridkit/TFormSetColor.h"
#include "tests/gridkit/FindFilterFixture.h"

namespace corvane::test {
namespace {

class FilterDialogTest : public FindFilterFixture {
protected:
    QDialog *open() {
        QDialog *dialog = gridkit::ShowFilterDialog(*grid, prompter, m_window.get());
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }

    // One condition as the dialog's controls take it; the first step of each list below leaves
    // join empty.
    struct Step {
        QString join, caption, condition, value;
    };

    // Enters each condition in the dialog's controls and presses "添加条件".
    static void add(QDialog *dialog, const std::vector<Step> &steps) {
        for (const auto &s : steps) {
            child<QComboBox>(dialog, "cbb3")->setCurrentText(s.join);
            child<QComboBox>(dialog, "cbb1")->setCurrentText(s.caption);
            child<QComboBox>(dialog, "cbb2")->setCurrentText(s.condition);
            child<QComboBox>(dialog, "edt1")->setCurrentText(s.value);
            child<QPushButton>(dialog, "btn1")->click();
        }
    }

    // The lines added so far, one condition per line.
    static QString conditions(QDialog *dialog) {
        return child<QPlainTextEdit>(dialog, "lst1")->toPlainText();
    }
};

TEST_F(FilterDialogTest, OffersVisibleColumnsConditionWordsAndValues) {
    // Hiding 序号 drops it from the column choices. The caption 笔试成绩 stands for field 笔试得分, which is
    // the name the built lines use.
    grid->setColumnVisible(grid->positionOfField(QStringLiteral("序号")), false);
    // Set to 4 so that the move back to record 0 on opening can be seen.
    grid->setCurrentRecord(4);
    QDialog *dialog = open();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("记录筛选"));
    EXPECT_EQ(items(child<QComboBox>(dialog, "cbb1")),
              QStringList({"姓名", "考试科目", "笔试成绩"}));
    auto *condition = child<QComboBox>(dialog, "cbb2");
    EXPECT_EQ(items(condition), QStringList({"包含", "等于", "不等于", "大于", "小于", "大于或等于",
                                             "小于或等于", "不包含"}));
    EXPECT_EQ(condition->currentText(), QStringLiteral("包含"));
    EXPECT_EQ(items(child<QComboBox>(dialog, "cbb3")), QStringList({"并且", "或者"}));
    EXPECT_EQ(child<QComboBox>(dialog, "cbb3")->currentText(), QStringLiteral("并且"));
    // The first column's values are offered at once, and the grid goes to its first record.
    auto *values = child<QComboBox>(dialog, "edt1");
    // The values come from the first offered column, 姓名, in record order.
    EXPECT_EQ(items(values), QStringList({"王小明", "Wang", "李四", "王", "WANG li", "O'Brien"}));
    EXPECT_EQ(values->currentText(), QStringLiteral("王小明"));
    EXPECT_EQ(grid->currentRecord(), 0);
    child<QComboBox>(dialog, "cbb1")->setCurrentText(QStringLiteral("考试科目"));
    // Picking another column refills the value list with that column's distinct values.
    EXPECT_EQ(items(values), QStringList({"语文", "数学"}));
}

TEST_F(FilterDialogTest, ValueListHoldsTheFirstFiftyDistinctValues) {
    std::vector<std::vector<store::Value>> rows;
    for (int i = 0; i < 120; ++i) {
        // i % 60 gives 60 distinct names, each on two rows. Only the first 50 in record order (考生0
        // to 考生49) are offered, with no repeats from the second round.
        rows.push_back({i + 1, "考生" + std::to_string(i % 60)});
    }
    grid->setRecordset(store::Recordset({{"序号", "INTEGER"}, {"姓名", "TEXT"}}, std::move(rows)));
    QDialog *dialog = open();
    child<QComboBox>(dialog, "cbb1")->setCurrentText(QStringLiteral("姓名"));
    const QStringList values = items(child<QComboBox>(dialog, "edt1"));
    ASSERT_EQ(values.size(), 50);
    EXPECT_EQ(values.front(), QStringLiteral("考生0"));
    EXPECT_EQ(values.back(), QStringLiteral("考生49"));
}

// Each list of conditions entered in the dialog gives its condition lines and, applied, its rows.
TEST_F(FilterDialogTest, ConditionListsGiveTheirLinesAndRows) {
    // Joins become and/or. Contains and its negation become like and not like with % on both
    // sides. Every value is quoted, with inner quotes doubled, and lines name the field rather
    // than the caption. In the last case the unknown comparison adds nothing, the second step
    // becomes the first line, and the third step, lacking a join, is dropped.
    const struct {
        std::vector<Step> steps;
        QString lines;
        std::vector<int> rows;
    } cases[] = {
        {{{"", "笔试成绩", "大于", "80"}}, "笔试得分 > '80'", {1, 2, 5}},
        {{{"", "笔试成绩", "大于", "80"}, {"或者", "姓名", "包含", "王"}},
         "笔试得分 > '80'\nor 姓名 like '%王%'",
         {1, 2, 4, 5}},
        {{{"", "考试科目", "等于", "语文"}, {"并且", "笔试成绩", "大于或等于", "85.5"}},
         "考试科目 = '语文'\nand 笔试得分 >= '85.5'",
         {1, 5}},
        {{{"", "姓名", "不包含", "wang"}, {"并且", "考试科目", "不等于", "语文"}},
         "姓名 not like '%wang%'\nand 考试科目 <> '语文'",
         {4, 6}},
        {{{"", "笔试成绩", "小于", "60"}, {"或者", "笔试成绩", "小于或等于", "60"}},
         "笔试得分 < '60'\nor 笔试得分 <= '60'",
         {3, 6}},
        {{{"", "姓名", "等于", "O'Brien"}}, "姓名 = 'O''Brien'", {6}},
        // A missing comparison or join word adds nothing.
        {{{"", "姓名", "像", "王"}, {"", "姓名", "等于", "王"}, {"", "姓名", "等于", "李四"}},
         "姓名 = '王'",
         {4}},
    };
    // Each case opens a fresh dialog, because the previous OK closed the last one.
    for (const auto &c : cases) {
        QDialog *dialog = open();
        add(dialog, c.steps);
        EXPECT_EQ(conditions(dialog), c.lines);
        child<QPushButton>(dialog, "btn3")->click();
        EXPECT_FALSE(isOpen(dialog)) << c.lines.toStdString();
        EXPECT_EQ(shownRecords(), c.rows) << c.lines.toStdString();
        EXPECT_TRUE(prompter.shown().isEmpty());
    }
}

TEST_F(FilterDialogTest, OkWithAnEmptyListAddsTheTypedValueOrStaysOpen) {
    QDialog *dialog = open();
    // A blank value with an empty list leaves nothing to add, so OK keeps the dialog open and sets
    // no filter.
    child<QComboBox>(dialog, "edt1")->setCurrentText(QStringLiteral("  "));
    child<QPushButton>(dialog, "btn3")->click();
    EXPECT_TRUE(isOpen(dialog));
    EXPECT_FALSE(grid->isFiltered());

    child<QComboBox>(dialog, "cbb1")->setCurrentText(QStringLiteral("姓名"));
    // With a typed value and the default comparison 包含, OK adds that single condition itself
    // before applying it.
    child<QComboBox>(dialog, "edt1")->setCurrentText(QStringLiteral("王"));
    child<QPushButton>(dialog, "btn3")->click();
    EXPECT_FALSE(isOpen(dialog));
    EXPECT_EQ(grid->filter()->text, QStringLiteral("姓名 like '%王%'"));
    EXPECT_EQ(shownRecords(), (std::vector<int>{1, 4}));
}

// Hand-edited texts that cannot be evaluated: a clear message, the dialog stays open and the
// filter that was in force when it opened comes back.
TEST_F(FilterDialogTest, BadHandEditedTextKeepsTheEarlierFilter) {
    // This filter leaves rows 2, 4 and 6, which each failed OK must bring back.
    ASSERT_TRUE(grid->setFilter(gridkit::RecordFilter(QStringLiteral("考试科目 = '数学'"))).ok());
    const QString bad[] = {
        QStringLiteral("姓名 = '王"),
        QStringLiteral("总分 > '1'"),
        QStringLiteral("姓名 '王'"),
        QStringLiteral("笔试得分 > '八十'"),
        QStringLiteral("a'); drop table 评委考生;-- = '1'"),
        QString(1000000, QLatin1Char('(')),
    };
    // The texts cover an unpaired quote, an unknown field, a missing comparison, a non-number for
    // a numeric field, a statement-like name and a million open brackets.
    for (const QString &text : bad) {
        // Cleared each round so that exactly one message is counted per text.
        prompter.clear();
        QDialog *dialog = open();
        EXPECT_EQ(shownRecords().size(), 6u) << "opening removes the filter";
        child<QPlainTextEdit>(dialog, "lst1")->setPlainText(text);
        child<QPushButton>(dialog, "btn3")->click();
        ASSERT_EQ(prompter.shown().size(), 1);
        EXPECT_EQ(prompter.shown().front().kind, ScriptedPrompter::Kind::Error);
        EXPECT_TRUE(prompter.lastText().startsWith(QStringLiteral("筛选条件")))
            << prompter.lastText().toStdString();
        EXPECT_TRUE(isOpen(dialog));
        // The failed OK restores the filter that was in force when the dialog opened.
        EXPECT_EQ(shownRecords(), (std::vector<int>{2, 4, 6}));
        dialog->close();
    }
}

TEST_F(FilterDialogTest, TheFilterBelongsToTheDatasetUntilTheDialogOpens) {
    QDialog *dialog = open();
    add(dialog, {{"", "姓名", "包含", "王"}});
    child<QPushButton>(dialog, "btn3")->click();
    ASSERT_EQ(shownRecords(), (std::vector<int>{1, 4}));

    // A refresh of the results brings a new snapshot; the filter applies to it as well.
    auto fresh = candidates();
    grid->setRecordset(std::move(fresh));
    EXPECT_EQ(shownRecords(), (std::vector<int>{1, 4}));

    // Opening and cancelling removes it.
    dialog = open();
    EXPECT_FALSE(grid->isFiltered());
    // Cancel does not bring back what opening removed, unlike the failed OK above.
    child<QPushButton>(dialog, "btn4")->click();
    EXPECT_FALSE(grid->isFiltered());
    EXPECT_EQ(shownRecords().size(), 6u);
}

// A filter that leaves no record must not lock the operator out of the full list.
TEST_F(FilterDialogTest, AGridEmptiedByItsFilterStillOpensTheDialog) {
    ASSERT_TRUE(grid->setFilter(gridkit::RecordFilter(QStringLiteral("姓名 = '没有这个人'"))).ok());
    ASSERT_TRUE(grid->isDatasetEmpty());
    // The find dialog refuses a view its filter has emptied, while the filter dialog opens, lifts
    // the filter and offers all six values.
    EXPECT_EQ(gridkit::ShowFindDialog(*grid, prompter, m_window.get()), nullptr);
    QDialog *dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(shownRecords().size(), 6u);
    EXPECT_EQ(items(child<QComboBox>(dialog, "edt1")).size(), 6);
    dialog->close();

    grid->clearFilter();
    // A snapshot with no rows at all gets no filter dialog either.
    grid->setRecordset(store::Recordset({{"姓名", "TEXT"}}, {}));
    EXPECT_EQ(gridkit::ShowFilterDialog(*grid, prompter, m_window.get()), nullptr);
}

TEST_F(FilterDialogTest, ClearingTheListAsksFirst) {
    QDialog *dialog = open();
    add(dialog, {{"", "姓名", "等于", "王"}});
    // The scripted answer decides the next question: no keeps the list and yes clears it.
    prompter.answerQuestion(false);
    child<QPushButton>(dialog, "btn2")->click();
    EXPECT_EQ(conditions(dialog), QStringLiteral("姓名 = '王'"));
    prompter.answerQuestion(true);
    child<QPushButton>(dialog, "btn2")->click();
    EXPECT_TRUE(conditions(dialog).isEmpty());
    EXPECT_EQ(prompter.texts(), QStringList({"确认清除", "确认清除"}));
    // The question is asked only when there is something to clear.
    child<QPushButton>(dialog, "btn2")->click();  // an empty list asks nothing
    EXPECT_EQ(prompter.texts().size(), 2);
}

// Two judges of one name: their columns share the caption but not the field. The entry picked
// in the list decides the field, so each judge's column can be filtered.
TEST_F(FilterDialogTest, SameCaptionsFilterTheColumnPicked) {
    grid->setRecordset(store::Recordset({{"序号", "INTEGER"}, {"张伟", "REAL"}, {"张伟2", "REAL"}},
                                        {{1, 90.0, 70.0}, {2, 70.0, 90.0}}));
    // The caption is changed through columnAt, followed by columnsChanged, so both judge columns
    // read 张伟.
    grid->columnAt(grid->positionOfField(QStringLiteral("张伟2"))).caption = QStringLiteral("张伟");
    grid->columnsChanged();
    QDialog *dialog = open();
    auto *item = child<QComboBox>(dialog, "cbb1");
    // Index 0 is 序号, so indexes 1 and 2 are the two 张伟 entries, and each line uses its own entry's
    // field.
    item->setCurrentIndex(1);
    child<QComboBox>(dialog, "cbb2")->setCurrentText(QStringLiteral("大于"));
    child<QComboBox>(dialog, "edt1")->setCurrentText(QStringLiteral("80"));
    child<QPushButton>(dialog, "btn1")->click();
    item->setCurrentIndex(2);
    child<QComboBox>(dialog, "cbb2")->setCurrentText(QStringLiteral("大于"));
    child<QComboBox>(dialog, "edt1")->setCurrentText(QStringLiteral("80"));
    child<QPushButton>(dialog, "btn1")->click();
    // The second condition takes the default join 并且, written as and.
    EXPECT_EQ(conditions(dialog), QStringLiteral("张伟 > '80'\nand 张伟2 > '80'"));
    dialog->close();
}

}  // namespace
}  // namespace corvane::test
