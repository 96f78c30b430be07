/*
 * Tests the scoring page's monitor of judges' web submissions: its grid's rows, order and widths,
 * filtering by room, the font menu, the sign-in lock-out line and the status line while the server
 * is lost. Submissions enter either through the web scoring object in this process, so its times
 * come from the fake clock, or as rows written straight into the submission table with any time
 * text. Each MonitorTest builds a fresh ScoringPage over the fixture's state with open and then
 * drives it with refreshTick, so open must come before any tick. SubmissionGridRule and the font
 * helpers are tested alone, without a page.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <fstream>
#include <sstream>

#include "desktop/scoring/GridLook.h"
#include "desktop/scoring/ScoringPage.h"
#include "desktop/scoring/SubmissionLog.h"
#include "desktop/scoring/SubmissionMonitor.h"
#include "store/Rooms.h"
#include "store/Settings.h"
#include "store/SignInLocks.h"
#include "tests/scoring/ScoringFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ServerDatabase.h"
#include "tests/support/TempDir.h"
#include "web/ShowAllObject.h"

namespace corvane::desktop::scoring {
namespace {

using test::ScoringFixture;

// A judge's submission through the web scoring object, in this process so that it reads the
// test's clock.
void submit(ScoringFixture &f, const std::string &key, int judge, const std::string &scores) {
    web::ShowAllObject obj(test::SettingsPath());
    obj.countPf({f.db.path, test::DatabasePassword(), ScoringFixture::kCode, key,
                 std::to_string(judge), scores, "192.168.1.20"});
    // An empty errorStr means the web object accepted the submission; any text there fails the
    // test but lets the rest of it run.
    EXPECT_EQ(obj.errorStr(), "");
}

// Settings of one room of a centre: the test settings with [centre] room set.
std::string roomSettings(const test::TempDir &dir, const std::string &room) {
    std::ifstream in(test::SettingsPath());
    std::stringstream text;
    text << in.rdbuf();
    // Each TempDir gets its own copy, so two rooms never share one settings file; everything but
    // the room stays as in the test settings.
    const std::string path = dir.file("Corvane.ini");
    std::ofstream(path) << text.str();
    EXPECT_TRUE(store::WriteIniValue(path, store::kRoomSection, store::kRoomKey, room).ok());
    return path;
}

// Writes a submission row without the web object, so a test can choose any time text, including
// past days or several in one second; the judge is always 1.
void logSubmission(ScoringFixture &f, const std::string &key, const std::string &time,
                   const std::string &scores) {
    f.db.exec(
        "INSERT INTO 提交记录 (面试代号, 考生序号, 评委序号, 提交时间, 提交分数, 评委IP) "
        "VALUES (?, ?, 1, ?, ?, '10.0.0.1')",
        {ScoringFixture::kCode, key, time, scores});
}

// Cells that hold no item read as empty strings, so a blank row joins to an empty string.
QStringList row(QTableWidget *grid, int r) {
    QStringList cells;
    for (int c = 0; c < grid->columnCount(); ++c)
        cells << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
    return cells;
}

class MonitorTest : public ::testing::Test {
protected:
    // Two score items weighted 40 and 60, and three judges.
    MonitorTest() : f({{"综合分析", 40}, {"言语表达", 60}}, 3, true) {}
    // Each call replaces the previous page, so a test that changes the room calls it again to get
    // a page built from the changed state.
    void open() {
        page = std::make_unique<ScoringPage>(*f.state);
        page->pageShown();
    }
    QTableWidget *grid() { return page->findChild<QTableWidget *>(QStringLiteral("Mgrid2")); }

    // Declared before f, so the clock is built first and destroyed last, after the page and
    // fixture that read it.
    test::FakeClock clock{"2026-03-01 14:00:00"};
    ScoringFixture f;
    std::unique_ptr<ScoringPage> page;
};

TEST_F(MonitorTest, NoSubmissionShowsTheTitlesAndOneBlankRow) {
    open();
    ASSERT_EQ(grid()->columnCount(), 8);
    EXPECT_EQ(grid()->horizontalHeaderItem(6)->text(), QStringLiteral("评委评分"));
    EXPECT_EQ(grid()->columnWidth(2), 159);
    // With no submission the grid still shows one row, all of its cells empty, rather than no
    // rows.
    EXPECT_EQ(grid()->rowCount(), 1);
    EXPECT_EQ(row(grid(), 0).join(QString()), QString());
}

TEST_F(MonitorTest, NewSubmissionsAppearNewestFirstOnTheNextTick) {
    const std::string key = f.addCandidate("A", 7);
    f.addCandidate("A", 3, "赵六");  // a candidate numbered like judge 3 is not taken for the judge
    open();
    // Each submission comes one millisecond after the last, so their times differ and newest-first
    // puts judge 3 on row 0.
    for (auto [judge, scores] : {std::pair{1, "86/8/9"}, {2, "80/8/8"}, {3, "70/7/7"}}) {
        clock.advance(std::chrono::milliseconds(1));
        submit(f, key, judge, scores);
    }
    page->refreshTick();
    ASSERT_EQ(grid()->rowCount(), 3);
    const QStringList newest = row(grid(), 0);
    // Column 0 numbers rows from the newest down, so judge 1's submission, the oldest, is numbered
    // 3 on row 2.
    EXPECT_EQ(newest[0], QStringLiteral("1"));
    EXPECT_EQ(newest.mid(2),
              (QStringList{QStringLiteral("公务员面试"), QStringLiteral("A"), QStringLiteral("7"),
                           QStringLiteral("评委3"), QStringLiteral("70/7/7"),
                           QStringLiteral("192.168.1.20")}));
    EXPECT_EQ(newest[1].size(), 12);  // hh:mm:ss:zzz
    EXPECT_EQ(row(grid(), 2)[0], QStringLiteral("3"));
    EXPECT_EQ(row(grid(), 2)[6], QStringLiteral("86/8/9"));
}

// Centred on one line, a text wider than its column would be cut at both ends: the columns grow
// to the interview's long name and a score string of many items.
TEST_F(MonitorTest, LongNamesAndScoresShowWhole) {
    const QString name = QStringLiteral("2026年市直机关公开遴选公务员结构化面试（第二批）");
    f.db.exec("UPDATE 面试名称 SET 面试名称 = ?", {name.toStdString()});
    const std::string key = f.addCandidate("综合管理类岗位", 1);
    const QString scores = QStringLiteral("85.25/18.50/19.00/17.75/15.25/14.75");
    logSubmission(f, key, clock.today() + " 14:00:00:000", scores.toStdString());
    open();
    ASSERT_EQ(grid()->rowCount(), 1);
    const QFontMetrics metrics(grid()->font());
    // Columns 2, 3 and 6 hold the interview name, the candidate's group and the scores.
    for (int c : {2, 3, 6})
        EXPECT_GE(grid()->columnWidth(c), metrics.horizontalAdvance(grid()->item(0, c)->text()))
            << c;
    EXPECT_EQ(grid()->item(0, 2)->text(), name);
    EXPECT_EQ(grid()->item(0, 6)->text(), scores);
}

TEST_F(MonitorTest, SameSecondSubmissionsAndUnknownCandidates) {
    const std::string key = f.addCandidate("A", 1);
    const std::string t = clock.today() + " 14:03:27:";
    // The milliseconds are out of order within one second, so only a sort on the full time text
    // gives 512, 046, 045.
    for (const char *ms : {"045", "512", "046"})
        logSubmission(f, key, t + ms, ms);
    // A key not on the roster and a submission from another day are both left out, leaving the
    // three rows.
    logSubmission(f, "nobody", t + "999", "99");
    logSubmission(f, key, "2001-01-01 08:00:00:000", "old");
    open();
    ASSERT_EQ(grid()->rowCount(), 3);
    EXPECT_EQ(row(grid(), 0)[1], QStringLiteral("14:03:27:512"));
    EXPECT_EQ(row(grid(), 1)[1], QStringLiteral("14:03:27:046"));
    EXPECT_EQ(row(grid(), 2)[1], QStringLiteral("14:03:27:045"));
}

TEST_F(MonitorTest, TheListKeepsTheDayOfFirstOpeningPastMidnight) {
    const std::string key = f.addCandidate("A", 1);
    // One second before midnight; the row from the day before is not listed.
    clock.set("2026-03-01 23:59:59");
    logSubmission(f, key, "2026-02-28 23:59:59:999", "yesterday");
    open();
    // Two seconds later the clock is past midnight, yet the new submission still appears on the
    // next tick, so crossing midnight neither empties nor restarts the list.
    clock.advance(std::chrono::seconds(2));
    submit(f, key, 2, "80/8/8");
    page->refreshTick();
    ASSERT_EQ(grid()->rowCount(), 1);
    EXPECT_EQ(row(grid(), 0)[1], QStringLiteral("00:00:01:000"));
    // The stored time carries the new day's date even though the list shows only the time of day.
    EXPECT_EQ(f.db.text("SELECT 提交时间 FROM 提交记录 WHERE 提交分数 = '80/8/8'"),
              "2026-03-02 00:00:01:000");
}

// Two rooms' judges' servers and one without a room submit to one database: each room's monitor
// lists only what its own server received, a monitor without a room lists everything.
TEST_F(MonitorTest, InARoomTheMonitorListsOnlyItsOwnRoomsSubmissions) {
    const std::string key = f.addCandidate("A", 7);
    const std::string other = f.addCandidate("A", 8);
    test::TempDir one, two;
    // Each entry names the settings file the web object runs with, so it acts as that room's
    // server, or as one without a room for the plain test settings.
    const struct {
        std::string settings;
        std::string candidate;
        int judge;
        const char *scores;
    } submissions[] = {{roomSettings(one, "第1考场"), key, 1, "86/8/9"},
                       {roomSettings(two, "第2考场"), other, 2, "80/8/8"},
                       {roomSettings(one, "第1考场"), key, 3, "70/7/7"},
                       {test::SettingsPath(), other, 1, "60/6/6"}};
    for (const auto &s : submissions) {
        clock.advance(std::chrono::milliseconds(1));
        web::ShowAllObject obj(s.settings);
        obj.countPf({f.db.path, test::DatabasePassword(), ScoringFixture::kCode, s.candidate,
                     std::to_string(s.judge), s.scores, "192.168.1.20"});
        EXPECT_EQ(obj.errorStr(), "");
    }
    const auto scoresShown = [&] {
        QStringList list;
        for (int r = 0; r < grid()->rowCount(); ++r)
            list << row(grid(), r)[6];
        return list;
    };
    // Setting the room and reopening builds a page for that room; the title and the rows both
    // follow it.
    f.state->setRoom("第1考场");
    open();
    // Room one received judges 1 and 3 for the same candidate, newest first.
    EXPECT_EQ(scoresShown(), (QStringList{"70/7/7", "86/8/9"}));
    EXPECT_EQ(page->findChild<QGroupBox *>(QStringLiteral("ShowResultGroup"))->title(),
              QStringLiteral("显示评委在网页提交考生面试成绩的情况（本考场：第1考场）"));
    f.state->setRoom("第2考场");
    open();
    EXPECT_EQ(scoresShown(), QStringList{"80/8/8"});
    // A room that received nothing shows only the blank row.
    f.state->setRoom("第3考场");
    open();
    EXPECT_EQ(scoresShown(), QStringList{QString()});  // nothing: the blank row
    f.state->setRoom({});
    open();
    // Without a room, all four submissions show, including the one from the server without a room.
    EXPECT_EQ(scoresShown(), (QStringList{"60/6/6", "70/7/7", "80/8/8", "86/8/9"}));
    EXPECT_EQ(page->findChild<QGroupBox *>(QStringLiteral("ShowResultGroup"))->title(),
              QStringLiteral("显示评委在网页提交考生面试成绩的情况"));
    // The servers noted which room entered each judge's scores; the one without a room nothing.
    EXPECT_EQ(f.db.text("SELECT group_concat(candidate || ':' || judge || ':' || room, ' ') FROM "
                        "(SELECT * FROM corvane_room_entry ORDER BY room, judge)"),
              key + ":1:第1考场 " + key + ":3:第1考场 " + other + ":2:第2考场");
}

// apply takes the list's current length: zero shows the blank row, a length above the last one
// seen rebuilds, and anything else keeps the grid.
TEST(SubmissionGridRule, RebuildsOnlyWhenTheListGrows) {
    SubmissionGridRule rule;
    using A = SubmissionGridRule::Action;
    EXPECT_EQ(rule.apply(0), A::ShowEmpty);
    EXPECT_EQ(rule.apply(2), A::Rebuild);
    EXPECT_EQ(rule.apply(2), A::Keep);
    EXPECT_EQ(rule.apply(1), A::Keep);  // shrunk by deleted roster rows: the grid keeps its rows
    EXPECT_EQ(rule.apply(3), A::Rebuild);
    // Emptied and then one new submission: it must show, not stay hidden behind the blank row.
    EXPECT_EQ(rule.apply(0), A::ShowEmpty);
    // After ShowEmpty the length seen is back at zero, so a single row counts as growth.
    EXPECT_EQ(rule.apply(1), A::Rebuild);
}

TEST(FontMenu, CommandsChangeTheCharacterHeightAndRowHeight) {
    // Larger and Smaller step by 3 pixels; Smaller stops at 1, so 2 gives 1 rather than -1, and
    // Default returns 13 from any size.
    EXPECT_EQ(fontPixelSizeAfter(13, FontCommand::Larger), 16);
    EXPECT_EQ(fontPixelSizeAfter(13, FontCommand::Smaller), 10);
    EXPECT_EQ(fontPixelSizeAfter(2, FontCommand::Smaller), 1);
    EXPECT_EQ(fontPixelSizeAfter(31, FontCommand::Default), 13);

    QTableWidget grid(2, 2);
    applyScoreGridLook(&grid);
    const int startRowHeight = grid.verticalHeader()->defaultSectionSize();
    EXPECT_EQ(startRowHeight, 22);
    grid.setHorizontalHeaderLabels({QStringLiteral("评委序号"), QStringLiteral("综合分析(25%)")});
    grid.setItem(0, 1, new QTableWidgetItem(QStringLiteral("88.75")));
    // The menu's three actions are found by the names passed here; as used below, N1 enlarges, N2
    // shrinks and N3 restores the default.
    QMenu *menu =
        installFontMenu(&grid, QStringLiteral("PopupMenu1"),
                        {QStringLiteral("N1"), QStringLiteral("N2"), QStringLiteral("N3")});
    auto action = [menu](const char *name) {
        return menu->findChild<QAction *>(QString::fromLatin1(name));
    };
    action("N1")->trigger();
    action("N1")->trigger();
    // Two Larger steps from 13 give 13+3+3 = 19, and the row height grows by the same 6 pixels,
    // from 22 to 28.
    EXPECT_EQ(grid.font().pixelSize(), 19);
    EXPECT_EQ(grid.rowHeight(1), 28);
    // Larger text widens the columns: no title or value is cut.
    const QFontMetrics larger(grid.font());
    EXPECT_GE(grid.columnWidth(1), larger.horizontalAdvance(QStringLiteral("综合分析(25%)")));
    EXPECT_GE(grid.columnWidth(0), larger.horizontalAdvance(QStringLiteral("评委序号")));
    EXPECT_EQ(action("N2")->text(), QStringLiteral("显示字体变小"));
    // Default restores 13 pixels, and both the default and the existing rows' heights return to
    // the starting 22.
    action("N3")->trigger();
    EXPECT_EQ(grid.font().pixelSize(), 13);
    EXPECT_EQ(grid.verticalHeader()->defaultSectionSize(), startRowHeight);
    EXPECT_EQ(grid.rowHeight(0), startRowHeight);
}

TEST_F(MonitorTest, RunningSignInLockOutsAreListedAndTheOperatorLiftsOne) {
    open();
    const QWidget *line =
        page->findChild<QComboBox *>(QStringLiteral("SignInLocks"))->parentWidget();
    page->refreshTick();
    EXPECT_TRUE(line->isHidden()) << "no lock-out, no line";
    // The judges' server's counters, written as it writes them; one lock has run out already.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // Four failed passwords from judge 2 at one address make the lock-out that is listed.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(
            store::signin::Failed(f.db.conn(), ScoringFixture::kCode, 2, "10.0.0.9", now).ok());
    }
    ASSERT_TRUE(
        store::signin::Failed(f.db.conn(), ScoringFixture::kCode, 3, "10.0.0.8", now - 3'600'000)
            .ok());
    page->refreshTick();
    auto *list = page->findChild<QComboBox *>(QStringLiteral("SignInLocks"));
    ASSERT_FALSE(line->isHidden());
    ASSERT_EQ(list->count(), 1);
    EXPECT_TRUE(list->itemText(0).contains(QStringLiteral("评委2，来自 10.0.0.9")));
    EXPECT_TRUE(list->itemText(0).contains(QStringLiteral("密码错 4 次")));

    // Lifting removes the entry and hides the line once the list is empty; a wait of 0 from the
    // store shows the lock-out is gone there as well, not only from the widget.
    page->findChild<QPushButton *>(QStringLiteral("LiftSignInLock"))->click();
    EXPECT_EQ(list->count(), 0);
    EXPECT_TRUE(line->isHidden());
    auto wait = store::signin::WaitMs(f.db.conn(), ScoringFixture::kCode, 2, "10.0.0.9", now);
    ASSERT_TRUE(wait.ok());
    EXPECT_EQ(*wait, 0);
}

// While the centre's server cannot be reached the list says so above itself, without a dialog
// (the operator did nothing) and without "not saved" (nothing was being saved); once the server
// takes connections again the next tick reconnects by itself and the line goes.
TEST_F(MonitorTest, ALostServerIsALineThatGoesOnceTheServerIsBackOnServer) {
    if (!test::OnServer()) {
        GTEST_SKIP() << "needs the test server (ctest -L postgres)";
    }
    const std::string key = f.addCandidate("A", 1);
    open();
    submit(f, key, 1, "86/8/9");
    page->refreshTick();
    ASSERT_EQ(grid()->rowCount(), 1);
    f.prompter.expectNoMessages();
    auto *status = page->findChild<QLabel *>(QStringLiteral("MonitorStatus"));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isHidden());

    auto admin = store::Connection::openUnchecked(test::ServerAdminUrl(), false);
    ASSERT_TRUE(admin.ok()) << admin.error();
    // The database name is the part of the URL between "@/" and "?".
    const std::size_t at = f.db.path.find("@/") + 2;
    const std::string name = f.db.path.substr(at, f.db.path.find('?') - at);
    const auto quoted = "\"" + name + "\"";
    // The database takes no new connections and its sessions end (each one waited for).
    ASSERT_TRUE((*admin)->execute("ALTER DATABASE " + quoted + " CONNECTION LIMIT 0").ok());
    ASSERT_TRUE((*admin)
                    ->scalar("SELECT count(pg_terminate_backend(pid, 30000)) FROM "
                             "pg_stat_activity WHERE datname = ? AND pid <> pg_backend_pid()",
                             {name})
                    .ok());
    // Two ticks: the first finds the connection gone and the second tries again, and both must
    // keep the line and the rows read last.
    for (int tick = 0; tick < 2; ++tick) {
        page->refreshTick();
        SCOPED_TRACE(tick);
        EXPECT_FALSE(status->isHidden());
        EXPECT_TRUE(status->text().contains(QStringLiteral("链接错误：")))
            << status->text().toStdString();
        EXPECT_FALSE(status->text().contains(QStringLiteral("没有保存")))
            << status->text().toStdString();
        EXPECT_EQ(grid()->rowCount(), 1) << "the rows read last stay";
    }

    // -1 lifts the connection limit, so the next submission and tick run against a server that
    // accepts connections again.
    ASSERT_TRUE((*admin)->execute("ALTER DATABASE " + quoted + " CONNECTION LIMIT -1").ok());
    submit(f, key, 2, "80/8/8");
    page->refreshTick();
    EXPECT_TRUE(status->isHidden()) << status->text().toStdString();
    // Both submissions show, the second being read over the new connection.
    EXPECT_EQ(grid()->rowCount(), 2);
}

}  // namespace
}  // namespace corvane::desktop::scoring
