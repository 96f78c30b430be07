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

#include "desktop/exchange/ExchangePage.h"
#include "desktop/shell/AppState.h"
#include "desktop/shell/MainWindow.h"
#include "desktop/shell/ShellRules.h"
#include "exchange/PackagePassword.h"
#include "exchange/Packages.h"
#include "store/Settings.h"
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
    std::unique_ptr<corvane::desktop::shell::AppState> state;
    std::unique_ptr<corvane::desktop::shell::MainWindow> window;

    void open() {
        const QString dir = QString::fromStdString(room.programDir());
        fs::create_directories(room.file("tmp"));
        state = std::make_unique<corvane::desktop::shell::AppState>(
            prompter, dir, QString::fromStdString(room.file("tmp/")));
        auto conn = corvane::store::Connection::open(room.dbPath(), Room::password());
        ASSERT_TRUE(conn.ok());
        state->setConnection(std::move(conn).value());
        window = std::make_unique<corvane::desktop::shell::MainWindow>(
            *state, corvane::desktop::shell::defaultPageFactories());
        window->pageControl()->setCurrentIndex(4);
    }
    template <class T>
    T *child(const char *name) {
        T *w = window->findChild<T *>(QString::fromUtf8(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    int stagedRows() { return child<QTableView>("DBGrid3")->model()->rowCount(); }
    corvane::desktop::exchange::ExchangePage *exchangePage() {
        return window->findChild<corvane::desktop::exchange::ExchangePage *>();
    }
    // Opens a package for import of the given kind (1 or 2).
    void openPackage(const std::string &archive, int kind) {
        prompter.answerFile(QString::fromStdString(archive));
        child<QComboBox>("ComboBox12")->setCurrentIndex(kind);
    }
};

// Room A's subject 法律 of interview kCode (3 judges, two candidates, 张三 scored) as a package.
std::string packageOfRoomA(Room &a, const std::string &name = "公务员面试") {
    a.addInterview(kCode, name);
    a.addJudges(kCode, 3);
    const auto k1 = a.addCandidate(kCode, "法律", 1, "张三", 70);
    a.addCandidate(kCode, "法律", 2, "李四", 80);
    a.score(kCode, k1, {80, 85, 90});
    EXPECT_TRUE(corvane::exchange::StageExport(a.conn(), kCode, "法律").ok());
    const std::string archive = a.file("法律.rar");
    auto r = corvane::exchange::ExportPackage(a.conn(), a.programDir(), kCode, "法律",
                                              a.file("out"), archive);
    EXPECT_TRUE(r.ok() && r->packed);
    return archive;
}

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
    // The file chosen in the dialog itself: the dialog has asked, so the page asks no more.
    a.prompter.answerQuestion(true);
    a.prompter.answerFile(QString::fromStdString(archive + ".rar"));
    a.prompter.clear();
    a.child<QPushButton>("BitBtn8")->click();
    EXPECT_FALSE(shown(a.prompter, "文件已经存在")) << a.prompter.texts().join("\n").toStdString();
    EXPECT_EQ(a.prompter.lastText(), QString::fromStdString("成功导出至文件" + archive + ".rar"));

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
    // The new interview is in the selector; the operator stays on page 4 with the interview
    // that was current, and the unpacked package is gone.
    EXPECT_EQ(b.child<QComboBox>("ComboBox1")->findText("公务员面试") >= 0, true);
    EXPECT_EQ(b.window->pageControl()->currentIndex(), 4);
    EXPECT_EQ(b.state->currentCode(), "20240101000000");
    EXPECT_EQ(b.child<QComboBox>("ComboBox1")->currentText(), "本地面试");
    EXPECT_TRUE(b.exchangePage()->importFolder().isEmpty());
    EXPECT_TRUE(fs::is_empty(b.room.file("tmp")));

    // The page starts afresh after the import: no list, no kind, nothing left to import.
    EXPECT_EQ(b.stagedRows(), 0);
    EXPECT_EQ(b.child<QComboBox>("ComboBox12")->currentIndex(), 0);
    EXPECT_TRUE(b.child<QGroupBox>("GroupBox2")->title().isEmpty());
    b.prompter.answerFile(QString::fromStdString(archive + ".rar"));
    b.child<QComboBox>("ComboBox12")->setCurrentIndex(1);
    EXPECT_EQ(b.stagedRows(), 2);  // the same kind again opens the dialog
    b.child<QComboBox>("ComboBox12")->setCurrentIndex(0);

    // One judge's score changes after the import: that, not the import itself, is what the
    // undo loses.
    ASSERT_TRUE(
        b.room.conn()
            .execute("UPDATE 考官打分 SET 面试总分 = 81 WHERE 评委序号 = 1 AND 面试代号 = ?",
                     {kCode})
            .ok());
    b.window->pageControl()->setCurrentIndex(4);
    b.prompter.answerChoice(0);
    b.prompter.answerQuestion(true);
    b.child<QPushButton>("BitBtn12")->click();
    EXPECT_TRUE(shown(b.prompter, "0 条网页提交记录（提交记录）和 1 处评委打分的改动"))
        << b.prompter.texts().join("\n").toStdString();
    EXPECT_EQ(b.prompter.lastText(), "成功恢复面试数据资料！");
    EXPECT_EQ(b.prompter.lastChoices().size(), 1);
    auto after = b.room.dump();
    after["导入导出"] =
        before.at("导入导出");  // the staging list is not part of the undo's promise
    EXPECT_EQ(after, before);
    EXPECT_EQ(b.child<QComboBox>("ComboBox1")->findText("公务员面试"), -1);
}

TEST(ExchangePage, NavigatorMovesAndDeletesStagedRows) {
    Desk a;
    a.room.addInterview(kCode, "2024年公务员考试录用面试（第一批次）");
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
    // No cell can be edited: an edit would reach the list but not the package's other files.
    auto *model = grid->model();
    for (int c = 0; c < model->columnCount(); ++c) {
        EXPECT_FALSE(model->flags(model->index(0, c)) & Qt::ItemIsEditable) << c;
    }
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Columns take the width of their texts: a long interview name is not cut.
    EXPECT_GE(grid->columnWidth(0), static_cast<QAbstractItemView *>(grid)->sizeHintForColumn(0));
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

// A room with an empty database reaches page 4 and imports its first interview there.
TEST(ExchangePage, AnEmptyRoomImportsOnPageFour) {
    Room a;
    const std::string archive = packageOfRoomA(a);
    Desk b;
    b.open();
    EXPECT_EQ(b.window->pageControl()->currentIndex(), 4);
    EXPECT_TRUE(b.prompter.texts().isEmpty()) << b.prompter.texts().join("\n").toStdString();
    b.openPackage(archive, 1);
    EXPECT_EQ(b.stagedRows(), 2);
    b.prompter.answerQuestion(true);
    b.child<QPushButton>("BitBtn9")->click();
    EXPECT_EQ(b.prompter.lastText(), "成功导入面试科目数据。");
    EXPECT_EQ(b.window->pageControl()->currentIndex(), 4);
    EXPECT_EQ(b.state->currentCode(), QString::fromStdString(kCode));  // none was current
    EXPECT_EQ(b.child<QComboBox>("ComboBox11")->count(), 2);  // its subject can now be exported
}

// Clear-then-import says what it deletes here; No changes nothing.
TEST(ExchangePage, ModeOneQuestionCountsTheCandidatesItDeletes) {
    Room a;
    const std::string archive = packageOfRoomA(a);
    Desk b;
    b.room.addInterview(kCode, "公务员面试");
    b.room.addJudges(kCode, 3);
    const auto k = b.room.addCandidate(kCode, "法律", 7, "本地甲", 60, "LOCAL1");
    b.room.addCandidate(kCode, "法律", 8, "本地乙", 60, "LOCAL2");
    b.room.addCandidate(kCode, "法律", 9, "本地丙", 60, "LOCAL3");
    b.room.addCandidate(kCode, "经济", 1, "别科", 60, "LOCAL4");
    b.room.score(kCode, k, {60, 61, 62});
    b.open();
    b.openPackage(archive, 1);
    const auto before = b.room.dump();
    b.prompter.answerQuestion(false);
    b.child<QPushButton>("BitBtn9")->click();
    EXPECT_EQ(b.prompter.lastText(),
              "是否导入面试名称为“公务员面试”和科目为“法律”的资料，是则继续？\n\n“先清空数据后导入”"
              "将先删除本机该科目的 3 名考生，其中 1 名已有评分，他们的评委打分和成绩一并删除。"
              "\n\n以下已评分的考生将被删除，且不会从数据包导回（1 名）：\n7号 本地甲");
    auto after = b.room.dump();
    EXPECT_EQ(after, before);
    // The replace-or-append import deletes nothing and keeps the plain question.
    b.openPackage(archive, 2);
    b.prompter.answerQuestion(false);
    b.child<QPushButton>("BitBtn9")->click();
    EXPECT_EQ(b.prompter.lastText(),
              "是否导入面试名称为“公务员面试”和科目为“法律”的资料，是则继续？");
}

// Replacing scores that are here asks with the counts, and "否" is the answer given by default.
TEST(ExchangePage, ModeTwoAsksBeforeReplacingScoresWithNoAsDefault) {
    Room a;
    const std::string archive = packageOfRoomA(a);
    Desk b;
    b.open();
    b.openPackage(archive, 1);
    b.prompter.answerQuestion(true);
    b.child<QPushButton>("BitBtn9")->click();
    ASSERT_EQ(b.prompter.lastText(), "成功导入面试科目数据。");
    b.openPackage(archive, 2);
    const auto before = b.room.dump();
    b.prompter.answerChoice(1);
    b.child<QPushButton>("BitBtn9")->click();
    EXPECT_TRUE(shown(b.prompter, "将用数据包中的成绩替换本机 1 名考生的评委打分，其中 0 名"))
        << b.prompter.texts().join("\n").toStdString();
    EXPECT_EQ(b.prompter.lastChoices(), (QStringList{"是", "否"}));
    auto after = b.room.dump();
    after["导入导出"] = before.at("导入导出");
    EXPECT_EQ(after, before);
}

// Two rooms that made "the same" interview separately: merge into the local one or keep both.
TEST(ExchangePage, SameNameInterviewOfAnotherCodeIsMergedOrKept) {
    Room a;
    const std::string archive = packageOfRoomA(a);
    const std::string local = "20240301000000";
    for (const int choice : {0, 1}) {
        Desk b;
        b.room.addInterview(local, "公务员面试");
        b.room.addJudges(local, 3);
        b.open();
        b.openPackage(archive, 2);
        b.prompter.answerChoice(choice);
        b.prompter.answerQuestion(true);
        b.child<QPushButton>("BitBtn9")->click();
        EXPECT_TRUE(
            shown(b.prompter, QString::fromStdString("本机已有同名的面试“公务员面试”（面试代号 " +
                                                     local + "），数据包中的面试代号是 " + kCode)))
            << b.prompter.texts().join("\n").toStdString();
        EXPECT_EQ(b.prompter.lastText(), "成功导入面试科目数据。");
        if (choice == 0) {
            EXPECT_EQ(b.room.count("SELECT COUNT(*) FROM 面试名称"), 1);
            EXPECT_EQ(
                b.room.count("SELECT COUNT(*) FROM 评委考生 WHERE 面试代号 = ? AND 类别 = '考生'",
                             {local}),
                1);  // the scored candidate only (replace or append)
            EXPECT_EQ(b.room.count("SELECT COUNT(*) FROM 考官打分 WHERE 面试代号 = ?", {local}), 3);
            EXPECT_EQ(b.room.count("SELECT COUNT(*) FROM 考生得分 WHERE 面试代号 <> ?", {local}),
                      0);
        } else {
            EXPECT_EQ(b.room.count("SELECT COUNT(*) FROM 面试名称 WHERE 面试名称 = '公务员面试'"),
                      2);
            EXPECT_EQ(b.room.count("SELECT COUNT(*) FROM 考官打分 WHERE 面试代号 = ?", {kCode}), 3);
        }
    }
}

// A package that cannot be opened empties the list and is reported once.
TEST(ExchangePage, AFailedOpenClearsTheListWithOneMessage) {
    Room a;
    const std::string archive = packageOfRoomA(a);
    Desk b;
    fs::create_directories(b.room.file("tmp/Vitrel导入-999999999-old"));
    b.room.addInterview("20240101000000", "本地面试");
    b.open();
    EXPECT_FALSE(fs::exists(b.room.file("tmp/Vitrel导入-999999999-old")));  // left by an ended run
    b.openPackage(archive, 1);
    ASSERT_EQ(b.stagedRows(), 2);
    const QString folder = b.exchangePage()->importFolder();
    EXPECT_EQ(fs::status(folder.toStdString()).permissions() & fs::perms::all,
              fs::perms::owner_all);
    std::ofstream(b.room.file("坏.rar")) << std::string(4000, 'z');
    b.prompter.clear();
    b.openPackage(b.room.file("坏.rar"), 2);
    ASSERT_EQ(b.prompter.texts().size(), 2) << b.prompter.texts().join("\n").toStdString();
    EXPECT_EQ(b.prompter.shown().back().kind, ScriptedPrompter::Kind::Error);
    EXPECT_EQ(b.stagedRows(), 0);
    EXPECT_EQ(b.room.count("SELECT COUNT(*) FROM 导入导出"), 0);
    EXPECT_EQ(b.child<QComboBox>("ComboBox12")->currentIndex(), 0);
    EXPECT_FALSE(fs::exists(folder.toStdString()));
}

// The delivered package password is warned about until the operator sets another.
TEST(ExchangePage, ShippedPackagePasswordIsWarnedAboutUntilChanged) {
    Desk b;
    b.room.addInterview("20240101000000", "本地面试");
    b.open();
    auto *warning = b.child<QLabel>("LabelPackagePassword");
    EXPECT_FALSE(warning->isHidden());
    EXPECT_TRUE(warning->text().startsWith("警告：正在使用程序自带的数据包密码"));
    auto *button = b.child<QPushButton>("BtnPackagePassword");
    b.prompter.answerText(QStringLiteral("short"));
    button->click();
    EXPECT_EQ(b.prompter.lastText(), "数据包密码至少要有 8 个字符。");
    b.prompter.answerText(QStringLiteral("Room#2026-pkg"));
    b.prompter.answerText(QStringLiteral("Room#2026-pkX"));
    button->click();
    EXPECT_EQ(b.prompter.lastText(), "两次输入的密码不一致，数据包密码没有改变。");
    EXPECT_FALSE(warning->isHidden());
    b.prompter.answerText(QStringLiteral("Room#2026-pkg"));
    b.prompter.answerText(QStringLiteral("Room#2026-pkg"));
    button->click();
    EXPECT_TRUE(b.prompter.lastText().startsWith("数据包密码已保存到 Corvane.ini"));
    EXPECT_TRUE(warning->isHidden());
    auto settings = corvane::store::LoadSettings(b.room.file("Corvane.ini"));
    ASSERT_TRUE(settings.ok());
    EXPECT_EQ(settings->packagePassword, "Room#2026-pkg");
}
