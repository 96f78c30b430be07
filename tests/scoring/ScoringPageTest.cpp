/*
 * Checks ScoringPage on its own over a ScoringFixture. The areas covered are choosing subjects and
 * candidates, building the grid and title, typed-score normalising and red marking, totals and
 * results on save, failed and lock-blocked saves, web scores that arrive after loading, leaving
 * with unsaved scores, Enter navigation and printing. open() builds the page and calls pageShown
 * as the main window would. chooseSubject sets the combo box and emits activated, since setting
 * the index alone does not emit that signal. type() sets an item's text directly, and the page
 * answers as it does for a finished edit, updating totals at once. Answers for the prompter are
 * queued before the action that asks.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <thread>

#include "desktop/scoring/GridLook.h"
#include "desktop/scoring/ScoringPage.h"
#include "desktop/tallysheet/TallySheetPrinter.h"
#include "store/Database.h"
#include "tests/scoring/ScoringFixture.h"

namespace corvane::desktop::scoring {
namespace {

using test::ScoringFixture;

class PageTest : public ::testing::Test {
protected:
    // Two items at 40% and 60%, three judges and no web scoring by default. Subclasses change the
    // items or turn web scoring on.
    explicit PageTest(std::vector<std::pair<std::string, double>> items = {{"综合分析", 40},
                                                                           {"言语表达", 60}},
                      bool web = false)
        : f(std::move(items), 3, web) {}

    void open() {
        page = std::make_unique<ScoringPage>(*f.state);
        page->pageShown();
    }
    template <class T>
    T *child(const char *name) {
        // Finds widgets by object name. A missing one is reported with its name but still returned
        // as null.
        auto *w = page->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void chooseSubject(const QString &subject) {
        auto *box = child<QComboBox>("ComboBox4");
        const int index = box->findText(subject);
        // Index 0 is the "请选择" entry, so a real subject must have an index above 0.
        ASSERT_GT(index, 0);
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    QTableWidget *grid() { return child<QTableWidget>("Mgrid1"); }
    QString cell(int r, int c) {
        // Cells without an item read as empty text.
        return grid()->item(r, c) ? grid()->item(r, c)->text() : QString();
    }
    void type(int r, int c, const QString &text) { grid()->item(r, c)->setText(text); }
    void save() { child<QPushButton>("BitBtn10")->click(); }
    // The cell editor open now (closed ones linger until their deferred deletion).
    QLineEdit *cellEditor() {
        for (auto *editor : grid()->viewport()->findChildren<QLineEdit *>())
            if (editor->isVisible())
                return editor;
        return nullptr;
    }

    ScoringFixture f;
    std::unique_ptr<ScoringPage> page;
};

class NoItemsPageTest : public PageTest {
protected:
    NoItemsPageTest() : PageTest({}) {}
};

class WebPageTest : public PageTest {
protected:
    WebPageTest() : PageTest({{"综合分析", 40}, {"言语表达", 60}}, true) {}
    std::string judgeTotal(const std::string &key, int judge) {
        return f.db.text("SELECT 面试总分 FROM 考官打分 WHERE 考生序号 = ? AND 评委序号 = ?",
                         {key, judge});
    }
};

// Collects every Qt message while the handler is installed, so a test can require that editing
// emitted none.
QStringList g_messages;
void collectMessages(QtMsgType, const QMessageLogContext &, const QString &text) {
    g_messages << text;
}

// The cells the pages mark (replaced by web scores, a judge to review, a submission to review)
// show their own colour, untinted, in the fixed column too; the others keep the row tint.
TEST(ScoreGridLook, MarkedCellsShowTheirBackground) {
    QTableWidget grid(3, 3);
    applyScoreGridLook(&grid);
    grid.resize(400, 200);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            grid.setItem(r, c, new QTableWidgetItem(QStringLiteral("8")));
    // Rows 1 and 2 get marked colours in normal and first columns. The pixel is taken 3 pixels
    // inside each cell's corner to miss the grid line and the text.
    const QColor yellow(255, 230, 120), pink(255, 190, 190);
    grid.item(1, 2)->setBackground(yellow);
    grid.item(2, 0)->setBackground(pink);
    grid.item(2, 1)->setBackground(pink);
    const QImage image = grid.viewport()->grab().toImage();
    const auto colourAt = [&](int r, int c) {
        const QRect cell = grid.visualItemRect(grid.item(r, c));
        return image.pixelColor(cell.topLeft() + QPoint(3, 3));  // clear of line and text
    };
    EXPECT_EQ(colourAt(1, 2), yellow);
    EXPECT_EQ(colourAt(2, 0), pink);
    EXPECT_EQ(colourAt(2, 1), pink);
    EXPECT_NE(colourAt(1, 1), yellow);
    EXPECT_NE(colourAt(0, 1), colourAt(1, 1)) << "alternating row tint";
    // Unmarked cells in column 0 keep that column's fixed colour.
    EXPECT_EQ(colourAt(0, 0), QColor(191, 206, 193));
}

TEST_F(PageTest, ShowingThePageListsSubjectsAndDisablesEntry) {
    f.addCandidate("B", 1);
    f.addCandidate("A", 1);
    open();
    auto *subjects = child<QComboBox>("ComboBox4");
    // The placeholder plus the subjects A and B, sorted, though B was added first.
    ASSERT_EQ(subjects->count(), 3);
    EXPECT_EQ(subjects->itemText(0), QStringLiteral("请选择"));
    EXPECT_EQ(subjects->itemText(1), QStringLiteral("A"));
    EXPECT_EQ(subjects->currentIndex(), 0);
    EXPECT_FALSE(child<QComboBox>("ComboBox5")->isEnabled());
    EXPECT_FALSE(child<QLineEdit>("Edit7")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("BitBtn10")->isEnabled());
    // Entry controls stay disabled until a candidate is loaded.
    EXPECT_FALSE(child<QRadioButton>("RadioButton4")->isEnabled());
}

TEST_F(PageTest, ChoosingASubjectLoadsItsFirstCandidateAndBuildsTheTitle) {
    f.addCandidate("+法律", 2);
    f.addCandidate("+法律", 1);
    open();
    chooseSubject(QStringLiteral("+法律"));
    // Numbers 2 and 1 were added in that order, and the first candidate loaded is number 1.
    EXPECT_EQ(child<QComboBox>("ComboBox5")->currentText(), QStringLiteral("1"));
    EXPECT_TRUE(child<QPushButton>("BitBtn10")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("BitBtn3")->isEnabled());  // no tally sheet printing attached
    ASSERT_EQ(grid()->rowCount(), 3);
    ASSERT_EQ(grid()->columnCount(), 4);
    EXPECT_EQ(grid()->horizontalHeaderItem(2)->text(), QStringLiteral("综合分析(40%)"));
    EXPECT_EQ(cell(2, 0), QStringLiteral("3"));
    EXPECT_EQ(f.state->printTitle(), QStringLiteral("公务员面试法律评分统分表"));
    EXPECT_TRUE(child<QRadioButton>("RadioButton4")->isEnabled());
    // The item box is disabled until one-item printing is chosen with RadioButton4, as the
    // printing test shows.
    EXPECT_FALSE(child<QComboBox>("ComboBox13")->isEnabled());
    EXPECT_EQ(child<QComboBox>("ComboBox13")->currentText(), QStringLiteral("综合分析"));
}

TEST_F(PageTest, SavingTenPointItemsOverwritesTotalsAndShowsResults) {
    f.addCandidate("A", 1);
    open();
    chooseSubject(QStringLiteral("A"));
    for (int r = 0; r < 3; ++r) {
        // The typed 99 is replaced by the total worked out from the items on the same row.
        type(r, 1, QStringLiteral("99"));  // typed totals are overwritten by the items
        type(r, 2, QStringLiteral("8"));
        type(r, 3, QStringLiteral("9"));
    }
    // The totals follow the items as they are typed, before the save, on the sheet's one scale.
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(cell(r, 1), QStringLiteral("86")) << r;
    type(0, 2, QStringLiteral("95"));
    // A 95 puts the sheet on the hundred-point scale: row 0 is 95 × 40% + 9 × 60% = 43.4 and row 1
    // becomes 8.6. Typing 8 again brings back 86.
    EXPECT_EQ(cell(0, 1), QStringLiteral("43.4"));
    EXPECT_EQ(cell(1, 1), QStringLiteral("8.6"));
    type(0, 2, QStringLiteral("8"));
    EXPECT_EQ(cell(1, 1), QStringLiteral("86"));
    child<QLineEdit>("Edit7")->setText(QStringLiteral("80"));
    save();
    EXPECT_TRUE(f.prompter.texts().isEmpty())
        << f.prompter.texts().join(QLatin1Char('\n')).toStdString();
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(cell(r, 1), QStringLiteral("86")) << r;
    EXPECT_EQ(child<QLineEdit>("Edit4")->text(), QStringLiteral("86"));
    EXPECT_EQ(child<QLineEdit>("Edit3")->text(), QStringLiteral("1"));
    // Edit4 shows the candidate's result, here the average of three 86 totals.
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
    // The one question, listing the unreadable cells, is answered "save anyway".
    f.prompter.answerQuestion(true);                              // save them anyway
    save();
    EXPECT_EQ(f.prompter.texts().size(), 1)
        << f.prompter.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(cell(0, 2), QStringLiteral("0"));
    EXPECT_EQ(cell(1, 2), QStringLiteral("0"));
    EXPECT_EQ(cell(2, 2), QStringLiteral("0"));
    // Every unreadable item becomes 0, so row 0 is 0 × 40% + 9 × 60% = 5.4, shown as 54, and the
    // unreadable total typed into it is overwritten.
    EXPECT_EQ(cell(0, 1), QStringLiteral("54"));  // 60% of 9, ten-point scale
    EXPECT_EQ(child<QLineEdit>("Edit7")->text(), QStringLiteral("0"));
}

// A save that fails stores nothing and leaves every typed cell as typed, so that the retry the
// message invites saves the typed scores, not the empty cells of a reload.
TEST_F(PageTest, AFailedSaveKeepsTheTypedScoresForTheRetry) {
    const std::string key = f.addCandidate("A", 1);
    open();
    chooseSubject(QStringLiteral("A"));
    // The trigger makes any insert into the shown-results table fail, so the save fails in the
    // middle.
    f.db.exec(
        "CREATE TRIGGER 坏盘 BEFORE INSERT ON 显示成绩 BEGIN SELECT RAISE(ABORT, '磁盘已满'); END");
    const char *typed[3] = {"90", "85", "80"};
    for (int r = 0; r < 3; ++r)
        type(r, 1, QString::fromLatin1(typed[r]));
    child<QLineEdit>("Edit7")->setText(QStringLiteral("70"));
    save();
    const QStringList shown = f.prompter.texts();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("保存时错误："))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral("磁盘已满")));
    EXPECT_TRUE(shown[0].contains(QStringLiteral("本次没有保存任何分数")));
    EXPECT_TRUE(shown[0].contains(QStringLiteral("录入的分数仍在表格中")));
    // No judge total above 0 was stored, so the failed save left nothing behind.
    EXPECT_EQ(f.db.text("SELECT count(*) FROM 考官打分 WHERE 面试总分 > 0"), "0");
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(cell(r, 1), QString::fromLatin1(typed[r])) << r;
    EXPECT_EQ(child<QLineEdit>("Edit7")->text(), QStringLiteral("70"));

    // Dropping the trigger lets the same save succeed without retyping anything.
    f.db.exec("DROP TRIGGER 坏盘");
    f.prompter.clear();
    save();
    EXPECT_TRUE(f.prompter.texts().isEmpty())
        << f.prompter.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(f.db.text("SELECT group_concat(面试总分, ' ') FROM (SELECT 面试总分 FROM 考官打分 "
                        "WHERE 考生序号 = ? ORDER BY 评委序号)",
                        {key}),
              "90.0 85.0 80.0");
    EXPECT_EQ(child<QLineEdit>("Edit4")->text(), QStringLiteral("85"));
}

// A save in a room of a centre notes the room with the scores, and a failed one notes nothing.
TEST_F(PageTest, ASaveNotesItsRoomOnlyWhenTheScoresAreStored) {
    const std::string key = f.addCandidate("A", 1);
    const std::string noRoom = f.addCandidate("B", 1);
    const auto rooms = [&](const std::string &candidate) {
        // Lists the room entries noted for a candidate as "room:judge" pairs separated by spaces,
        // or an empty string when there are none.
        return f.db.text(
            "SELECT ifnull(group_concat(room || ':' || judge, ' '), '') FROM corvane_room_entry "
            "WHERE interview = ? AND candidate = ?",
            {ScoringFixture::kCode, candidate});
    };
    open();
    chooseSubject(QStringLiteral("B"));
    type(0, 1, QStringLiteral("90"));
    save();  // no room set: a single room, nothing noted
    EXPECT_EQ(rooms(noRoom), "");

    // The room is set only for the second candidate. Candidate B's save already succeeded, so
    // changing subject asks no question.
    f.state->setRoom("第3考场");
    chooseSubject(QStringLiteral("A"));
    f.db.exec(
        "CREATE TRIGGER 坏盘 BEFORE INSERT ON 显示成绩 BEGIN SELECT RAISE(ABORT, '磁盘已满'); END");
    type(0, 1, QStringLiteral("90"));
    save();
    EXPECT_EQ(rooms(key), "");
    f.db.exec("DROP TRIGGER 坏盘");
    f.prompter.clear();
    save();
    EXPECT_TRUE(f.prompter.texts().isEmpty());
    // Only the save that stored scores noted the room, with judge value 0.
    EXPECT_EQ(rooms(key), "第3考场:0");
}

TEST_F(PageTest, SaveWaitsForAWebSubmissionWritingAtTheSameTimeAndChecksAfterIt) {
    const std::string key = f.addCandidate("A", 1);
    open();
    chooseSubject(QStringLiteral("A"));
    // A second connection opens a transaction and changes judge 3's total without committing, so
    // it holds the write lock while the page saves.
    auto web = store::Connection::open(f.db.path, test::DatabasePassword());
    ASSERT_TRUE(web.ok());
    ASSERT_TRUE(web.value()->beginTrans().ok());
    ASSERT_TRUE(
        web.value()
            ->execute("UPDATE 考官打分 SET 面试总分 = 70 WHERE 评委序号 = 3 AND 考生序号 = ?",
                      {key})
            .ok());
    // The thread commits after 300 ms while save() waits for the lock. web is captured by
    // reference, so the join must come before web leaves scope.
    std::thread writer([&web] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(web.value()->commitTrans().ok());
    });
    type(0, 1, QStringLiteral("80"));
    type(1, 1, QStringLiteral("90"));
    f.prompter.answerChoice(static_cast<int>(ChangedJudgesChoice::GoBack));
    save();
    writer.join();
    // The check runs once the save holds the file, so it sees the submission that held it.
    ASSERT_EQ(f.prompter.texts().size(), 1);
    EXPECT_TRUE(f.prompter.texts()[0].startsWith(QStringLiteral("评委3的分数在载入后")));
    EXPECT_EQ(cell(0, 1), QStringLiteral("80"));  // going back keeps what was typed
    EXPECT_EQ(cell(1, 1), QStringLiteral("90"));
    // Only the committed web total of 70 is above 0, so going back stored nothing of the page's
    // own.
    EXPECT_EQ(f.db.text("SELECT count(*) FROM 考官打分 WHERE 面试总分 > 0"), "1");
}

TEST_F(PageTest, EnterMovesDownAndWrapsAcrossColumns) {
    f.addCandidate("A", 1);
    open();
    chooseSubject(QStringLiteral("A"));
    grid()->setCurrentCell(0, 1);
    // Three score columns of three rows: nine Enters visit every score cell column by column and
    // end back at (0, 1).
    const std::pair<int, int> expected[] = {{1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2},
                                            {0, 3}, {1, 3}, {2, 3}, {0, 1}};
    for (const auto &[row, column] : expected) {
        QTest::keyClick(grid(), Qt::Key_Return);
        EXPECT_EQ(grid()->currentRow(), row);
        EXPECT_EQ(grid()->currentColumn(), column);
    }
}

TEST_F(PageTest, EnterWhileTypingInACellCommitsTheTextThenMovesDown) {
    f.addCandidate("A", 1);
    open();
    page->show();
    chooseSubject(QStringLiteral("A"));
    grid()->setFocus();
    grid()->setCurrentCell(1, 2);
    g_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectMessages);
    for (const char *typed : {"7", "8.5"}) {
        // The first key opens the cell editor on the current cell, and its text is then replaced
        // so each round commits a known value.
        QTest::keyClicks(grid(), QStringLiteral("8"));
        auto *editor = cellEditor();
        ASSERT_NE(editor, nullptr);
        editor->setText(QString::fromLatin1(typed));
        // Return commits and moves down. From (1, 2) it goes to (2, 2), and from there it wraps to
        // the top of column 3.
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();  // whatever the editor left queued
    }
    // The old handler is restored before the checks, so any failure output goes through the usual
    // handler.
    qInstallMessageHandler(previous);
    EXPECT_EQ(cell(1, 2), QStringLiteral("7"));
    EXPECT_EQ(cell(2, 2), QStringLiteral("8.5"));
    EXPECT_EQ(grid()->currentRow(), 0);
    EXPECT_EQ(grid()->currentColumn(), 3);
    EXPECT_TRUE(g_messages.isEmpty()) << g_messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(PageTest, CellsThatAreNoScoresTurnRedAndAreListedBeforeASave) {
    const std::string key = f.addCandidate("A", 1);
    open();
    page->show();
    chooseSubject(QStringLiteral("A"));
    // Only row 1's texts are no scores. The full-width forms are normalised and not marked.
    const char *typed[3][2] = {{"８", "９"}, {"abc", "1e39"}, {"7", "８．５"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c)
            type(r, 2 + c, QString::fromUtf8(typed[r][c]));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) {
            const QBrush brush = grid()->item(r, 2 + c)->foreground();
            EXPECT_EQ(brush.style() != Qt::NoBrush && brush.color() == Qt::red, r == 1)
                << typed[r][c];
        }
    // Red already while it is typed.
    grid()->setFocus();
    grid()->setCurrentCell(0, 1);
    QTest::keyClicks(grid(), QStringLiteral("9"));
    auto *editor = cellEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_NE(editor->palette().color(QPalette::Text), QColor(Qt::red));
    editor->setText(QStringLiteral("9x"));
    // The editor's text turns red as soon as its text stops being a score, before it is committed.
    EXPECT_EQ(editor->palette().color(QPalette::Text), QColor(Qt::red));
    // The editor is emptied before Return, so only row 1's cells stay unreadable.
    editor->setText(QString());
    QTest::keyClick(editor, Qt::Key_Return);

    // Answering no goes back without saving and puts the current cell on the first listed cell,
    // judge 2's first item.
    f.prompter.answerQuestion(false);  // go back
    save();
    ASSERT_EQ(f.prompter.texts().size(), 1);
    const QString question = f.prompter.texts()[0];
    EXPECT_TRUE(question.contains(QStringLiteral("评委2 综合分析(40%)：abc")))
        << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("评委2 言语表达(60%)：1e39")));
    // The list quotes cells after normalising, so the full-width 8 never appears.
    EXPECT_FALSE(question.contains(QStringLiteral("８")));
    EXPECT_EQ(f.db.text("SELECT count(*) FROM 考官打分 WHERE 面试总分 IS NOT NULL"), "0");
    EXPECT_EQ(grid()->currentRow(), 1);
    EXPECT_EQ(grid()->currentColumn(), 2);

    f.prompter.clear();
    f.prompter.answerQuestion(true);  // save anyway
    save();
    EXPECT_EQ(f.prompter.texts().size(), 1);
    // Full-width 8 and 9 give 86 on the ten-point scale, which 1e39 does not switch; the row of
    // text and 1e39 counts 0 and is no judge's score: (86 + 79) / 2.
    EXPECT_EQ(cell(0, 1), QStringLiteral("86"));
    EXPECT_EQ(cell(0, 2), QStringLiteral("8"));
    EXPECT_EQ(cell(1, 1), QStringLiteral("0"));
    EXPECT_EQ(cell(1, 3), QStringLiteral("0"));
    // Row 2 is 7 × 40% + 8.5 × 60% = 7.9, shown as 79.
    EXPECT_EQ(cell(2, 1), QStringLiteral("79"));
    EXPECT_EQ(child<QLineEdit>("Edit4")->text(), QStringLiteral("82.5"));
}

// Judge 3 submits over the web after the page was loaded and the operator typed a correction for
// judge 1 and judge 3's paper sheet. Each answer keeps every typed cell unless it says otherwise.
TEST_F(WebPageTest, AWebScoreArrivingAfterLoadingIsTakenOverwrittenOrLeftAsAsked) {
    const struct {
        const char *subject;
        ChangedJudgesChoice choice;
        // Per subject: the chosen answer, the stored totals of judges 1 and 3, and the grid's
        // totals afterwards.
        const char *judge1, *judge3;  // stored totals afterwards
        const char *shown1, *shown3;  // the grid's totals afterwards
    } cases[] = {
        {"A", ChangedJudgesChoice::TakeWebRows, "78", "90", "78", "90"},
        {"B", ChangedJudgesChoice::Overwrite, "78", "50", "78", "50"},
        // The typed items already show in the totals of the sheet that waits.
        {"C", ChangedJudgesChoice::GoBack, "86", "90", "78", "50"},
    };
    for (const auto &c : cases) {
        // Each case uses a new subject and a fresh page, so the submissions of one case do not
        // reach the next.
        const std::string key = f.addCandidate(c.subject, 1);
        // Judge 1 submits items 8 and 9 (total 86), and judge 2 items 7 and 8 (total 76).
        f.submit(key, 1, "0/8/9");
        f.submit(key, 2, "0/7/8");
        open();
        chooseSubject(QString::fromUtf8(c.subject));
        // Item 6 makes judge 1's total 6 × 40% + 9 × 60% = 7.8, shown as 78, and judge 3's typed 5
        // and 5 give 50. Judge 3's web items 9 and 9 give 90.
        type(0, 2, QStringLiteral("6"));  // the operator corrects judge 1
        type(2, 2, QStringLiteral("5"));  // and types judge 3's paper sheet
        type(2, 3, QStringLiteral("5"));
        // Sent after loading, so the check on save finds judge 3 changed and asks.
        f.submit(key, 3, "0/9/9");  // judge 3 submits meanwhile
        f.prompter.clear();
        f.prompter.answerChoice(static_cast<int>(c.choice));
        save();
        const QStringList shown = f.prompter.texts();
        ASSERT_GE(shown.size(), 1) << c.subject;
        EXPECT_TRUE(shown[0].startsWith(QStringLiteral("评委3的分数在载入后已通过网页更新，")))
            << shown[0].toStdString();
        EXPECT_EQ(f.prompter.lastChoices(), changedJudgesButtons());
        EXPECT_EQ(judgeTotal(key, 1), c.judge1) << c.subject;
        EXPECT_EQ(judgeTotal(key, 3), c.judge3) << c.subject;
        EXPECT_EQ(cell(0, 1), QString::fromUtf8(c.shown1)) << c.subject;
        EXPECT_EQ(cell(2, 1), QString::fromUtf8(c.shown3)) << c.subject;
        switch (c.choice) {
            case ChangedJudgesChoice::TakeWebRows: {
                // Judge 1's typed 6 is saved; judge 3's typed cells gave way and are listed.
                ASSERT_EQ(shown.size(), 2);
                EXPECT_TRUE(
                    shown[1].contains(QStringLiteral("评委3 综合分析(40%)：本页 5 → 网页 9")))
                    << shown[1].toStdString();
                EXPECT_TRUE(
                    shown[1].contains(QStringLiteral("评委3 言语表达(60%)：本页 5 → 网页 9")));
                EXPECT_FALSE(shown[1].contains(QStringLiteral("评委1")));
                EXPECT_EQ(cell(0, 2), QStringLiteral("6"));
                // Judge 3's cells replaced by web scores are marked with a background. Judge 1's
                // saved cell is not.
                EXPECT_NE(grid()->item(2, 2)->background().style(), Qt::NoBrush);
                EXPECT_EQ(grid()->item(0, 2)->background().style(), Qt::NoBrush);
                break;
            }
            case ChangedJudgesChoice::GoBack:
                // Nothing stored, nothing reloaded: the typed cells wait for another save.
                EXPECT_EQ(shown.size(), 1);
                EXPECT_EQ(cell(0, 2), QStringLiteral("6"));
                EXPECT_EQ(cell(2, 2), QStringLiteral("5"));
                EXPECT_EQ(cell(2, 3), QStringLiteral("5"));
                EXPECT_TRUE(page->hasUnsavedWork());
                break;
            case ChangedJudgesChoice::Overwrite:
                EXPECT_EQ(shown.size(), 1);
                break;
        }
    }
}

TEST_F(PageTest, WhileAnotherProgramHoldsTheFileASaveWaitsAndTheWindowLives) {
    f.addCandidate("A", 1);
    open();
    page->show();
    chooseSubject(QStringLiteral("A"));
    for (int r = 0; r < 3; ++r) {
        type(r, 2, QStringLiteral("8"));
        type(r, 3, QStringLiteral("9"));
    }
    auto other = store::Connection::open(f.db.path, test::DatabasePassword());
    ASSERT_TRUE(other.ok());
    // The other connection's open transaction holds the write lock, so save() must wait for it.
    ASSERT_TRUE(other.value()->beginTrans().ok());  // holds the write lock
    bool ticked = false, waitCursor = false, clickHeld = false;
    QTimer timer;
    timer.setSingleShot(true);
    // Runs during the waiting save, which shows the page keeps handling events. It checks the wait
    // cursor and that a click on RadioButton5 is not taken, then rolls back to free the lock.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ticked = true;
        waitCursor = QApplication::overrideCursor() != nullptr &&
                     QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        auto *allItems = child<QRadioButton>("RadioButton5");
        QTest::mouseClick(allItems, Qt::LeftButton);
        clickHeld = !allItems->isChecked();
        EXPECT_TRUE(other.value()->rollbackTrans().ok());
    });
    timer.start(300);
    save();
    EXPECT_TRUE(ticked);
    EXPECT_TRUE(waitCursor);
    EXPECT_TRUE(clickHeld);
    // The wait cursor is gone after the save, and the save then stored its scores normally.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(f.prompter.texts().isEmpty())
        << f.prompter.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(child<QLineEdit>("Edit4")->text(), QStringLiteral("86"));
}

// Another candidate or another subject with unsaved typed scores asks first: cancel stays with
// the typed cells, don't save discards them, save stores them and then moves on.
TEST_F(PageTest, LeavingACandidateWithUnsavedScoresAsksFirst) {
    const std::string first = f.addCandidate("A", 1);
    f.addCandidate("A", 2);
    f.addCandidate("B", 1);
    open();
    chooseSubject(QStringLiteral("A"));
    auto *candidates = child<QComboBox>("ComboBox5");
    auto *subjects = child<QComboBox>("ComboBox4");
    const auto pick = [](QComboBox *box, int index) {
        box->setCurrentIndex(index);
        emit box->activated(index);
    };
    EXPECT_FALSE(page->hasUnsavedWork());
    type(0, 1, QStringLiteral("88"));
    EXPECT_TRUE(page->hasUnsavedWork());

    f.prompter.answerChoice(static_cast<int>(LeaveChoice::Stay));
    // The candidate box goes back to its first entry after Stay.
    pick(candidates, 1);
    EXPECT_EQ(
        f.prompter.lastChoices(),
        (QStringList{QStringLiteral("保存"), QStringLiteral("不保存"), QStringLiteral("取消")}));
    EXPECT_TRUE(f.prompter.lastText().contains(QStringLiteral("还没有保存")));
    EXPECT_EQ(candidates->currentIndex(), 0);
    EXPECT_EQ(cell(0, 1), QStringLiteral("88"));

    f.prompter.answerChoice(static_cast<int>(LeaveChoice::Stay));
    pick(subjects, subjects->findText(QStringLiteral("B")));
    EXPECT_EQ(subjects->currentText(), QStringLiteral("A"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("88"));

    f.prompter.answerChoice(static_cast<int>(LeaveChoice::Save));
    pick(candidates, 1);
    EXPECT_EQ(
        f.db.text("SELECT 面试总分 FROM 考官打分 WHERE 考生序号 = ? AND 评委序号 = 1", {first}),
        "88");
    // Save stores the typed 88 and then moves on. The next candidate's grid starts empty.
    EXPECT_EQ(candidates->currentIndex(), 1);
    EXPECT_EQ(cell(0, 1), QString());

    type(1, 1, QStringLiteral("77"));
    f.prompter.answerChoice(static_cast<int>(LeaveChoice::Discard));
    // Discard moves to subject B without storing the typed 77.
    pick(subjects, subjects->findText(QStringLiteral("B")));
    EXPECT_EQ(subjects->currentText(), QStringLiteral("B"));
    EXPECT_EQ(f.db.text("SELECT count(*) FROM 考官打分 WHERE 面试总分 = 77"), "0");
    // Four questions so far: two Stays, one Save and one Discard.
    EXPECT_EQ(f.prompter.texts().size(), 4);

    // Without typing nothing is asked.
    pick(subjects, subjects->findText(QStringLiteral("A")));
    EXPECT_EQ(f.prompter.texts().size(), 4);
}

TEST_F(PageTest, WrittenScoreTakesDigitsAndOneDot) {
    f.addCandidate("A", 1);
    open();
    chooseSubject(QStringLiteral("A"));
    auto *edit = child<QLineEdit>("Edit7");
    edit->clear();
    // The letters and the second dot are refused key by key, which leaves "8.5".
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
    // Return in the grid only moves the current cell, so the written score stays unstored (NULL).
    QTest::keyClick(grid(), Qt::Key_Return);
    EXPECT_EQ(f.db.text(stored, {key}), "none");
    auto *edit = child<QLineEdit>("Edit7");
    QTest::keyClicks(edit, QStringLiteral("78.5"));
    // Return in the written-score box saves, and 78.5 is stored.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(f.db.text(stored, {key}), "78.5");
}

TEST_F(NoItemsPageTest, OrdinaryInterviewHasTwoColumnsAndPrintsByTotals) {
    f.addCandidate("A", 1);
    open();
    chooseSubject(QStringLiteral("A"));
    ASSERT_EQ(grid()->columnCount(), 2);
    EXPECT_EQ(grid()->horizontalHeaderItem(1)->text(), QStringLiteral("面试总分"));
    // Without items only totals can be printed, so that mode is checked and locked. The item box
    // stays disabled.
    EXPECT_TRUE(child<QRadioButton>("RadioButton3")->isChecked());
    EXPECT_FALSE(child<QRadioButton>("RadioButton3")->isEnabled());
    EXPECT_FALSE(child<QComboBox>("ComboBox13")->isEnabled());
}

TEST_F(PageTest, PrintHandsTheSheetAndTitleToTheTallySheetPrinting) {
    f.addCandidate("/A", 1);
    open();
    tallysheet::TallyPrintRequest got;
    page->setTallyPrinter(
        [&got](QWidget *, const tallysheet::TallyPrintRequest &request) { got = request; });
    // The "/" subject leaves its name out of the title handed to printing.
    chooseSubject(QStringLiteral("/A"));
    // One-item printing enables the item box, and its first item is chosen by default.
    child<QRadioButton>("RadioButton4")->click();
    EXPECT_TRUE(child<QComboBox>("ComboBox13")->isEnabled());
    child<QPushButton>("BitBtn3")->click();
    EXPECT_EQ(got.title, QStringLiteral("公务员面试评分统分表"));
    EXPECT_EQ(got.mode, tallysheet::TallyPrintMode::OneItem);
    EXPECT_EQ(got.itemName, QStringLiteral("综合分析"));
    EXPECT_EQ(got.rows.size(), 3u);

    const tallysheet::TallySheetPage sheet =
        tallySheetPageFor(QString::fromLatin1(ScoringFixture::kCode), got);
    EXPECT_EQ(sheet.itemPosition, 0);
    ASSERT_EQ(sheet.grid.size(), 4);  // headers, then the three judges
    EXPECT_EQ(sheet.grid[0][1], QStringLiteral("面试总分"));
    EXPECT_EQ(sheet.grid[3][0], QStringLiteral("3"));
    EXPECT_EQ(layoutFor(tallysheet::TallyPrintMode::JudgeTotals),
              tallysheet::PrintLayoutKind::TotalScoreLayout);
    EXPECT_EQ(layoutFor(tallysheet::TallyPrintMode::OneItem),
              tallysheet::PrintLayoutKind::ItemScoreLayout);
    EXPECT_EQ(layoutFor(tallysheet::TallyPrintMode::AllItems),
              tallysheet::PrintLayoutKind::AllItemsLayout);
}

}  // namespace
}  // namespace corvane::desktop::scoring
