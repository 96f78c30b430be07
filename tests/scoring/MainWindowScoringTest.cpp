#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include "desktop/scoring/CountdownPanel.h"
#include "desktop/scoring/SubmissionMonitor.h"
#include "desktop/shell/MainWindow.h"
#include "desktop/shell/ShellRules.h"
#include "tests/scoring/ScoringFixture.h"
#include "tests/support/FakeClock.h"

namespace corvane::desktop {
namespace {

using test::ScoringFixture;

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
    explicit WindowTest(bool web = true) : f({{"综合分析", 100}}, 3, web) {}
    MainWindow &open() {
        window = std::make_unique<MainWindow>(*f.state, DefaultPageFactories());
        window->show();
        return *window;
    }
    QTableWidget *mgrid2() { return window->findChild<QTableWidget *>(QStringLiteral("Mgrid2")); }

    test::FakeClock clock{"2026-03-01 09:30:00"};
    ScoringFixture f;
    std::unique_ptr<MainWindow> window;
};

class NoWebWindowTest : public WindowTest {
protected:
    NoWebWindowTest() : WindowTest(false) {}
};

TEST_F(WindowTest, MonitorRefreshesOnlyWhileTheScoreEntryPageIsShown) {
    const std::string key = f.addCandidate("A", 1);
    logSubmission(f, key, "09:00:00:000", "80");
    MainWindow &w = open();
    w.pageControl()->setCurrentIndex(kScoringPage);
    EXPECT_TRUE(w.panel5()->isVisible());
    EXPECT_NE(qobject_cast<CountdownPanel *>(w.panel5()), nullptr);
    EXPECT_TRUE(w.timer2().isActive());
    EXPECT_EQ(mgrid2()->item(0, 6)->text(), QStringLiteral("80"));
    EXPECT_GT(w.findChild<SubmissionMonitor *>(QStringLiteral("ShowResultGroup"))->height(), 0);
    auto *subjects = w.findChild<QComboBox *>(QStringLiteral("ComboBox4"));
    subjects->setCurrentIndex(1);
    emit subjects->activated(1);
    EXPECT_TRUE(w.findChild<QPushButton *>(QStringLiteral("BitBtn10"))->isEnabled());
    EXPECT_TRUE(
        w.findChild<QPushButton *>(QStringLiteral("BitBtn3"))->isEnabled());  // printing attached

    w.pageControl()->setCurrentIndex(kResultsPage);
    EXPECT_FALSE(w.timer2().isActive());
    EXPECT_FALSE(w.panel5()->isVisible());
    logSubmission(f, key, "09:00:01:000", "90");
    w.page(kScoringPage)->refreshTick();  // what a tick would do; the timer is stopped
    w.pageControl()->setCurrentIndex(kScoringPage);
    EXPECT_EQ(mgrid2()->rowCount(), 2);
    EXPECT_EQ(mgrid2()->item(0, 6)->text(), QStringLiteral("90"));
}

TEST_F(WindowTest, ClosingTheWindowStopsARunningCountdown) {
    MainWindow &w = open();
    w.pageControl()->setCurrentIndex(kScoringPage);
    auto *panel = qobject_cast<CountdownPanel *>(w.panel5());
    ASSERT_NE(panel, nullptr);
    panel->findChild<QPushButton *>(QStringLiteral("BitBtn7"))->click();
    EXPECT_TRUE(panel->isRunning());
    window.reset();  // joins the tick thread; no tick may reach the destroyed panel
    SUCCEED();
}

TEST_F(NoWebWindowTest, WithoutWebScoringTheMonitorStaysClosed) {
    const std::string key = f.addCandidate("A", 1);
    logSubmission(f, key, "09:00:00:000", "80");
    MainWindow &w = open();
    w.pageControl()->setCurrentIndex(kScoringPage);
    EXPECT_FALSE(w.timer2().isActive());
    EXPECT_EQ(w.findChild<SubmissionMonitor *>(QStringLiteral("ShowResultGroup"))->height(), 0);
    w.page(kScoringPage)->refreshTick();
    EXPECT_EQ(mgrid2()->item(0, 6), nullptr);
}

}  // namespace
}  // namespace corvane::desktop
