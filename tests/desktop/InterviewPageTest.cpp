/*
 * Tests the interview setup page inside MainWindow. The areas covered are adding interviews from
 * the name and percentage boxes, refusals and their messages, the add mode against the current
 * interview, deleting interviews along with their Grid.ini sections and structure items, the
 * structure item editor and its weight filter, the grid's geometry and the structure choice saved
 * to 面试名称. Rows are stored before openWindow, so the page loads them when it is built. Widgets are
 * reached by object name through child.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <fstream>

#include "desktop/setup/InterviewPage.h"
#include "gridkit/GridIni.h"
#include "tests/desktop/DesktopFixture.h"

namespace corvane::test {
namespace {

class InterviewPageTest : public DesktopFixture {
protected:
    // Percentages are set with setValue, so range checks on typed text are not exercised here.
    void addThroughPage(const QString &name, int interview = 100, int written = 0) {
        child<QLineEdit>("Edit1")->setText(name);
        child<QSpinBox>("SpinEdit2")->setValue(interview);
        child<QSpinBox>("SpinEdit4")->setValue(written);
        child<QPushButton>("BitBtn1")->click();
    }
    QStringList selectorTexts() {
        QStringList out;
        auto *selector = child<QComboBox>("ComboBox1");
        for (int i = 0; i < selector->count(); ++i) {
            out.append(selector->itemText(i));
        }
        return out;
    }
    // Later codes are newer, and the selector lists the newest first, so it shows 三, 二, 一 with 三
    // current.
    void storeThree() {
        storeInterview("20240101080000", "一");
        storeInterview("20240201080000", "二", 60, 40);
        storeInterview("20240301080000", "三", 70, 30, "是");
    }
};

TEST_F(InterviewPageTest, FirstInterviewIsAddedWithoutChoosingAMode) {
    openWindow();
    prompter.expectNoMessages();
    // Outer spaces are trimmed while the inner quotes and "%" are kept. Storing the new interview
    // switches the page out of add mode and empties the disabled name box.
    addThroughPage(QStringLiteral("  2024年 \"春季\" 招聘 100%  "), 60, 40);
    EXPECT_EQ(text("SELECT 面试名称 || '/' || 占分比 || '/' || 笔试比 || '/' || 允许网页 || '/' || "
                   "成绩类型 FROM 面试名称"),
              "2024年 \"春季\" 招聘 100%/60/40/否/平均分");
    // A generated code is 14 characters long, like the stored ones.
    EXPECT_EQ(text("SELECT length(面试代号) FROM 面试名称"), "14");
    EXPECT_TRUE(child<QRadioButton>("RadioButton2")->isChecked());
    EXPECT_EQ(state->current()->name, QStringLiteral("2024年 \"春季\" 招聘 100%"));
    EXPECT_TRUE(child<QLineEdit>("Edit1")->text().isEmpty());
    EXPECT_FALSE(child<QLineEdit>("Edit1")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("BitBtn2")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>("CheckBox1")->isChecked());
    EXPECT_EQ(child<QTableView>("DBGrid1")->model()->rowCount(), 0);
}

TEST_F(InterviewPageTest, LongestNameIsStoredWhole) {
    openWindow();
    // 60 repetitions make 120 characters; the two extra are cut off, not refused.
    const QString name = QString(QStringLiteral("面试")).repeated(60);  // 120 characters
    addThroughPage(name + QStringLiteral("多余"));
    EXPECT_EQ(QString::fromStdString(text("SELECT 面试名称 FROM 面试名称")), name);
}

TEST_F(InterviewPageTest, RefusedAdditionsStoreNothing) {
    storeThree();
    openWindow();
    child<QRadioButton>("RadioButton1")->setChecked(true);
    const struct {
        const char *name;
        int interview, written;
        const char *message;
    } cases[] = {
        {"   ", 100, 0, nullptr},
        {"三", 100, 0, "已经存在该面试名称，请重新输入！"},  // the newest, first entry
        {" 一 ", 100, 0, "已经存在该面试名称，请重新输入！"},
    };
    for (const auto &c : cases) {
        prompter.clear();
        addThroughPage(QString::fromUtf8(c.name), c.interview, c.written);
        EXPECT_EQ(prompter.texts(),
                  c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList{})
            << c.name;
    }
    EXPECT_EQ(text("SELECT count(*) FROM 面试名称"), "3");
    EXPECT_EQ(selectorTexts(), (QStringList{"三", "二", "一"}));
}

TEST_F(InterviewPageTest, AddModeResetsTheBoxesAndKeepsTheCurrentInterview) {
    storeThree();
    openWindow();
    // Opening shows the current interview, 三 at 70, in a disabled box.
    EXPECT_EQ(child<QSpinBox>("SpinEdit2")->value(), 70);
    EXPECT_FALSE(child<QSpinBox>("SpinEdit2")->isEnabled());
    child<QRadioButton>("RadioButton1")->setChecked(true);
    // Add mode resets the boxes to 100 and 0 and disables the selector, while the current code
    // stays 三's.
    EXPECT_EQ(child<QSpinBox>("SpinEdit2")->value(), 100);
    EXPECT_EQ(child<QSpinBox>("SpinEdit4")->value(), 0);
    EXPECT_FALSE(child<QCheckBox>("CheckBox1")->isChecked());
    EXPECT_FALSE(child<QComboBox>("ComboBox1")->isEnabled());
    EXPECT_EQ(state->currentCode(), QStringLiteral("20240301080000"));
    prompter.clear();
    window->pageControl()->setCurrentIndex(1);
    // Changing page in add mode is refused with one message, and the first page stays.
    EXPECT_EQ(window->pageControl()->currentIndex(), 0);
    EXPECT_EQ(prompter.texts().size(), 1);
}

TEST_F(InterviewPageTest, DeletingSelectsTheFollowingOrLastEntry) {
    const struct {
        int deleted;
        const char *selected;
        const char *remaining;
    } cases[] = {{1, "一", "三,一"}, {2, "二", "三,二"}, {0, "二", "二,一"}};
    for (const auto &c : cases) {
        // Cleared each round so storeThree can insert the same codes again.
        exec("DELETE FROM 面试名称");
        storeThree();
        // Only the sections named with 二's code are checked, and only when 二 is the one deleted.
        // The unrelated [x] section must survive.
        std::ofstream(dir.file("Grid.ini"))
            << "[DBGridEh120240201080000]\na=1\n[DBGridEh1JG20240201080000]\nb=2\n[x]\n";
        openWindow();
        auto *selector = child<QComboBox>("ComboBox1");
        selector->setCurrentIndex(c.deleted);
        emit selector->activated(c.deleted);
        prompter.clear();
        prompter.answerQuestion(true);
        child<QPushButton>("BitBtn2")->click();
        EXPECT_EQ(selectorTexts().join(','), QString::fromUtf8(c.remaining)) << c.deleted;
        EXPECT_EQ(selector->currentText(), QString::fromUtf8(c.selected)) << c.deleted;
        EXPECT_EQ(state->current()->name, QString::fromUtf8(c.selected));
        EXPECT_EQ(window->interviewPage()->interviewList().size(), 2);
        EXPECT_EQ(text("SELECT count(*) FROM 面试名称"), "2");
        if (c.deleted == 1) {
            EXPECT_EQ(prompter.texts(),
                      QStringList{QStringLiteral(
                          "是否删除面试为：二的所有数据？一旦删除不能恢复，是则删除！")});
            EXPECT_FALSE(
                gridkit::LayoutSectionExists(dir.file("Grid.ini"), "DBGridEh120240201080000"));
            EXPECT_FALSE(
                gridkit::LayoutSectionExists(dir.file("Grid.ini"), "DBGridEh1JG20240201080000"));
            EXPECT_TRUE(gridkit::LayoutSectionExists(dir.file("Grid.ini"), "x"));
        }
    }
}

TEST_F(InterviewPageTest, DeletingTheOnlyInterviewLeavesAddModeAndNoIsNoDelete) {
    storeInterview("20240101080000", "一", 60, 40);
    exec("INSERT INTO 结构字段 VALUES ('20240101080000', 1, '综合', 100)");
    openWindow();
    prompter.answerQuestion(false);
    child<QPushButton>("BitBtn2")->click();
    EXPECT_EQ(text("SELECT count(*) FROM 面试名称"), "1");
    prompter.answerQuestion(true);
    child<QPushButton>("BitBtn2")->click();
    // Deleting an interview also removes its 结构字段 rows.
    EXPECT_EQ(text("SELECT count(*) FROM 结构字段"), "0");
    // With no interview left, the page falls back to add mode with its default values.
    EXPECT_TRUE(child<QRadioButton>("RadioButton1")->isChecked());
    EXPECT_EQ(child<QSpinBox>("SpinEdit2")->value(), 100);
    EXPECT_EQ(child<QSpinBox>("SpinEdit4")->value(), 0);
    EXPECT_TRUE(child<QComboBox>("ComboBox1")->currentText().isEmpty());
    EXPECT_FALSE(state->current().has_value());
    EXPECT_EQ(child<QTableView>("DBGrid1")->model()->rowCount(), 0);
}

TEST_F(InterviewPageTest, StructureItemsThroughTheEditor) {
    storeInterview("20240101080000", "一");
    std::ofstream(dir.file("Grid.ini")) << "[DBGridEh1JG20240101080000]\nb=2\n";
    openWindow();
    prompter.expectNoMessages();
    auto *number = child<QSpinBox>("SpinEdit5");
    auto *name = child<QLineEdit>("Edit10");
    auto *weight = child<QLineEdit>("Edit11");
    auto *grid = child<QTableView>("DBGrid1");
    // The weight box starts at 100.
    EXPECT_EQ(weight->text(), QStringLiteral("100"));
    EXPECT_FALSE(child<QPushButton>("BitBtn13")->isEnabled());

    const struct {
        int number;
        const char *name;
        const char *typed;
    } items[] = {{1, "综合分析", "40"}, {2, "言语表达", "3a0."}, {1, "综合分析能力", "30"}};
    for (const auto &item : items) {
        number->setValue(item.number);
        name->setText(QString::fromUtf8(item.name));
        weight->clear();
        QTest::keyClicks(weight, QString::fromUtf8(item.typed));
        child<QPushButton>("BitBtn11")->click();
    }
    EXPECT_EQ(text("SELECT group_concat(序号 || ':' || 显示名称 || ':' || 占分比) FROM 结构字段"),
              "1:综合分析能力:30.0,2:言语表达:30.0");
    EXPECT_EQ(grid->model()->rowCount(), 2);
    // The layout section for this interview's item grid is gone after the items change.
    EXPECT_FALSE(gridkit::LayoutSectionExists(dir.file("Grid.ini"), "DBGridEh1JG20240101080000"));
    // Choosing a number shows its item.
    number->setValue(2);
    EXPECT_EQ(name->text(), QStringLiteral("言语表达"));
    child<QPushButton>("BitBtn13")->click();
    EXPECT_EQ(text("SELECT group_concat(序号) FROM 结构字段"), "1");
}

TEST_F(InterviewPageTest, ATypedItemNumberIsTakenWholeAndRefusedOutOfRange) {
    storeInterview("20240101080000", "一");
    openWindow();
    auto *number = child<QSpinBox>("SpinEdit5");
    number->setFocus();
    number->selectAll();
    QTest::keyClicks(number, QStringLiteral("150"));
    // Typed text is not clamped to the box's range, so the add sees 150 and refuses it.
    EXPECT_EQ(number->text(), QStringLiteral("150"));
    child<QLineEdit>("Edit10")->setText(QStringLiteral("综合分析"));
    child<QPushButton>("BitBtn11")->click();
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("结构序号应为1到100，请重新输入！")});
    EXPECT_EQ(text("SELECT count(*) FROM 结构字段"), "0");
}

TEST_F(InterviewPageTest, EnterInTheItemEditorPressesAddOrModify) {
    storeInterview("20240101080000", "一");
    openWindow();
    prompter.expectNoMessages();
    child<QSpinBox>("SpinEdit5")->setValue(3);
    child<QLineEdit>("Edit10")->setText(QStringLiteral("举止仪表"));
    auto *weight = child<QLineEdit>("Edit11");
    weight->setFocus();
    weight->clear();
    QTest::keyClicks(weight, QStringLiteral("15"));
    // Return in the weight box works like pressing the add button.
    QTest::keyClick(weight, Qt::Key_Return);
    EXPECT_EQ(text("SELECT 序号 || ':' || 显示名称 || ':' || 占分比 FROM 结构字段"),
              "3:举止仪表:15.0");
}

TEST_F(InterviewPageTest, EnterAddsFromTheNameBoxAndStoresItemsOnlyFromTheItemEditor) {
    storeInterview("20240101080000", "一");
    exec("INSERT INTO 结构字段 VALUES ('20240101080000', 1, '综合', 100)");
    openWindow();
    prompter.expectNoMessages();
    child<QLineEdit>("Edit10")->setText(QStringLiteral("未存的名称"));  // typed, not stored
    child<QRadioButton>("RadioButton1")->setChecked(true);
    auto *percent = child<QSpinBox>("SpinEdit2");
    percent->setFocus();
    // Return in the percentage box adds nothing while the name box is empty.
    QTest::keyClick(percent, Qt::Key_Return);
    auto *name = child<QLineEdit>("Edit1");
    name->setFocus();
    name->setText(QStringLiteral("二"));
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(text("SELECT group_concat(面试名称) FROM 面试名称"), "一,二");
    // Edit10's unsaved text never reaches 结构字段 through the interview's Return.
    EXPECT_EQ(text("SELECT group_concat(显示名称) FROM 结构字段"), "综合");
    EXPECT_EQ(state->current()->name, QStringLiteral("二"));
}

TEST_F(InterviewPageTest, TypedPercentagesAreTakenWholeAndRefusedOutOfRange) {
    openWindow();
    const struct {
        const char *interview, *written, *message;
    } cases[] = {
        {"0", "0", "面试和笔试百分比不能均为0，请输入面试和笔试成绩占总成绩的百分比！"},
        {"150", "0", "面试百分比应为1到100，笔试百分比应为0到100，请重新输入！"},
        {"60", "140", "面试百分比应为1到100，笔试百分比应为0到100，请重新输入！"},
    };
    child<QLineEdit>("Edit1")->setText(QStringLiteral("新面试"));
    for (const auto &c : cases) {
        for (const auto &[box, typed] :
             {std::pair{"SpinEdit2", c.interview}, std::pair{"SpinEdit4", c.written}}) {
            auto *spin = child<QSpinBox>(box);
            // selectAll lets the typed text replace the box's value whole, as the text check
            // confirms.
            spin->selectAll();
            QTest::keyClicks(spin, QString::fromLatin1(typed));
            EXPECT_EQ(spin->text(), QString::fromLatin1(typed));
        }
        prompter.clear();
        child<QPushButton>("BitBtn1")->click();
        EXPECT_EQ(prompter.texts(), QStringList{QString::fromUtf8(c.message)}) << c.interview;
    }
    // No case reaches the table.
    EXPECT_EQ(text("SELECT count(*) FROM 面试名称"), "0");
}

TEST_F(InterviewPageTest, DeleteItemNeedsARowShownSelected) {
    storeInterview("20240101080000", "一");
    exec(
        "INSERT INTO 结构字段 VALUES ('20240101080000', 1, '综合', 60), "
        "('20240101080000', 2, '表达', 40)");
    openWindow();
    window->show();
    prompter.expectNoMessages();
    auto *grid = child<QTableView>("DBGrid1");
    grid->selectRow(1);
    QWidget *area = grid->viewport();
    // Ensures there is empty viewport below the last row, so the click lands on no row.
    ASSERT_GT(area->height(), grid->rowViewportPosition(1) + 2 * grid->rowHeight(1));
    QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(5, area->height() - 3));  // below the rows
    // The click below the rows clears the selection, which disables the delete button.
    EXPECT_TRUE(grid->selectionModel()->selectedRows().isEmpty());
    child<QPushButton>("BitBtn13")->click();
    EXPECT_EQ(text("SELECT count(*) FROM 结构字段"), "2");
    EXPECT_FALSE(child<QPushButton>("BitBtn13")->isEnabled());
    grid->selectRow(1);
    child<QPushButton>("BitBtn13")->click();
    EXPECT_EQ(text("SELECT group_concat(显示名称) FROM 结构字段"), "综合");
}

TEST_F(InterviewPageTest, ItemGridKeepsTheRightPartOfItsBoxWhenResized) {
    openWindow();
    window->show();
    auto *grid = child<QTableView>("DBGrid1");
    QWidget *box = grid->parentWidget();
    for (int width : {700, 900}) {
        window->resize(width + 40, 600);
        // Lets the layout apply the resize before the geometry is read.
        QCoreApplication::processEvents();
        // The grid keeps 330 px of its box for the editor and stays 6 px from the box's right
        // edge, at both widths.
        EXPECT_EQ(grid->width(), box->width() - 330) << width;
        EXPECT_EQ(grid->x() + grid->width(), box->width() - 6) << width;
    }
}

TEST_F(InterviewPageTest, WeightBoxFilterAsTyped) {
    storeInterview("20240101080000", "一");
    openWindow();
    auto *weight = child<QLineEdit>("Edit11");
    const struct {
        const char *typed;
        const char *kept;
    } cases[] = {{"0", ""}, {".", ""}, {"1.5.", "1.5"}, {"x", ""}, {"2b5", "25"}, {"05", "5"}};
    for (const auto &c : cases) {
        weight->clear();
        QTest::keyClicks(weight, QString::fromUtf8(c.typed));
        EXPECT_EQ(weight->text(), QString::fromUtf8(c.kept)) << c.typed;
    }
}

TEST_F(InterviewPageTest, FrozenItemsAndEmptyNamesAreRefusedWithTheirMessages) {
    storeInterview("20240101080000", "一");
    exec("INSERT INTO 结构字段 VALUES ('20240101080000', 1, '综合', 100)");
    openWindow();
    child<QLineEdit>("Edit10")->setText(QStringLiteral("  "));
    child<QSpinBox>("SpinEdit5")->setValue(2);
    child<QPushButton>("BitBtn11")->click();
    EXPECT_EQ(prompter.lastText(),
              QStringLiteral("您还没有录入面试结构的显示名称，请先录入显示名称！"));
    // Once a 结构得分 exists for the interview, its structure items can no longer be deleted.
    exec("INSERT INTO 考生得分 (面试代号, 考生序号, 结构得分) VALUES ('20240101080000', 'k', 80)");
    child<QSpinBox>("SpinEdit5")->setValue(1);
    child<QPushButton>("BitBtn13")->click();
    EXPECT_EQ(prompter.lastText(),
              QStringLiteral("您已经录入了该面试的结构分，不能再删除面试结构了！"));
    EXPECT_EQ(text("SELECT count(*) FROM 结构字段"), "1");
}

TEST_F(InterviewPageTest, StructureChoiceWithoutItemsStoresTheAverage) {
    storeInterview("20240101080000", "一");
    openWindow();
    prompter.expectNoMessages();
    child<QCheckBox>("CheckBox1")->setChecked(true);
    child<QRadioButton>("RadioButton7")->setChecked(true);
    // With no structure items, the structure choice stores 平均分 and RadioButton6 is checked
    // instead. The web choice is still stored and reaches interviewList.
    child<QPushButton>("BitBtn17")->click();
    EXPECT_EQ(text("SELECT 允许网页 || 成绩类型 FROM 面试名称"), "是平均分");
    EXPECT_TRUE(child<QRadioButton>("RadioButton6")->isChecked());
    EXPECT_EQ(window->interviewPage()->interviewList()[0].webAllowed, QStringLiteral("是"));
    exec("INSERT INTO 结构字段 VALUES ('20240101080000', 1, '综合', 100)");
    child<QRadioButton>("RadioButton7")->setChecked(true);
    child<QPushButton>("BitBtn17")->click();
    // With an item present, the same choice stores 结构分.
    EXPECT_EQ(text("SELECT 成绩类型 FROM 面试名称"), "结构分");
}

}  // namespace
}  // namespace corvane::test
