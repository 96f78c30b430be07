#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "desktop/audit/AuditHistory.h"
#include "desktop/audit/AuditHistoryWindow.h"
#include "desktop/scoring/ScoringPage.h"
#include "gridkit/ResultsGrid.h"
#include "tests/scoring/ScoringFixture.h"

namespace corvane::desktop::scoring {
namespace {

using test::ScoringFixture;

class AuditHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        key = f.addCandidate("A", 1, "张三");
        page = std::make_unique<ScoringPage>(*f.state);
        page->pageShown();
    }
    // The history window is the page's child: it goes with the page.
    void TearDown() override { page.reset(); }
    void chooseSubject() {
        auto *box = page->findChild<QComboBox *>(QStringLiteral("ComboBox4"));
        const int index = box->findText(QStringLiteral("A"));
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    audit::AuditHistoryWindow *openHistory() {
        page->findChild<QPushButton *>(QStringLiteral("BtnAuditHistory"))->click();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *window = qobject_cast<audit::AuditHistoryWindow *>(w))
                return window;
        return nullptr;
    }
    QString shown(gridkit::ResultsGrid *grid, int row, const QString &field) {
        return grid->displayText(row, grid->positionOfField(field));
    }

    ScoringFixture f{{}, 3};
    std::string key;
    std::unique_ptr<ScoringPage> page;
};

// A save on the score entry page is recorded as such, the history window lists it with the
// chain's verdict, and an edit of the trail behind the program's back turns the verdict.
TEST_F(AuditHistoryTest, ASaveIsShownInTheHistoryAndAnEditedTrailIsNamed) {
    chooseSubject();
    auto *grid = page->findChild<QTableWidget *>(QStringLiteral("Mgrid1"));
    grid->item(0, 1)->setText(QStringLiteral("85"));
    grid->item(1, 1)->setText(QStringLiteral("90"));
    page->findChild<QLineEdit *>(QStringLiteral("Edit7"))->setText(QStringLiteral("70"));
    page->findChild<QPushButton *>(QStringLiteral("BitBtn10"))->click();
    ASSERT_TRUE(f.prompter.texts().isEmpty()) << f.prompter.texts().join('\n').toStdString();

    audit::AuditHistoryWindow *window = openHistory();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("张三")));
    gridkit::ResultsGrid *history = window->grid();
    ASSERT_EQ(history->recordset().recordCount(), 3);  // two judges and the written score
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(shown(history, r, QStringLiteral("来源")), QStringLiteral("桌面第2页录分"));
        EXPECT_EQ(shown(history, r, QStringLiteral("修改前")), QString());
        EXPECT_EQ(shown(history, r, QStringLiteral("操作")), QStringLiteral("新增"));
    }
    QStringList after;
    for (int r = 0; r < 3; ++r)
        after << shown(history, r, QStringLiteral("修改后"));
    after.sort();
    EXPECT_EQ(after, QStringList({QStringLiteral("总分 85.00"), QStringLiteral("总分 90.00"),
                                  QStringLiteral("笔试 70.00")}));
    // The verdict and the head code the printed history carries too.
    EXPECT_TRUE(window->chainText().startsWith(
        QStringLiteral("全部修改记录校验无误（共 3 条）；校验码 3-")))
        << window->chainText().toStdString();

    sqlite3 *shell = nullptr;
    ASSERT_EQ(sqlite3_open(f.db.path.c_str(), &shell), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(shell,
                           "DROP TRIGGER corvane_audit_keep; UPDATE corvane_audit SET after = "
                           "'总分 95.00' WHERE id = 2",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(shell);
    ASSERT_TRUE(window->reload());
    EXPECT_TRUE(window->chainText().startsWith(QStringLiteral("修改记录已被改动：第 2 条记录")))
        << window->chainText().toStdString();
}

TEST_F(AuditHistoryTest, WithoutACandidateTheOperatorIsToldToChooseOne) {
    EXPECT_EQ(openHistory(), nullptr);
    EXPECT_EQ(f.prompter.texts(), QStringList({QStringLiteral("请先选择考生")}));
}

// The results page shows a subject without its leading '/' or '+' and no person key: the
// history finds the candidate by what the row shows.
TEST_F(AuditHistoryTest, AResultsRowFindsItsCandidate) {
    const std::string marked = f.addCandidate("/B", 2, "李四");
    const struct {
        const char *subject;
        const char *number;
        std::string key;
    } cases[] = {{"A", "1", key}, {"B", "2", marked}, {"A", "2", ""}, {"/B", "2", ""}};
    for (const auto &c : cases) {
        auto found =
            audit::FindCandidateKey(f.db.conn(), ScoringFixture::kCode,
                                    QString::fromUtf8(c.subject), QString::fromUtf8(c.number));
        ASSERT_TRUE(found.ok()) << found.error();
        EXPECT_EQ(found->toStdString(), c.key) << c.subject << " " << c.number;
    }
}

}  // namespace
}  // namespace corvane::desktop::scoring
