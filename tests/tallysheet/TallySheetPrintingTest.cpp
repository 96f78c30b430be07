// "打印统分" from the database to the preview: the layout's own sheet opens through the prompter,
// and a database that cannot be read opens none.
#include <gtest/gtest.h>

#include <QDialog>

#include "desktop/tallysheet/TallySheetPrinting.h"
#include "sheet/SheetPreview.h"
#include "sheet/SheetPreviewWindow.h"
#include "store/Audit.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestDatabase.h"
#include "tests/tallysheet/TallySheetFixture.h"

namespace corvane::desktop::tallysheet::test {
namespace {

// Interview code shared by the judge row, the score row and `page.interviewCode`; together with
// `kKey`, it lets the printing code find the stored score below.
const std::string kCode = "20240305080000";
const std::string kKey = "202403050012";

// The printing code reads from `db`, not from `page`: the constructor stores one judge and one
// score for `kCode`/`kKey`, and points `page` at them with a grid that already matches.
class TallySheetPrintingTest : public TallySheetTest {
protected:
    TallySheetPrintingTest() {
        // Judge number 1 of the interview. The score row below refers to this judge by its number
        // 1.
        db.exec(
            "insert into 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号, 姓名) values "
            "('202403051001', ?, '评委', '', 1, '王芳')",
            {kCode});
        // Dropping this table makes the database unreadable in the last test.
        db.exec(
            "insert into 考官打分 (面试代号, 考生序号, 评委序号, 面试总分) values (?, ?, 1, 85.5)",
            {kCode, kKey});
        page.interviewCode = QString::fromStdString(kCode);
        page.candidateKey = QString::fromStdString(kKey);
        page.title = QStringLiteral("面试评分统分表");
        page.candidateNumber = QStringLiteral("7");
        // A header row plus one data row, the same 85.5 that was stored for judge 1.
        page.grid = {{QStringLiteral("评委序号"), QStringLiteral("面试总分")},
                     {QStringLiteral("1"), QStringLiteral("85.5")}};
    }

    corvane::test::TestDatabase db;
    corvane::test::ScriptedPrompter prompter;
    TallySheetPage page;
};

TEST_F(TallySheetPrintingTest, EachLayoutOpensItsOwnSheetInThePreview) {
    const struct {
        PrintLayoutKind kind;
        const sheet::PrintSheet *expected;
    } cases[] = {{PrintLayoutKind::TotalScoreLayout, &summary},
                 {PrintLayoutKind::AllItemsLayout, &detail}};
    for (const auto &c : cases) {
        const sheet::PrintSheet *shown = nullptr;
        // Reads back the sheet the preview window was built on. A failed `ASSERT_NE` only leaves
        // this callback, so `shown` stays null and the `EXPECT_EQ` below reports it.
        prompter.answerPreview([&](QDialog &dialog) {
            auto *preview = qobject_cast<sheet::SheetPreviewWindow *>(&dialog);
            ASSERT_NE(preview, nullptr);
            shown = preview->preview()->sheet();
        });
        printTallySheet(nullptr, sheets, db.conn(), prompter, c.kind, page);
        EXPECT_EQ(shown, c.expected) << static_cast<int>(c.kind);
    }
    // One preview for each case and no error prompt in between.
    EXPECT_EQ(prompter.shown().size(), 2);
}

// The paper names the trail's newest record by its code, with the time of printing, in a row of
// its own under the sheet, which is gone again once the preview closes.
TEST_F(TallySheetPrintingTest, TheSheetCarriesTheTrailHeadCodeAndTime) {
    auto trail = store::VerifyAuditTrail(db.conn());
    ASSERT_TRUE(trail.ok()) << trail.error();
    // With no record in the trail there would be no head record for the sheet to name.
    ASSERT_GT(trail->rows, 0);
    // Row count before printing: the preview must see exactly one extra row, and it must be
    // removed again afterwards.
    const int rows = summary.rowCount();
    QString line;
    prompter.answerPreview([&](QDialog &) {
        ASSERT_EQ(summary.rowCount(), rows + 1);
        // `rows` is the zero-based index of the added row, so this reads its first cell.
        line = summary.cellAt(0, rows).text();
    });
    printTallySheet(nullptr, sheets, db.conn(), prompter, PrintLayoutKind::TotalScoreLayout, page);
    EXPECT_TRUE(line.startsWith(QStringLiteral("修改记录校验码 ") +
                                QString::fromStdString(store::AuditHeadCode(*trail)) +
                                QStringLiteral("    打印时间 ")))
        << line.toStdString();
    EXPECT_TRUE(line.contains(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
    EXPECT_EQ(summary.rowCount(), rows);
}

TEST_F(TallySheetPrintingTest, AnUnreadableDatabaseIsReportedAndOpensNoPreview) {
    // With the score table gone the read fails. The single prompt must be the error, and no
    // preview may follow it.
    db.exec("drop table 考官打分");
    printTallySheet(nullptr, sheets, db.conn(), prompter, PrintLayoutKind::TotalScoreLayout, page);
    ASSERT_EQ(prompter.shown().size(), 1);
    EXPECT_EQ(prompter.shown().front().kind, corvane::test::ScriptedPrompter::Kind::Error);
}

}  // namespace
}  // namespace corvane::desktop::tallysheet::test
