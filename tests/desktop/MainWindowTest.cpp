#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>

#include "desktop/setup/InterviewPage.h"
#include "desktop/shell/ProgramStart.h"
#include "desktop/shell/ShellRules.h"
#include "tests/desktop/DesktopFixture.h"

namespace corvane::test {
namespace {

using desktop::shell::kPageGuardMessage;

class MainWindowTest : public DesktopFixture {};

TEST_F(MainWindowTest, WithoutInterviewsOnlyPagesZeroFourAndFiveOpen) {
    desktop::shell::MainWindow &w = openWindow();
    EXPECT_EQ(w.objectName(), QStringLiteral("TForm1"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("CorvaneV6.6－"));
    EXPECT_EQ(w.size(), QSize(834, 582));
    EXPECT_EQ(child<QLabel>("Label24")->text(), QStringLiteral("Corvane"));
    QTabWidget *pages = w.pageControl();
    ASSERT_EQ(pages->count(), 6);
    const char *captions[] = {"设定面试结构", "录入评委考生", "评分录入界面",
                              "成绩显示打印", "数据导入导出", "程序使用说明"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(pages->tabText(i), QString::fromUtf8(captions[i]));
    }
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_FALSE(child<QRadioButton>("RadioButton1")->isChecked());
    EXPECT_FALSE(child<QRadioButton>("RadioButton2")->isChecked());
    EXPECT_FALSE(child<QComboBox>("ComboBox1")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("BitBtn1")->isEnabled());

    for (int page = 1; page <= 3; ++page) {
        prompter.clear();
        pages->setCurrentIndex(page);
        EXPECT_EQ(pages->currentIndex(), 0) << page;
        EXPECT_EQ(prompter.texts(), QStringList{kPageGuardMessage}) << page;
    }
    // Page 4 imports a first interview into an empty database.
    for (int page : {4, 5}) {
        prompter.clear();
        pages->setCurrentIndex(page);
        EXPECT_EQ(pages->currentIndex(), page);
        EXPECT_TRUE(prompter.texts().isEmpty()) << page;
    }
}

// The operator sees which Data.mdb the window works on: its folder and the database itself (a
// server's address shows without its password, as every message shows it).
TEST_F(MainWindowTest, StatusBarNamesTheDataFolderAndTheDatabase) {
    openWindow();
    EXPECT_EQ(child<QLabel>("DataFolderLabel")->text(),
              QStringLiteral("数据文件夹：") + state->programDir());
    EXPECT_EQ(child<QLabel>("DatabaseLabel")->text(),
              QStringLiteral("数据库：") + QString::fromStdString(conn->displayLocation()));
    EXPECT_TRUE(child<QLabel>("DatabaseLabel")->text().endsWith(QStringLiteral("/Data.mdb")));
}

// Narrower windows cut the result fields; the panels over the tab row must hide the tabs below.
TEST_F(MainWindowTest, KeepsItsSmallestSizeAndThePanelsPaintTheirBackground) {
    desktop::shell::MainWindow &w = openWindow();
    EXPECT_EQ(w.minimumSize(), QSize(834, 582));
    w.resize(640, 420);
    EXPECT_EQ(w.size(), QSize(834, 582));
    for (const char *name : {"Panel5", "Panel6"}) {
        auto *panel = child<QFrame>(name);
        EXPECT_TRUE(panel->autoFillBackground()) << name;
        EXPECT_EQ(panel->palette().color(QPalette::Window).alpha(), 255) << name;
    }
}

// Under any locale the interface draws Chinese in the CJK sans face, not a calligraphic fallback.
TEST_F(MainWindowTest, InterfaceFontIsTheCjkSansFace) {
    const QFont before = QApplication::font();
    desktop::shell::applyInterfaceFont();
    desktop::shell::MainWindow &w = openWindow();
    EXPECT_EQ(QFontInfo(child<QPushButton>("BitBtn1")->font()).family(),
              QStringLiteral("Noto Sans CJK SC"));
    EXPECT_EQ(QApplication::font().pointSizeF(), before.pointSizeF());
    QApplication::setFont(before);
    (void)w;
}

TEST_F(MainWindowTest, NewestInterviewIsSelectedAtStart) {
    storeInterview("20240101080000", "春季招聘", 60, 40, "否", "平均分");
    storeInterview("20240301080000", "夏季招聘", 70, 30, "是", "结构分");
    storeInterview("20240201080000", "秋季招聘");
    desktop::shell::MainWindow &w = openWindow();
    auto *selector = child<QComboBox>("ComboBox1");
    ASSERT_EQ(selector->count(), 3);
    EXPECT_EQ(selector->currentText(), QStringLiteral("夏季招聘"));
    EXPECT_EQ(selector->itemText(2), QStringLiteral("春季招聘"));
    EXPECT_TRUE(child<QRadioButton>("RadioButton2")->isChecked());
    EXPECT_EQ(state->currentCode(), QStringLiteral("20240301080000"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("CorvaneV6.6－夏季招聘"));
    EXPECT_TRUE(child<QCheckBox>("CheckBox1")->isChecked());
    EXPECT_TRUE(child<QRadioButton>("RadioButton7")->isChecked());
    // Each entry keeps its own percentages and web options.
    const auto &list = w.interviewPage()->interviewList();
    EXPECT_EQ(list[2].interviewPercent, 60);
    EXPECT_EQ(list[2].writtenPercent, 40);
    EXPECT_EQ(list[1].webAllowed, QStringLiteral("否"));
}

TEST_F(MainWindowTest, ReloadingTheInterviews) {
    storeInterview("20240101080000", "春季招聘", 60, 40);
    desktop::shell::MainWindow &w = openWindow();
    // As after an undone import: other interviews, each with its own options.
    exec("DELETE FROM 面试名称");
    storeInterview("20230101080000", "旧面试", 80, 20, "是", "结构分");
    storeInterview("20230201080000", "另一面试", 90, 10);
    w.loadInterviews();
    const auto &list = w.interviewPage()->interviewList();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1].name, QStringLiteral("旧面试"));
    EXPECT_EQ(list[1].interviewPercent, 80);
    EXPECT_EQ(list[1].resultType, QStringLiteral("结构分"));
    EXPECT_EQ(state->current()->name, QStringLiteral("另一面试"));
    // Nothing left to select: the other pages close again.
    exec("DELETE FROM 面试名称");
    w.loadInterviews();
    EXPECT_FALSE(state->current().has_value());
    EXPECT_TRUE(child<QRadioButton>("RadioButton1")->isChecked());
    w.pageControl()->setCurrentIndex(1);
    EXPECT_EQ(w.pageControl()->currentIndex(), 0);
    EXPECT_EQ(prompter.texts(), QStringList{kPageGuardMessage});
}

TEST_F(MainWindowTest, PagePanelsAndTheSubmissionRefresh) {
    storeInterview("20240301080000", "夏季招聘", 70, 30, "是", "平均分");
    desktop::shell::MainWindow &w = openWindow();
    prompter.expectNoMessages();
    QTabWidget *pages = w.pageControl();
    pages->setCurrentIndex(2);
    EXPECT_FALSE(w.panel5()->isHidden());
    EXPECT_TRUE(w.panel6()->isHidden());
    EXPECT_TRUE(w.timer2().isActive());
    pages->setCurrentIndex(3);
    EXPECT_FALSE(w.timer2().isActive());
    EXPECT_TRUE(w.panel5()->isHidden());
    EXPECT_FALSE(w.panel6()->isHidden());
    // Untick web scoring on the setup page: page 2 no longer starts the refresh.
    pages->setCurrentIndex(0);
    child<QCheckBox>("CheckBox1")->setChecked(false);
    pages->setCurrentIndex(2);
    EXPECT_FALSE(w.timer2().isActive());
    pages->setCurrentIndex(1);
    EXPECT_TRUE(w.panel5()->isHidden());
}

// The caption names the current interview however it became current: picked, added, or left
// by a reload of the interviews (an undone import).
TEST_F(MainWindowTest, CaptionFollowsTheCurrentInterview) {
    storeInterview("20240101080000", "春季招聘");
    storeInterview("20240301080000", "夏季招聘");
    desktop::shell::MainWindow &w = openWindow();
    auto *selector = child<QComboBox>("ComboBox1");
    selector->setCurrentIndex(1);
    emit selector->activated(1);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("CorvaneV6.6－春季招聘"));
    EXPECT_EQ(state->currentCode(), QStringLiteral("20240101080000"));
    child<QRadioButton>("RadioButton1")->setChecked(true);
    child<QLineEdit>("Edit1")->setText(QStringLiteral("冬季招聘"));
    child<QPushButton>("BitBtn1")->click();
    EXPECT_EQ(selector->currentText(), QStringLiteral("冬季招聘"));
    EXPECT_EQ(state->current()->name, QStringLiteral("冬季招聘"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("CorvaneV6.6－冬季招聘"));

    exec("DELETE FROM 面试名称 WHERE 面试名称 = '冬季招聘'");
    w.loadInterviews();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("CorvaneV6.6－") + state->current()->name);
    exec("DELETE FROM 面试名称");
    w.loadInterviews();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("CorvaneV6.6－"));
}

TEST_F(MainWindowTest, HelpDocumentIsWrittenAndShown) {
    desktop::shell::MainWindow &w = openWindow();
    EXPECT_TRUE(w.timer1().isActive());
    // The bound is reached only by a hang: the timer fires as soon as the event loop gets to it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.timer1().isActive(); }, 120000));
    const QString path = state->tempDir() + QStringLiteral("VitrelTmp.html");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("libparlowen.so")));
    EXPECT_EQ(child<QTextBrowser>("WebBrowser1")->source().toLocalFile(), path);
    // The copy in the shared temporary folder is the user's own and goes with the window.
    EXPECT_EQ(QFile::permissions(path) &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    window.reset();
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(MainWindowTest, UnopenedDatabaseStillOpensTheWindowAndReportsIt) {
    state->setConnection(nullptr);
    state->setConnectionError(QStringLiteral("数据库密码错误"));
    desktop::shell::MainWindow &w = openWindow();
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("数据库密码错误")});
    EXPECT_EQ(child<QComboBox>("ComboBox1")->count(), 0);
    EXPECT_EQ(w.pageControl()->currentIndex(), 0);
}

}  // namespace
}  // namespace corvane::test
