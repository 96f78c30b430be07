/*
 * Drives the second page of the main window through its named child widgets and checks the roster
 * list that judge and candidate batches fill. Every test starts from one stored interview with
 * code kCode, the window open and page index 1 current. The helpers read the list, DBGrid2,
 * through its model, and batch() sets the category, subject and count before clicking the add
 * button. Results are checked both in the widgets and by SQL on 评委考生, and messages through the
 * fixture's prompter.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolTip>
#include <fstream>

#include "desktop/shell/RecordsetModel.h"
#include "gridkit/GridIni.h"
#include "tests/desktop/DesktopFixture.h"

namespace corvane::test {
namespace {

// Interview code. The grid layout section names checked below, such as DBGridEh120240301090000,
// end with it.
constexpr const char *kCode = "20240301090000";

class RosterPageTest : public DesktopFixture {
protected:
    void SetUp() override {
        DesktopFixture::SetUp();
        // Stored before openWindow, since the page rules guard pages 1 to 3 while no interview is
        // open and index 1 is needed below.
        storeInterview(kCode, "招聘面试", 50, 50);
        openWindow();
        window->pageControl()->setCurrentIndex(1);
    }
    QTableView *grid() { return child<QTableView>("DBGrid2"); }
    // Returns the model's display text, so a null value comes back as an empty string.
    QString cell(int row, int column) {
        return grid()->model()->index(row, column).data().toString();
    }
    // Collects one column top to bottom in the model's current order, so the sort tests can
    // compare whole columns.
    QStringList column(int c) {
        QStringList out;
        for (int r = 0; r < grid()->model()->rowCount(); ++r) {
            out.append(cell(r, c));
        }
        return out;
    }
    // The count is set last, after the category and subject choices, which can switch the count
    // box on or off. An empty subject leaves ComboBox9 empty, and candidate batches refuse that.
    void batch(const QString &category, const QString &subject, int count) {
        child<QComboBox>("ComboBox3")->setCurrentText(category);
        child<QComboBox>("ComboBox9")->setCurrentText(subject);
        child<QSpinBox>("SpinEdit7")->setValue(count);
        child<QPushButton>("BitBtn15")->click();
    }
};

// A judge batch of three names its people 主评委, 评委2 and 评委3, hides column 0 and shows a password
// column. It then locks further judge batches and drops this interview's saved grid layout.
TEST_F(RosterPageTest, JudgeBatchFillsTheListAndLocksTheBatch) {
    // Any prompt during this test fails it, so a judge batch must finish without a message.
    prompter.expectNoMessages();
    // Plants a layout section for this interview's grid, so the last check can see that the batch
    // removed it.
    std::ofstream(dir.file("Grid.ini")) << "[DBGridEh120240301090000]\na=1\n";
    EXPECT_EQ(child<QComboBox>("ComboBox3")->currentText(), QStringLiteral("评委"));
    // With the judge category chosen the subject box is disabled, so judges carry no subject.
    EXPECT_FALSE(child<QComboBox>("ComboBox9")->isEnabled());
    EXPECT_EQ(child<QLabel>("LabelScore")->text(), QStringLiteral("登录密码："));
    batch(QStringLiteral("评委"), {}, 3);
    EXPECT_EQ(column(2), (QStringList{"主评委", "评委2", "评委3"}));
    EXPECT_TRUE(grid()->isColumnHidden(0));
    EXPECT_EQ(grid()->model()->headerData(3, Qt::Horizontal).toString(),
              QStringLiteral("登录密码"));
    // Only the length of the generated password is fixed here (8 characters), not its content.
    EXPECT_EQ(cell(0, 3).size(), 8);
    EXPECT_EQ(child<QLineEdit>("Edit2")->text(),
              QStringLiteral("主评委"));  // the first person shown
    // Once judges exist, both the add button and the count box stay disabled.
    EXPECT_FALSE(child<QPushButton>("BitBtn15")->isEnabled());
    EXPECT_FALSE(child<QSpinBox>("SpinEdit7")->isEnabled());
    EXPECT_FALSE(gridkit::LayoutSectionExists(dir.file("Grid.ini"), "DBGridEh120240301090000"));
}

// A typed number is taken whole and one out of range is refused with its message; a batch box
// that cannot add shows no leftover number.
TEST_F(RosterPageTest, TypedNumbersAreTakenWholeAndTheClosedBatchShowsNone) {
    auto *batchSize = child<QSpinBox>("SpinEdit7");
    // The box starts at 6, but batch() then sets 30, the judge maximum named in the range test, so
    // exactly 30 rows are added.
    batchSize->setValue(6);
    batch(QStringLiteral("评委"), {}, 30);
    EXPECT_EQ(text("SELECT count(*) FROM 评委考生 WHERE 类别 = '评委'"), "30");
    EXPECT_FALSE(batchSize->isEnabled());
    // A disabled count box shows empty text rather than the last count.
    EXPECT_EQ(batchSize->text(), QString());
    child<QComboBox>("ComboBox3")->setCurrentText(QStringLiteral("考生"));
    child<QComboBox>("ComboBox9")->setCurrentText(QStringLiteral("数学"));
    EXPECT_TRUE(batchSize->isEnabled());
    // Candidates with a subject can still be added, so the box comes back enabled and shows 1.
    EXPECT_EQ(batchSize->text(), QStringLiteral("1"));
    child<QComboBox>("ComboBox3")->setCurrentText(QStringLiteral("评委"));
    // Back on judges, who already exist, the box is empty again.
    EXPECT_EQ(batchSize->text(), QString());

    auto *number = child<QSpinBox>("SpinEdit1");
    number->setFocus();
    number->selectAll();
    // Typed keystrokes, not setValue: the box keeps 2000 as its text, and the 1 to 1000 check only
    // happens when the save button is clicked.
    QTest::keyClicks(number, QStringLiteral("2000"));
    EXPECT_EQ(number->text(), QStringLiteral("2000"));
    prompter.clear();
    child<QPushButton>("BitBtn4")->click();
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("评委序号应为1到1000，请重新输入！")});
    // The refused number wrote nothing: no row has a number above the 30 added.
    EXPECT_EQ(text("SELECT count(*) FROM 评委考生 WHERE 序号 > 30"), "0");
}

// The list uses its whole width and shows a cut name whole as a tool tip; the key field looks
// read-only and a batch never leaves the focus in it.
TEST_F(RosterPageTest, CutNamesShowAsToolTipsAndTheKeyFieldTakesNoFocus) {
    window->show();
    window->activateWindow();
    // The window has to be shown and active so that QApplication::focusWidget reflects where focus
    // went.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto *key = child<QLineEdit>("Edit9");
    EXPECT_EQ(key->focusPolicy(), Qt::NoFocus);
    // Edit9 takes no focus, and its base colour equals the window colour, so it looks read-only.
    EXPECT_EQ(key->palette().color(QPalette::Base), key->palette().color(QPalette::Window));
    // Focus starts on the add button, which the batch disables; focus then has to land somewhere
    // other than Edit9.
    child<QPushButton>("BitBtn15")->setFocus();
    batch(QStringLiteral("评委"), {}, 2);
    EXPECT_FALSE(child<QPushButton>("BitBtn15")->isEnabled());
    EXPECT_NE(QApplication::focusWidget(), key);

    const QString longName = QStringLiteral("欧阳诸葛司马上官端木皇甫尉迟公羊澹台公冶");
    // Twenty characters, which the test relies on being too long for the name column.
    ASSERT_EQ(longName.size(), 20);
    exec("UPDATE 评委考生 SET 姓名 = ? WHERE 序号 = 2", {longName.toStdString()});
    // Leaving and re-entering the page reloads the list, so the name changed by SQL shows up.
    window->pageControl()->setCurrentIndex(0);
    window->pageControl()->setCurrentIndex(1);
    QApplication::processEvents();
    // The header length equals the viewport width, so the columns fill the whole width.
    EXPECT_EQ(grid()->horizontalHeader()->length(), grid()->viewport()->width());

    // Sends a tool-tip help event at the cell centre, as a hovering mouse would, and returns the
    // tool tip text it produced.
    auto toolTipAt = [this](int row, int column) {
        const QRect rect = grid()->visualRect(grid()->model()->index(row, column));
        QHelpEvent help(QEvent::ToolTip, rect.center(),
                        grid()->viewport()->mapToGlobal(rect.center()));
        QApplication::sendEvent(grid()->viewport(), &help);
        return QToolTip::text();
    };
    EXPECT_EQ(toolTipAt(1, 1), QString());  // "2" shows whole
    EXPECT_EQ(toolTipAt(1, 2), longName);
}

// Candidate batches need a subject and are allowed once per subject. After a 语文 batch, choosing 数学
// re-enables the add button.
TEST_F(RosterPageTest, CandidateBatchesPerSubject) {
    auto *category = child<QComboBox>("ComboBox3");
    category->setCurrentText(QStringLiteral("考生"));
    EXPECT_EQ(child<QLabel>("LabelNumber")->text(), QStringLiteral("考生序号："));
    batch(QStringLiteral("考生"), QStringLiteral(""), 2);
    EXPECT_EQ(prompter.lastText(), QStringLiteral("考试科目没有录入，无法增加，录入后重试"));
    batch(QStringLiteral("考生"), QStringLiteral("语文"), 3);
    EXPECT_FALSE(child<QPushButton>("BitBtn15")->isEnabled());
    child<QComboBox>("ComboBox9")->setCurrentText(QStringLiteral("数学"));
    EXPECT_TRUE(child<QPushButton>("BitBtn15")->isEnabled());  // a new subject may have its batch
    batch(QStringLiteral("考生"), QStringLiteral("数学"), 2);
    // The list orders by subject first, so the 数学 rows come before the 语文 rows even though they
    // were added later.
    EXPECT_EQ(column(0), (QStringList{"数学", "数学", "语文", "语文", "语文"}));
    EXPECT_EQ(column(3), (QStringList{"0", "0", "0", "0", "0"}));
    // ComboBox9 now lists the two subjects used, each once.
    EXPECT_EQ(child<QComboBox>("ComboBox9")->count(), 2);
}

// A candidate with a score record can have its name and written score changed, but not its number,
// and it cannot be deleted.
TEST_F(RosterPageTest, ModifyingAScoredCandidate) {
    batch(QStringLiteral("考生"), QStringLiteral("语文"), 2);
    // Gives candidate number 1 a final score, so its score record counts as existing.
    exec(
        "UPDATE 考生得分 SET 最后得分 = 90, 排名 = 1 WHERE 考生序号 = (SELECT 自动编号 FROM "
        "评委考生 WHERE 序号 = 1)");
    grid()->selectRow(0);
    child<QSpinBox>("SpinEdit1")->setValue(9);
    child<QLineEdit>("Edit2")->setText(QStringLiteral("王五"));
    child<QLineEdit>("Edit8")->clear();
    // The score field filters keystrokes: "8x0.5.1" keeps the digits and only the first point,
    // giving 80.51.
    QTest::keyClicks(child<QLineEdit>("Edit8"),
                     QStringLiteral("8x0.5.1"));  // only digits, one point
    EXPECT_EQ(child<QLineEdit>("Edit8")->text(), QStringLiteral("80.51"));
    child<QLineEdit>("Edit8")->setText(QStringLiteral("80.5"));
    prompter.clear();
    child<QPushButton>("BitBtn4")->click();
    // Number 9 is refused with this single message, yet the name and written score are still
    // saved, as the next two checks show.
    EXPECT_EQ(prompter.texts(),
              QStringList{QStringLiteral("已经存在该考生的打分记录，禁止修改评委或考生的序号!")});
    EXPECT_EQ(text("SELECT 序号 || 姓名 FROM 评委考生 WHERE 姓名 = '王五'"), "1王五");
    // With the interview stored at 50 and 50, the total is 90 × 0.5 + 80.5 × 0.5 = 45 + 40.25 =
    // 85.25.
    EXPECT_EQ(text("SELECT 笔试得分 || '/' || 总成绩 FROM 考生得分 WHERE 最后得分 = 90"),
              "80.5/85.25");
    EXPECT_EQ(child<QLineEdit>("Edit2")->text(), QStringLiteral("王五"));  // the list stays on it
    prompter.clear();
    // Deleting the scored candidate is refused too.
    child<QPushButton>("BitBtn6")->click();
    EXPECT_EQ(prompter.texts(),
              QStringList{QStringLiteral("已经存在该评委的打分记录，禁止删除评委或考生记录!")});
}

// Each case types a count outside its category's range and expects the matching message, and no
// case adds any row.
TEST_F(RosterPageTest, TypedBatchSizesAreTakenWholeAndRefusedOutOfRange) {
    const struct {
        const char *category, *subject, *typed, *message;
    } cases[] = {
        {"考生", "语文", "25", "每批增加的考生人数应为1到20人！"},
        {"考生", "语文", "0", "每批增加的考生人数应为1到20人！"},
        {"评委", "", "31", "评委人数应为1到30人！"},
    };
    for (const auto &c : cases) {
        child<QComboBox>("ComboBox3")->setCurrentText(QString::fromUtf8(c.category));
        child<QComboBox>("ComboBox9")->setCurrentText(QString::fromUtf8(c.subject));
        auto *size = child<QSpinBox>("SpinEdit7");
        // selectAll before typing replaces the whole text, so 25 is read as 25 rather than
        // appended to the current value.
        size->selectAll();
        QTest::keyClicks(size, QString::fromLatin1(c.typed));
        EXPECT_EQ(size->text(), QString::fromLatin1(c.typed));
        prompter.clear();
        child<QPushButton>("BitBtn15")->click();
        EXPECT_EQ(prompter.texts(), QStringList{QString::fromUtf8(c.message)}) << c.typed;
    }
    // None of the refused batches wrote a row.
    EXPECT_EQ(text("SELECT count(*) FROM 评委考生"), "0");
}

TEST_F(RosterPageTest, EnterChangesThePersonOnlyFromTheEditorGroup) {
    prompter.expectNoMessages();
    batch(QStringLiteral("考生"), QStringLiteral("语文"), 2);
    grid()->selectRow(0);
    // A new subject typed for the next batch is no change of the person shown.
    auto *subject = child<QComboBox>("ComboBox9");
    subject->setFocus();
    subject->setCurrentText(QStringLiteral("数学"));
    // Return in the subject box must not save the shown person: the table still holds only 语文.
    QTest::keyClick(subject, Qt::Key_Return);
    EXPECT_EQ(text("SELECT group_concat(DISTINCT 考试科目) FROM 评委考生"), "语文");
    subject->setCurrentText(QStringLiteral("语文"));
    auto *name = child<QLineEdit>("Edit2");
    name->setFocus();
    name->setText(QStringLiteral("张三"));
    // Return in Edit2, part of the editor group, does save: row 1 is renamed to 张三.
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(text("SELECT 姓名 FROM 评委考生 WHERE 序号 = 1"), "张三");
}

// Delete acts only on a row that is shown selected. A click below the last row clears the
// selection and disables the delete button.
TEST_F(RosterPageTest, DeleteNeedsARowShownSelected) {
    prompter.expectNoMessages();
    window->show();
    batch(QStringLiteral("考生"), QStringLiteral("语文"), 2);
    grid()->selectRow(1);
    QWidget *area = grid()->viewport();
    // Needs room for at least one more row below row 1, so that the click three pixels above the
    // bottom hits no row.
    ASSERT_GT(area->height(), grid()->rowViewportPosition(1) + 2 * grid()->rowHeight(1));
    QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(5, area->height() - 3));  // below the rows
    EXPECT_TRUE(grid()->selectionModel()->selectedRows().isEmpty());
    child<QPushButton>("BitBtn6")->click();
    // Clicking delete with nothing selected removes nothing.
    EXPECT_EQ(text("SELECT count(*) FROM 评委考生"), "2");
    EXPECT_FALSE(child<QPushButton>("BitBtn6")->isEnabled());
    grid()->selectRow(1);
    EXPECT_TRUE(child<QPushButton>("BitBtn6")->isEnabled());
    child<QPushButton>("BitBtn6")->click();
    // Only the selected second row was deleted.
    EXPECT_EQ(text("SELECT group_concat(序号) FROM 评委考生"), "1");
}

// A header click sorts by that column within subject, ascending first and then descending. The
// sorted header turns red for ascending and blue for descending, and clicking another column
// clears the earlier colour.
TEST_F(RosterPageTest, TitleClicksSortWithinSubject) {
    prompter.expectNoMessages();
    batch(QStringLiteral("考生"), QStringLiteral("乙"), 2);
    batch(QStringLiteral("考生"), QStringLiteral("甲"), 2);
    // Names become subject plus number, such as 乙1, so the name order can be told apart from the
    // subject order.
    exec("UPDATE 评委考生 SET 姓名 = 考试科目 || 序号");
    window->pageControl()->setCurrentIndex(0);
    window->pageControl()->setCurrentIndex(1);
    child<QComboBox>("ComboBox3")->setCurrentText(QStringLiteral("考生"));
    QHeaderView *header = grid()->horizontalHeader();
    const QStringList ascending = column(2);
    // The first click sorts ascending, which the list already is, so the column is unchanged and
    // only the header colour changes.
    emit header->sectionClicked(2);
    EXPECT_EQ(column(2), ascending);
    EXPECT_EQ(grid()->model()->headerData(2, Qt::Horizontal, Qt::ForegroundRole).value<QColor>(),
              QColor(Qt::red));
    emit header->sectionClicked(2);
    // Subject keeps its own order first, so the 乙 rows stay ahead of the 甲 rows while the names
    // within each subject reverse.
    EXPECT_EQ(column(2), (QStringList{"乙2", "乙1", "甲2", "甲1"}));
    EXPECT_EQ(column(0), (QStringList{"乙", "乙", "甲", "甲"}));
    EXPECT_EQ(grid()->model()->headerData(2, Qt::Horizontal, Qt::ForegroundRole).value<QColor>(),
              QColor(Qt::blue));
    emit header->sectionClicked(1);
    // Sorting by number within subject gives 1, 2 for each subject and clears column 2's colour.
    EXPECT_EQ(column(1), (QStringList{"1", "2", "1", "2"}));
    EXPECT_FALSE(grid()->model()->headerData(2, Qt::Horizontal, Qt::ForegroundRole).isValid());
}

}  // namespace
}  // namespace corvane::test
