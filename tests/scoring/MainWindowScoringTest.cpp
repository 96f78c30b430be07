/*
 * Checks the scoring page as the main window hosts it. Switching pages starts and stops the
 * web-submission refresh timer and shows or hides the countdown panel. Other tests cover the
 * monitor grid of logged submissions, how the entry grid resets when the page is shown again, the
 * prompt before leaving or closing with unsaved scores, and the monitor staying closed when web
 * scoring is off. WindowTest builds a ScoringFixture with a single item at 100%, three judges and
 * web scoring on by default, and pins the clock to one day before the window is opened.
 * logSubmission writes straight into the submission log table, so no web library is needed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "desktop/scoring/CountdownPanel.h"
#include "desktop/scoring/ScoreEntryLogic.h"
#include "desktop/scoring/SubmissionMonitor.h"
#include "desktop/shell/MainWindow.h"
#include "desktop/shell/ProgramStart.h"
#include "desktop/shell/ShellRules.h"
#include "tests/scoring/ScoringFixture.h"
#include "tests/support/FakeClock.h"

namespace corvane::desktop::scoring {
namespace {

using test::ScoringFixture;

// The time is written with a millisecond part ("09:00:00:000") and joined to the day. The judge is
// always 1 and the address is fixed, so rows differ only by time and scores.
void logSubmission(ScoringFixture &f, const std::string &key, const std::string &time,
                   const std::string &scores) {
    const std::string day = "2026-03-01";  // the test clock's day
    f.db.exec(
        "INSERT INTO 提交记录 (面试代号, 考生序号, 评委序号, 提交时间, 提交分数, 评委IP) "
        "VALUES (?, ?, 1, ?, ?, '10.0.0.1')",
        {ScoringFixture::kCode, key, day + " " + time, scores});
}

class WindowTest : public ::testing::Test {
protected:
    // One item at 100% gives the entry grid three columns (judge number, total and that item).
    // NoWebWindowTest passes false to turn web scoring off.
    explicit WindowTest(bool web = true) : f({{"综合分析", 100}}, 3, web) {}
    shell::MainWindow &open() {
        window = std::make_unique<shell::MainWindow>(*f.state, shell::defaultPageFactories());
        window->show();
        return *window;
    }
    QTableWidget *mgrid2() { return window->findChild<QTableWidget *>(QStringLiteral("Mgrid2")); }

    // Declared before f, so the fake clock is built before the fixture and the window, and
    // destroyed after them.
    test::FakeClock clock{"2026-03-01 09:30:00"};
    ScoringFixture f;
    std::unique_ptr<shell::MainWindow> window;
};

class NoWebWindowTest : public WindowTest {
protected:
    NoWebWindowTest() : WindowTest(false) {}
};

TEST_F(WindowTest, MonitorRefreshesOnlyWhileTheScoreEntryPageIsShown) {
    const std::string key = f.addCandidate("A", 1);
    logSubmission(f, key, "09:00:00:000", "80");
    shell::MainWindow &w = open();
    w.pageControl()->setCurrentIndex(shell::kScoringPage);
    EXPECT_TRUE(w.panel5()->isVisible());
    EXPECT_NE(qobject_cast<CountdownPanel *>(w.panel5()), nullptr);
    EXPECT_TRUE(w.timer2().isActive());
    // Column 6 of the monitor holds the submitted score text.
    EXPECT_EQ(mgrid2()->item(0, 6)->text(), QStringLiteral("80"));
    EXPECT_GT(w.findChild<SubmissionMonitor *>(QStringLiteral("ShowResultGroup"))->height(), 0);
    auto *subjects = w.findChild<QComboBox *>(QStringLiteral("ComboBox4"));
    subjects->setCurrentIndex(1);
    // setCurrentIndex does not emit QComboBox::activated, which Qt sends only for user choices.
    // The page listens for that signal, so the test emits it by hand.
    emit subjects->activated(1);
    EXPECT_TRUE(w.findChild<QPushButton *>(QStringLiteral("BitBtn10"))->isEnabled());
    EXPECT_TRUE(
        w.findChild<QPushButton *>(QStringLiteral("BitBtn3"))->isEnabled());  // printing attached

    w.pageControl()->setCurrentIndex(shell::kResultsPage);
    // Leaving the scoring page stops the refresh timer and hides the countdown panel.
    EXPECT_FALSE(w.timer2().isActive());
    EXPECT_FALSE(w.panel5()->isVisible());
    logSubmission(f, key, "09:00:01:000", "90");
    w.page(shell::kScoringPage)->refreshTick();  // what a tick would do; the timer is stopped
    w.pageControl()->setCurrentIndex(shell::kScoringPage);
    EXPECT_EQ(mgrid2()->rowCount(), 2);
    // Two rows after returning, with the later submission (90) in row 0, so the monitor lists the
    // newest submission first.
    EXPECT_EQ(mgrid2()->item(0, 6)->text(), QStringLiteral("90"));
}

TEST_F(WindowTest, ClosingTheWindowStopsARunningCountdown) {
    shell::MainWindow &w = open();
    w.pageControl()->setCurrentIndex(shell::kScoringPage);
    auto *panel = qobject_cast<CountdownPanel *>(w.panel5());
    ASSERT_NE(panel, nullptr);
    // Starts the countdown with its own button, so a tick thread is running when the window is
    // destroyed.
    panel->findChild<QPushButton *>(QStringLiteral("BitBtn7"))->click();
    EXPECT_TRUE(panel->isRunning());
    window.reset();  // joins the tick thread; no tick may reach the destroyed panel
    SUCCEED();
}

// Coming back to the page shows no rows of the candidate seen before, under the current
// interview's titles (not Qt's "1 2 3", nor blank ones).
TEST_F(WindowTest, ReturningToScoreEntryShowsNoStaleRows) {
    f.addCandidate("A", 1);
    shell::MainWindow &w = open();
    w.pageControl()->setCurrentIndex(shell::kScoringPage);
    auto *subjects = w.findChild<QComboBox *>(QStringLiteral("ComboBox4"));
    subjects->setCurrentIndex(1);
    emit subjects->activated(1);
    auto *grid = w.findChild<QTableWidget *>(QStringLiteral("Mgrid1"));
    // Three columns (judge number, total, the single item) and three rows, one per judge.
    ASSERT_EQ(grid->columnCount(), 3);
    ASSERT_EQ(grid->rowCount(), 3);
    w.pageControl()->setCurrentIndex(shell::kSetupPage);
    w.pageControl()->setCurrentIndex(shell::kScoringPage);
    // The page was left and shown again, so the candidate's rows are cleared while the column
    // titles stay.
    EXPECT_EQ(grid->rowCount(), 0);
    QStringList titles;
    for (int c = 0; c < grid->columnCount(); ++c)
        titles << grid->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("评委序号"), QStringLiteral("面试总分"),
                                   QStringLiteral("综合分析(100%)")}));
}

// At its 120 pixels the monitor shows three rows under a one-row header, its columns fit the
// window's width, and its rows can be resized in an untitled gutter.
TEST_F(WindowTest, MonitorShowsThreeCompactRowsThatFitTheWidth) {
    const QFont before = QApplication::font();
    // Switches to the program's own font so the row heights checked below are those users see. The
    // old font is saved above and restored at the end, because QApplication's font is shared by
    // every later test in the process.
    shell::applyInterfaceFont();  // the program's taller CJK face
    const std::string key = f.addCandidate("A", 1);
    for (const char *time : {"09:00:00:000", "09:00:01:000", "09:00:02:000", "09:00:03:000"})
        logSubmission(f, key, time, "80/40/40");
    shell::MainWindow &w = open();
    w.pageControl()->setCurrentIndex(shell::kScoringPage);
    QApplication::processEvents();
    QTableWidget *grid = mgrid2();
    ASSERT_EQ(grid->rowCount(), 4);
    EXPECT_EQ(grid->rowHeight(0), 22);
    EXPECT_EQ(grid->horizontalHeader()->height(), 22);
    EXPECT_GE(grid->viewport()->height(), 3 * grid->rowHeight(0));
    // A scroll bar maximum of 0 means the columns fit the viewport's width with no horizontal
    // scrolling.
    EXPECT_EQ(grid->horizontalScrollBar()->maximum(), 0);
    EXPECT_TRUE(grid->verticalHeader()->isVisible());
    EXPECT_EQ(grid->verticalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    // The vertical header is visible and resizable but carries no row number.
    EXPECT_EQ(grid->model()->headerData(0, Qt::Vertical).toString(), QString());
    QApplication::setFont(before);
}

// Back on the page, the reset grid takes no typing until a candidate is loaded.
TEST_F(WindowTest, TheResetGridTakesNoTypingUntilACandidateIsLoaded) {
    f.addCandidate("A", 1);
    shell::MainWindow &w = open();
    w.pageControl()->setCurrentIndex(shell::kScoringPage);
    auto *subjects = w.findChild<QComboBox *>(QStringLiteral("ComboBox4"));
    subjects->setCurrentIndex(1);
    emit subjects->activated(1);
    auto *grid = w.findChild<QTableWidget *>(QStringLiteral("Mgrid1"));
    w.pageControl()->setCurrentIndex(shell::kSetupPage);
    w.pageControl()->setCurrentIndex(shell::kScoringPage);
    QApplication::processEvents();
    grid->setFocus();
    grid->setCurrentCell(0, 1);
    QTest::keyClicks(grid, QStringLiteral("9"));
    // Typing and Return on the cleared grid must create no item: editing stays off until a subject
    // and its candidate are chosen again.
    QTest::keyClick(grid, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(grid->item(0, 1), nullptr);
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    subjects->setCurrentIndex(1);
    emit subjects->activated(1);
    EXPECT_NE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
}

// Another page or closing the window with unsaved typed scores asks first; "取消" stays on the
// page with the typed cells.
TEST_F(WindowTest, LeavingThePageOrClosingWithUnsavedScoresAsksFirst) {
    const std::string key = f.addCandidate("A", 1);
    shell::MainWindow &w = open();
    w.pageControl()->setCurrentIndex(shell::kScoringPage);
    auto *subjects = w.findChild<QComboBox *>(QStringLiteral("ComboBox4"));
    subjects->setCurrentIndex(1);
    emit subjects->activated(1);
    auto *grid = w.findChild<QTableWidget *>(QStringLiteral("Mgrid1"));
    grid->item(0, 1)->setText(QStringLiteral("88"));
    // Clears the messages from loading, so the count at the end holds only the three leave
    // questions.
    f.prompter.clear();

    // The answer is queued before the page switch that asks the question. Stay keeps the current
    // page and the typed cell.
    f.prompter.answerChoice(static_cast<int>(LeaveChoice::Stay));
    w.pageControl()->setCurrentIndex(shell::kResultsPage);
    EXPECT_EQ(w.pageControl()->currentIndex(), shell::kScoringPage);
    EXPECT_TRUE(w.panel5()->isVisible());
    EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("88"));

    f.prompter.answerChoice(static_cast<int>(LeaveChoice::Stay));
    // close() returns false when the answer keeps the window open.
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("88"));

    f.prompter.answerChoice(static_cast<int>(LeaveChoice::Save));
    // Save stores the typed total before the window closes, which the query below confirms.
    EXPECT_TRUE(w.close());
    EXPECT_EQ(f.db.text("SELECT 面试总分 FROM 考官打分 WHERE 考生序号 = ? AND 评委序号 = 1", {key}),
              "88");
    EXPECT_EQ(f.prompter.texts().size(), 3);
}

TEST_F(NoWebWindowTest, WithoutWebScoringTheMonitorStaysClosed) {
    const std::string key = f.addCandidate("A", 1);
    logSubmission(f, key, "09:00:00:000", "80");
    shell::MainWindow &w = open();
    w.pageControl()->setCurrentIndex(shell::kScoringPage);
    EXPECT_FALSE(w.timer2().isActive());
    EXPECT_EQ(w.findChild<SubmissionMonitor *>(QStringLiteral("ShowResultGroup"))->height(), 0);
    w.page(shell::kScoringPage)->refreshTick();
    // Without web scoring even a direct refresh leaves the monitor empty, so the monitor also
    // depends on the web setting, not only on its timer.
    EXPECT_EQ(mgrid2()->item(0, 6), nullptr);
}

}  // namespace
}  // namespace corvane::desktop::scoring
