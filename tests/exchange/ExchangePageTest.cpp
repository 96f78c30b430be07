#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <memory>

#include "desktop/shell/AppState.h"
#include "desktop/shell/MainWindow.h"
#include "desktop/shell/ShellRules.h"
#include "tests/exchange/ExchangeFixture.h"
#include "tests/support/ScriptedPrompter.h"

namespace fs = std::filesystem;
using corvane::test::Room;
using corvane::test::ScriptedPrompter;

namespace {

const std::string kCode = "20240601090000";

// A room with the main window open on page 4.
struct Desk {
    Room room;
    ScriptedPrompter prompter;
    std::unique_ptr<corvane::desktop::AppState> state;
    std::unique_ptr<corvane::desktop::MainWindow> window;

    void open() {
        const QString dir = QString::fromStdString(room.programDir());
        fs::create_directories(room.file("tmp"));
        state = std::make_unique<corvane::desktop::AppState>(
            prompter, dir, QString::fromStdString(room.file("tmp/")));
        auto conn = corvane::store::Connection::open(room.dbPath(), Room::password());
        ASSERT_TRUE(conn.ok());
        state->setConnection(std::move(conn).value());
        window = std::make_unique<corvane::desktop::MainWindow>(
            *state, corvane::desktop::DefaultPageFactories());
        window->pageControl()->setCurrentIndex(4);
    }
    template <class T>
    T *child(const char *name) {
        T *w = window->findChild<T *>(QString::fromUtf8(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    int stagedRows() { return child<QTableView>("DBGrid3")->model()->rowCount(); }
};

// True when some message or question shown so far holds the text.
bool shown(const ScriptedPrompter &p, const QString &text) {
    const QStringList texts = p.texts();
    return std::any_of(texts.begin(), texts.end(),
                       [&text](const QString &t) { return t.contains(text); });
}

}  // namespace

// Room A exports a subject, room B imports it into a database that lacks the interview, then
// undoes the import.
TEST(ExchangePage, ExportImportAndUndoBetweenTwoRooms) {
    Desk a, b;
    a.room.addInterview(kCode, "公务员面试");
    a.room.addItems(kCode, 2);
    a.room.addJudges(kCode, 3);
    const auto k1 = a.room.addCandidate(kCode, "法律", 1, "张三", 70);
    a.room.addCandidate(kCode, "法律", 2, "李四", 80);
    a.room.score(kCode, k1, {80, 85, 90}, 2);
    a.open();
    auto *subject = a.child<QComboBox>("ComboBox11");
    ASSERT_EQ(subject->count(), 2);
    a.child<QPushButton>("BitBtn8")->click();
    EXPECT_EQ(a.prompter.lastText(), "你还没有选择要导出的考试科目！");
    subject->setCurrentIndex(1);
    EXPECT_EQ(a.child<QGroupBox>("GroupBox2")->title(), "欲导出的考生数据");
    EXPECT_EQ(a.stagedRows(), 2);
    const std::string archive = a.room.file("法律");
    a.prompter.answerQuestion(true);
    a.prompter.answerFile(QString::fromStdString(archive));
    a.child<QPushButton>("BitBtn8")->click();
    EXPECT_EQ(a.prompter.lastText(), QString::fromStdString("成功导出至文件" + archive + ".rar"));
    // The completed name now exists: the overwrite question comes, and No writes nothing.
    a.prompter.answerQuestion(true);
    a.prompter.answerFile(QString::fromStdString(archive));
    a.prompter.answerQuestion(false);
    a.prompter.clear();
    a.child<QPushButton>("BitBtn8")->click();
    EXPECT_EQ(a.prompter.texts().last(), "文件已经存在，是否覆盖原文件继续？");

    b.room.addInterview("20240101000000", "本地面试");
    b.open();
    b.child<QPushButton>("BitBtn9")->click();
    EXPECT_EQ(b.prompter.lastText(), "你还没有选择要导入的类型！");
    b.prompter.answerFile(QString::fromStdString(archive + ".rar"));
    b.child<QComboBox>("ComboBox12")->setCurrentIndex(1);
    EXPECT_EQ(b.child<QGroupBox>("GroupBox2")->title(), "欲导入的考生数据");
    EXPECT_EQ(b.stagedRows(), 2);
    auto before = b.room.dump();
    b.prompter.answerQuestion(true);
    b.child<QPushButton>("BitBtn9")->click();
    const QStringList texts = b.prompter.texts();
    ASSERT_GE(texts.size(), 3);
    EXPECT_TRUE(texts[texts.size() - 3].startsWith("成功备份数据到"))
        << texts.join("\n").toStdString();
    EXPECT_EQ(texts[texts.size() - 2],
              "是否导入面试名称为“公务员面试”和科目为“法律”的资料，是则继续？");
    EXPECT_EQ(texts.last(), "成功导入面试科目数据。");
    EXPECT_EQ(b.room.count("SELECT COUNT(*) FROM 评委考生 WHERE 面试代号 = ?", {kCode}), 5);
    // The new interview is in the selector (the reload selects the newest, which it is).
    EXPECT_EQ(b.child<QComboBox>("ComboBox1")->findText("公务员面试") >= 0, true);

    b.window->pageControl()->setCurrentIndex(4);
    b.prompter.answerChoice(0);
    b.prompter.answerQuestion(true);
    b.child<QPushButton>("BitBtn12")->click();
    EXPECT_TRUE(shown(b.prompter, "0 条网页提交记录（提交记录）和 3 处评委打分的改动"))
        << b.prompter.texts().join("\n").toStdString();
    EXPECT_EQ(b.prompter.lastText(), "成功恢复面试数据资料！");
    EXPECT_EQ(b.prompter.lastChoices().size(), 1);
    auto after = b.room.dump();
    after["导入导出"] = before["导入导出"];  // the staging list is not part of the undo's promise
    EXPECT_EQ(after, before);
    EXPECT_EQ(b.child<QComboBox>("ComboBox1")->findText("公务员面试"), -1);
}

TEST(ExchangePage, NavigatorMovesAndDeletesStagedRows) {
    Desk a;
    a.room.addInterview(kCode, "面试");
    for (int n = 1; n <= 3; ++n) {
        a.room.addCandidate(kCode, "法律", n, "考生" + std::to_string(n));
    }
    a.open();
    a.child<QComboBox>("ComboBox11")->setCurrentIndex(1);
    auto *grid = a.child<QTableView>("DBGrid3");
    a.child<QToolButton>("末记录")->click();
    EXPECT_EQ(grid->currentIndex().row(), 2);
    a.child<QToolButton>("上一记录")->click();
    EXPECT_EQ(grid->currentIndex().row(), 1);
    a.prompter.answerQuestion(true);
    a.child<QToolButton>("删除记录")->click();
    EXPECT_EQ(a.stagedRows(), 2);
    EXPECT_EQ(a.room.count("SELECT COUNT(*) FROM 导入导出 WHERE 序号 = 2"), 0);
    // Edits go to the table; a number column refuses text.
    auto *model = grid->model();
    EXPECT_TRUE(model->setData(model->index(0, 3), "改名"));
    EXPECT_EQ(a.room.text("SELECT 姓名 FROM 导入导出 WHERE 序号 = 1"), "改名");
    EXPECT_FALSE(model->setData(model->index(0, 2), "abc"));
    EXPECT_TRUE(a.prompter.lastText().startsWith("序号必须是整数"));
}

// The roster page's spreadsheet buttons: both exports and an import of the exported template.
TEST(RosterSheetButtons, ExportAndImportFromTheRosterPage) {
    Desk a;
    a.room.addInterview(kCode, "面试", 60, 40);
    a.room.addJudges(kCode, 2);
    a.room.addCandidate(kCode, "法律", 1, "张三", 70, "202406010001");
    a.open();
    a.window->pageControl()->setCurrentIndex(1);
    auto *category = a.child<QComboBox>("ComboBox3");
    auto *exportButton = a.child<QPushButton>("BitBtn16");
    auto *importButton = a.child<QPushButton>("BitBtn14");
    EXPECT_EQ(exportButton->text(), "导出评委密码");
    EXPECT_FALSE(importButton->isEnabled());
    a.prompter.answerFile(QString::fromStdString(a.room.file("评委密码")));
    exportButton->click();
    EXPECT_EQ(a.prompter.lastText(),
              QString::fromStdString("成功导出数据：" + a.room.file("评委密码") + ".xlsx"));

    category->setCurrentIndex(1);
    EXPECT_EQ(exportButton->text(), "导出考生数据");
    ASSERT_TRUE(importButton->isEnabled());
    const std::string file = a.room.file("模板.xlsx");
    a.prompter.answerFile(QString::fromStdString(file));
    exportButton->click();
    const auto before = a.room.dump();
    a.prompter.clear();
    a.prompter.answerFile(QString::fromStdString(file));
    importButton->click();
    ASSERT_EQ(a.prompter.texts().size(), 2);  // the open dialog and the backup message only
    EXPECT_TRUE(a.prompter.lastText().startsWith("成功备份数据到"));
    EXPECT_EQ(a.room.dump(), before);
    EXPECT_FALSE(a.child<QProgressBar>("ProgressBar1")->isVisible());

    std::ofstream(a.room.file("坏.xlsx")) << "garbage";
    a.prompter.answerFile(QString::fromStdString(a.room.file("坏.xlsx")));
    importButton->click();
    EXPECT_TRUE(a.prompter.lastText().contains(QString::fromStdString(a.room.file("坏.xlsx"))));
}
