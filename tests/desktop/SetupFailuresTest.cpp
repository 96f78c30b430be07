/*
 * Checks setup actions when something outside them fails or interferes: a Grid.ini that cannot be
 * rewritten, and a second connection writing while a structure item is saved. Each action's effect
 * on the database is then checked by SQL, and its messages through the fixture's prompter.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "desktop/setup/StructureLogic.h"
#include "gridkit/GridIni.h"
#include "tests/desktop/DesktopFixture.h"
#include "tests/support/LockHolder.h"

namespace corvane::test {
namespace {

using desktop::setup::ItemSaveResult;

constexpr const char *kCode = "20240301090000";

class SetupFailuresTest : public DesktopFixture {
protected:
    void SetUp() override {
        DesktopFixture::SetUp();
        storeInterview(kCode, "结构化面试");
    }
};

TEST_F(SetupFailuresTest, AGridLayoutThatCannotBeErasedIsReported) {
    const std::string ini = dir.file("Grid.ini");
    // Two layout sections tied to this interview, so the file has something that the actions try
    // to erase.
    std::ofstream(ini) << "[DBGridEh120240301090000]\na=1\n[DBGridEh1JG20240301090000]\nb=2\n";
    // The rewrite goes through a sibling file; a folder in its place (not empty, so that it
    // stays) makes it fail.
    std::filesystem::create_directory(ini + ".tmp");
    std::ofstream(ini + ".tmp/keep") << "x";
    openWindow();
    // The exact failure text expected for this ini path, taken from the same gridkit code that
    // reports it.
    const QString failed = QString::fromStdString(gridkit::EraseLayoutFailedText(ini));

    const struct {
        const char *what;
        std::function<void()> act;
        const char *check;
        const char *stored;
    } steps[] = {
        {"structure item",
         [&] {
             child<QSpinBox>("SpinEdit5")->setValue(1);
             child<QLineEdit>("Edit10")->setText(QStringLiteral("综合分析"));
             child<QLineEdit>("Edit11")->setText(QStringLiteral("100"));
             child<QPushButton>("BitBtn11")->click();
         },
         "SELECT count(*) FROM 结构字段", "1"},
        {"judge batch",
         [&] {
             window->pageControl()->setCurrentIndex(1);
             child<QComboBox>("ComboBox3")->setCurrentText(QStringLiteral("评委"));
             child<QSpinBox>("SpinEdit7")->setValue(3);
             child<QPushButton>("BitBtn15")->click();
         },
         "SELECT count(*) FROM 评委考生 WHERE 类别 = '评委'", "3"},
        {"interview deletion",
         [&] {
             window->pageControl()->setCurrentIndex(0);
             prompter.answerQuestion(true);
             child<QPushButton>("BitBtn2")->click();
         },
         "SELECT count(*) FROM 面试名称", "0"},
    };
    // Each step clears the prompter, acts, expects the failure text among the messages, and checks
    // that its database change still went through.
    for (const auto &step : steps) {
        prompter.clear();
        step.act();
        EXPECT_TRUE(prompter.texts().contains(failed)) << step.what;
        EXPECT_EQ(text(step.check), step.stored) << step.what;  // the change itself stands
    }
    // The failed rewrites left Grid.ini as it was.
    EXPECT_TRUE(gridkit::LayoutSectionExists(ini, "DBGridEh1JG20240301090000"));
}

// Another program writes while an item is saved: the checks must see its write, which they only
// do when they read inside the save's own write transaction.
TEST_F(SetupFailuresTest, StructureItemChecksReadInsideTheWriteTransaction) {
    // Item 1 already exists, so the save of item 2 below goes the add way.
    exec("INSERT INTO 结构字段 VALUES (?, 1, '综合分析', 50)", {kCode});
    const struct {
        const char *otherWrite;
        ItemSaveResult expected;
    } cases[] = {
        {"INSERT INTO 考生得分 (面试代号, 考生序号, 结构得分) "
         "VALUES ('20240301090000', '202403010001', 85.5)",
         ItemSaveResult::Frozen},
        {"INSERT INTO 结构字段 VALUES ('20240301090000', 3, '言语表达', 10)",
         ItemSaveResult::DuplicateName},
    };
    for (const auto &c : cases) {
        auto other =
            store::Connection::open(dir.file(store::kDatabaseFileName), DatabasePassword());
        ASSERT_TRUE(other.ok());
        // The second connection opens a transaction and writes, but does not commit yet.
        ASSERT_TRUE((*other)->beginTrans().ok());
        ASSERT_TRUE((*other)->execute(c.otherWrite).ok());
        // The other writer commits once the save is seen waiting for it.
        CommitOnceWaitedFor writer(**other, conn->handle());
        auto saved = desktop::setup::saveStructureItem(
            *conn,
            {QString::fromLatin1(kCode), 2, QStringLiteral("言语表达"), QStringLiteral("50"), 1});
        // finish() is true only if the save was actually seen waiting.
        EXPECT_TRUE(writer.finish()) << "the save did not wait for the other writer";
        ASSERT_TRUE(saved.ok()) << saved.error();
        EXPECT_EQ(*saved, c.expected) << c.otherWrite;
        // In both cases item 2 was refused and not stored.
        EXPECT_EQ(text("SELECT count(*) FROM 结构字段 WHERE 序号 = 2"), "0") << c.otherWrite;
        // Undo the other writer's rows so that the next case starts from the single item 1.
        exec("DELETE FROM 考生得分");
        exec("DELETE FROM 结构字段 WHERE 序号 = 3");
    }
}

}  // namespace
}  // namespace corvane::test
