#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <chrono>
#include <thread>

#include "desktop/scoring/ScoringPage.h"
#include "desktop/scoring/TallySheetPrinter.h"
#include "store/Database.h"
#include "tests/scoring/ScoringFixture.h"

namespace corvane::desktop {
namespace {

using test::ScoringFixture;

class PageTest : public ::testing::Test {
protected:
    explicit PageTest(std::vector<std::pair<std::string, double>> items = {{"综合分析", 40},
                                                                           {"言语表达", 60}})
        : f(std::move(items)) {}

    void open() {
        page = std::make_unique<ScoringPage>(*f.state);
        page->pageShown();
    }
    template <class T>
    T *child(const char *name) {
        auto *w = page->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void chooseSubject(const QString &subject) {
        auto *box = child<QComboBox>("ComboBox4");
        const int index = box->findText(subject);
        ASSERT_GT(index, 0);
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    QTableWidget *grid() { return child<QTableWidget>("Mgrid1"); }
    QString cell(int r, int c) {
        return grid()->item(r, c) ? grid()->item(r, c)->text() : QString();
    }
    void type(int r, int c, const QString &text) { grid()->item(r, c)->setText(text); }
    void save() { child<QPushButton>("BitBtn10")->click(); }

    ScoringFixture f;
    std::unique_ptr<ScoringPage> page;
};

class NoItemsPageTest : public PageTest {
protected:
    NoItemsPageTest() : PageTest({}) {}
};

TEST_F(PageTest, ShowingThePageListsSubjectsAndDisablesEntry) {
    f.addCandidate("B", 1);
    f.addCandidate("A", 1);
    open();
    auto *subjects = child<QComboBox>("ComboBox4");
    ASSERT_EQ(subjects->count(), 3);
    EXPECT_EQ(subjects->itemText(0), QStringLiteral("请选择"));
    EXPECT_EQ(subjects->itemText(1), QStringLiteral("A"));
    EXPECT_EQ(subjects->currentIndex(), 0);
    EXPECT_FALSE(child<QComboBox>("ComboBox5")->isEnabled());
    EXPECT_FALSE(child<QLineEdit>("Edit7")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("BitBtn10")->isEnabled());
    EXPECT_FALSE(child<QRadioButton>("RadioButton4")->isEnabled());
}

TEST_F(PageTest, ChoosingASubjectLoadsItsFirstCandidateAndBuildsTheTitle) {
    f.addCandidate("+法律", 2);
    f.addCandidate("+法律", 1);
    open();
    chooseSubject(QStringLiteral("+法律"));
    EXPECT_EQ(child<QComboBox>("ComboBox5")->currentText(), QStringLiteral("1"));
    EXPECT_TRUE(child<QPushButton>("BitBtn10")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("BitBtn3")->isEnabled());  // no tally sheet printing attached
    ASSERT_EQ(grid()->rowCount(), 3);
    ASSERT_EQ(grid()->columnCount(), 4);
    EXPECT_EQ(grid()->horizontalHeaderItem(2)->text(), QStringLiteral("综合分析(40%)"));
    EXPECT_EQ(cell(2, 0), QStringLiteral("3"));
    EXPECT_EQ(f.state->printTitle(), QStringLiteral("公务员面试法律评分统分表"));
    EXPECT_TRUE(child<QRadioButton>("RadioButton4")->isEnabled());
    EXPECT_FALSE(child<QComboBox>("ComboBox13")->isEnabled());
    EXPECT_EQ(child<QComboBox>("ComboBox13")->currentText(), QStringLiteral("综合分析"));
}

TEST_F(PageTest, SavingTenPointItemsOverwritesTotalsAndShowsResults) {
    f.addCandidate("A", 1);
    open();
    chooseSubject(QStringLiteral("A"));
    for (int r = 0; r < 3; ++r) {
        type(r, 1, QStringLiteral("99"));  // typed totals are overwritten by the items
        type(r, 2, QStringLiteral("8"));
        type(r, 3, QStringLiteral("9"));
    }
    child<QLineEdit>("Edit7")->setText(QStringLiteral("80"));
    save();
    EXPECT_TRUE(f.prompter.texts().isEmpty())
        << f.prompter.texts().join(QLatin1Char('\n')).toStdString();
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(cell(r, 1), QStringLiteral("86")) << r;
    EXPECT_EQ(child<QLineEdit>("Edit4")->text(), QStringLiteral("86"));
    EXPECT_EQ(child<QLineEdit>("Edit3")->text(), QStringLiteral("1"));
    EXPECT_EQ(child<QLineEdit>("Edit5")->text(), QStringLiteral("86"));
    EXPECT_EQ(child<QLineEdit>("Edit6")->text(), QStringLiteral("86"));
    EXPECT_EQ(child<QLineEdit>("Edit7")->text(), QStringLiteral("80"));
}

TEST_F(PageTest, UnreadableCellsAreSavedAsZero) {
    f.addCandidate("A", 1);
    open();
    chooseSubject(QStringLiteral("A"));
    const QString bad[] = {QStringLiteral("abc"), QStringLiteral(" "),
                           QString(400, QLatin1Char('9')), QStringLiteral("8.5.1")};
    for (int r = 0; r < 3; ++r) {
        type(r, 2, bad[r]);
        type(r, 3, QStringLiteral("9"));
    }
    type(0, 1, bad[3]);
    child<QLineEdit>("Edit7")->setText(QStringLiteral("8.5.1"));  // pasted past the key filter
    save();
    EXPECT_TRUE(f.prompter.texts().isEmpty())
        << f.prompter.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(cell(0, 2), QStringLiteral("0"));
    EXPECT_EQ(cell(1, 2), QStringLiteral("0"));
    EXPECT_EQ(cell(2, 2), QStringLiteral("0"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("54"));  // 60% of 9, ten-point scale
    EXPECT_EQ(child<QLineEdit>("Edit7")->text(), QStringLiteral("0"));
}

TEST_F(PageTest, DatabaseErrorDuringSaveRollsBackAndShowsTheStoredState) {
    const std::string key = f.addCandidate("A", 1);
    open();
    chooseSubject(QStringLiteral("A"));
    f.db.exec(
        "CREATE TRIGGER 坏盘 BEFORE INSERT ON 显示成绩 BEGIN SELECT RAISE(ABORT, '磁盘已满'); END");
    type(0, 1, QStringLiteral("90"));
    save();
    const QStringList shown = f.prompter.texts();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("保存时错误："))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral("磁盘已满")));
    EXPECT_EQ(cell(0, 1), QString());  // the typed 90 was not stored
    EXPECT_EQ(f.db.text("SELECT count(*) FROM 考官打分 WHERE 面试总分 > 0"), "0");
}

TEST_F(PageTest, SaveWaitsForAWebSubmissionWritingAtTheSameTime) {
    const std::string key = f.addCandidate("A", 1);
    open();
    chooseSubject(QStringLiteral("A"));
    auto web = store::Connection::open(f.db.path, test::DatabasePassword());
    ASSERT_TRUE(web.ok());
    ASSERT_TRUE(web.value()->beginTrans().ok());
    ASSERT_TRUE(
        web.value()
            ->execute("UPDATE 考官打分 SET 面试总分 = 70 WHERE 评委序号 = 3 AND 考生序号 = ?",
                      {key})
            .ok());
    std::thread writer([&web] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(web.value()->commitTrans().ok());
    });
    type(0, 1, QStringLiteral("80"));
    type(1, 1, QStringLiteral("90"));
    save();
    writer.join();
    EXPECT_TRUE(f.prompter.texts().isEmpty())
        << f.prompter.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(child<QLineEdit>("Edit4")->text(), QStringLiteral("85"));
}

TEST_F(PageTest, EnterMovesDownAndWrapsAcrossColumns) {
    f.addCandidate("A", 1);
    open();
    chooseSubject(QStringLiteral("A"));
    grid()->setCurrentCell(0, 1);
    const std::pair<int, int> expected[] = {{1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2},
                                            {0, 3}, {1, 3}, {2, 3}, {0, 1}};
    for (const auto &[row, column] : expected) {
        QTest::keyClick(grid(), Qt::Key_Return);
        EXPECT_EQ(grid()->currentRow(), row);
        EXPECT_EQ(grid()->currentColumn(), column);
    }
}

TEST_F(PageTest, EnterWhileTypingInACellKeepsTheTextAndMovesDown) {
    f.addCandidate("A", 1);
    open();
    page->show();
    chooseSubject(QStringLiteral("A"));
    grid()->setFocus();
    grid()->setCurrentCell(2, 2);
    QTest::keyClicks(grid(), QStringLiteral("8"));
    auto *editor = grid()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("8.5"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(cell(2, 2), QStringLiteral("8.5"));
    EXPECT_EQ(grid()->currentRow(), 0);
    EXPECT_EQ(grid()->currentColumn(), 3);
}

TEST_F(PageTest, WrittenScoreTakesDigitsAndOneDot) {
    f.addCandidate("A", 1);
    open();
    chooseSubject(QStringLiteral("A"));
    auto *edit = child<QLineEdit>("Edit7");
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("8a.5.x"));
    EXPECT_EQ(edit->text(), QStringLiteral("8.5"));
}

TEST_F(PageTest, EnterSavesExceptInTheGrid) {
    const std::string key = f.addCandidate("A", 1);
    open();
    page->show();
    chooseSubject(QStringLiteral("A"));
    const std::string stored = "SELECT ifnull(笔试得分, 'none') FROM 考生得分 WHERE 考生序号 = ?";
    grid()->setCurrentCell(0, 1);
    QTest::keyClick(grid(), Qt::Key_Return);
    EXPECT_EQ(f.db.text(stored, {key}), "none");
    auto *edit = child<QLineEdit>("Edit7");
    QTest::keyClicks(edit, QStringLiteral("78.5"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(f.db.text(stored, {key}), "78.5");
}

TEST_F(NoItemsPageTest, OrdinaryInterviewHasTwoColumnsAndPrintsByTotals) {
    f.addCandidate("A", 1);
    open();
    chooseSubject(QStringLiteral("A"));
    ASSERT_EQ(grid()->columnCount(), 2);
    EXPECT_EQ(grid()->horizontalHeaderItem(1)->text(), QStringLiteral("面试总分"));
    EXPECT_TRUE(child<QRadioButton>("RadioButton3")->isChecked());
    EXPECT_FALSE(child<QRadioButton>("RadioButton3")->isEnabled());
    EXPECT_FALSE(child<QComboBox>("ComboBox13")->isEnabled());
}

TEST_F(PageTest, PrintHandsTheSheetAndTitleToTheTallySheetPrinting) {
    f.addCandidate("/A", 1);
    open();
    TallyPrintRequest got;
    page->setTallyPrinter([&got](QWidget *, const TallyPrintRequest &request) { got = request; });
    chooseSubject(QStringLiteral("/A"));
    child<QRadioButton>("RadioButton4")->click();
    EXPECT_TRUE(child<QComboBox>("ComboBox13")->isEnabled());
    child<QPushButton>("BitBtn3")->click();
    EXPECT_EQ(got.title, QStringLiteral("公务员面试评分统分表"));
    EXPECT_EQ(got.mode, TallyPrintMode::OneItem);
    EXPECT_EQ(got.itemName, QStringLiteral("综合分析"));
    EXPECT_EQ(got.rows.size(), 3u);

    const results::TallySheetPage sheet =
        TallySheetPageFor(QString::fromLatin1(ScoringFixture::kCode), got);
    EXPECT_EQ(sheet.itemPosition, 0);
    ASSERT_EQ(sheet.grid.size(), 4);  // headers, then the three judges
    EXPECT_EQ(sheet.grid[0][1], QStringLiteral("面试总分"));
    EXPECT_EQ(sheet.grid[3][0], QStringLiteral("3"));
    EXPECT_EQ(LayoutFor(TallyPrintMode::JudgeTotals), results::PrintLayoutKind::TotalScoreLayout);
    EXPECT_EQ(LayoutFor(TallyPrintMode::OneItem), results::PrintLayoutKind::ItemScoreLayout);
    EXPECT_EQ(LayoutFor(TallyPrintMode::AllItems), results::PrintLayoutKind::AllItemsLayout);
}

}  // namespace
}  // namespace corvane::desktop
