/*
 * Exercises the divergence review where it attaches to desktop pages of a fixture interview scored
 * by totals: the score entry page with ScoringTools, the roster tools box, and the queries behind
 * the results page and the judges' report. Widgets are found by object name and driven as an
 * operator would. Results are read from the texts the fixture's prompter recorded, from cell
 * colours, from the stored divergence limit, from the file mode of the cards written, and from the
 * report's recordset.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "desktop/review/JudgesReport.h"
#include "desktop/review/RosterTools.h"
#include "desktop/review/ScoringTools.h"
#include "desktop/scoring/ScoringPage.h"
#include "tally/Divergence.h"
#include "tests/scoring/ScoringFixture.h"

namespace corvane::desktop::review {
namespace {

using test::ScoringFixture;

// The score entry page with the review attached, on an interview scored by totals.
class ReviewPagesTest : public ::testing::Test {
protected:
    ScoringFixture f{{}, 3};

    std::unique_ptr<scoring::ScoringPage> openScoring() {
        auto page = std::make_unique<scoring::ScoringPage>(*f.state);
        new ScoringTools(*f.state, *page);
        page->pageShown();
        return page;
    }
};

TEST_F(ReviewPagesTest, SavingMarksTheDivergentJudgeAndNamesIt) {
    ASSERT_TRUE(tally::WriteDivergenceLimit(f.db.conn(), ScoringFixture::kCode, 10).ok());
    f.addCandidate("A", 1);
    auto page = openScoring();
    auto *subjects = page->findChild<QComboBox *>(QStringLiteral("ComboBox4"));
    subjects->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt emits only for user choices, so the signal
    // is sent by hand to load the subject.
    emit subjects->activated(1);
    auto *grid = page->findChild<QTableWidget *>(QStringLiteral("Mgrid1"));
    // Judge 3's 95 is 15 above the other two judges' average of 80, beyond the limit of 10.
    const char *totals[] = {"80", "80", "95"};
    for (int r = 0; r < 3; ++r)
        grid->item(r, 1)->setText(QString::fromLatin1(totals[r]));
    page->findChild<QPushButton *>(QStringLiteral("BitBtn10"))->click();
    // Lets queued events run, so the prompt and the colours are in place before they are checked.
    QCoreApplication::processEvents();

    EXPECT_EQ(f.prompter.lastText(),
              QStringLiteral("评委分差复核：评委3（总分 95.00，其他评委平均 80.00，相差 15.00），"
                             "超过允许分差 10.00 分，须复核。"));
    EXPECT_EQ(grid->item(2, 1)->foreground().color(), QColor(200, 0, 0));
    EXPECT_EQ(grid->item(0, 1)->foreground().style(), Qt::NoBrush);

    // The judge corrects the score: the mark goes, and nothing more is said.
    f.prompter.clear();
    // 88 is 8 above the others' average of 80, within the limit, so the mark is removed and no
    // prompt is shown.
    grid->item(2, 1)->setText(QStringLiteral("88"));
    page->findChild<QPushButton *>(QStringLiteral("BitBtn10"))->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.prompter.texts().isEmpty()) << f.prompter.texts().join('\n').toStdString();
    EXPECT_EQ(grid->item(2, 1)->foreground().style(), Qt::NoBrush);
}

TEST_F(ReviewPagesTest, RosterBoxStoresTheLimitAndWritesPrivateCards) {
    RosterTools tools(*f.state);
    tools.reload();
    auto *limit = tools.findChild<QDoubleSpinBox *>(QStringLiteral("DivergenceLimit"));
    // With no limit stored the box shows 0.
    EXPECT_EQ(limit->value(), 0.0);
    limit->setValue(12.5);
    tools.findChild<QPushButton *>(QStringLiteral("SaveDivergenceLimit"))->click();
    EXPECT_EQ(tally::ReadDivergenceLimit(f.db.conn(), ScoringFixture::kCode).value(), 12.5);

    // A limit typed out of range is refused whole, as every number box does, not cut to 20.00.
    f.prompter.clear();
    limit->selectAll();
    QTest::keyClicks(limit, QStringLiteral("2000"));
    EXPECT_EQ(limit->value(), 2000.0);
    tools.findChild<QPushButton *>(QStringLiteral("SaveDivergenceLimit"))->click();
    EXPECT_EQ(f.prompter.lastText(), QStringLiteral("允许分差应为0到100分，请重新输入！"));
    // The refused entry leaves the stored limit at its earlier 12.5.
    EXPECT_EQ(tally::ReadDivergenceLimit(f.db.conn(), ScoringFixture::kCode).value(), 12.5);

    QFile ini(f.state->programDir() + QStringLiteral("Corvane.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // An explicit address in the settings is what the cards carry.
    ini.write("[web]\nlisten=0.0.0.0\nport=8080\naddress=http://10.1.2.3:8080/\n");
    ini.close();
    // A name given without ".pdf" gets it, as the filter promises.
    const QString pdf = f.state->programDir() + QStringLiteral("cards.pdf");
    f.prompter.clear();
    f.prompter.answerQuestion(false);
    f.prompter.answerFile(f.state->programDir() + QStringLiteral("cards"));
    tools.findChild<QPushButton *>(QStringLiteral("PrintJudgeCards"))->click();
    EXPECT_EQ(f.prompter.lastText(), QStringLiteral("已生成 3 位评委的登录卡：\n") + pdf);
    struct stat st {};
    ASSERT_EQ(::stat(pdf.toLocal8Bit().constData(), &st), 0);
    // The cards file is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace corvane::desktop::review

namespace corvane::desktop::review {
namespace {

// The results page and the judges' report find divergent candidates by subject (without its
// display directive) and number, and the report names each judge.
TEST_F(ReviewPagesTest, ReportAndResultsRowsFollowTheStoredTotals) {
    const std::string code = ScoringFixture::kCode;
    // The leading '/' is part of the subject as stored; the rows found below name the subject
    // without it, as "综合\t2".
    const std::string calm = f.addCandidate("/综合", 1), far = f.addCandidate("/综合", 2);
    for (int j = 1; j <= 3; ++j) {
        f.db.exec(
            "INSERT INTO 考官打分 (面试代号, 考生序号, 评委序号, 面试总分) VALUES (?, ?, ?, ?)",
            {code, calm, j, 80.0 + j});
        // The far candidate's totals are 70, 70 and 99: judge 3 is 29 above the others' 70, beyond
        // the limit of 20, while the calm candidate's 81, 82 and 83 differ by at most 1.5 from any
        // other two judges' average.
        f.db.exec(
            "INSERT INTO 考官打分 (面试代号, 考生序号, 评委序号, 面试总分) VALUES (?, ?, ?, ?)",
            {code, far, j, j == 3 ? 99.0 : 70.0});
    }
    const QString qcode = QString::fromStdString(code);
    // With no limit stored the review is off and no candidate is divergent.
    EXPECT_TRUE(DivergentCandidateRows(f.db.conn(), qcode).value().empty());  // review off
    ASSERT_TRUE(tally::WriteDivergenceLimit(f.db.conn(), code, 20).ok());
    EXPECT_EQ(DivergentCandidateRows(f.db.conn(), qcode).value(),
              (std::set<std::string>{"综合\t2"}));

    auto report = JudgesReportRecordset(f.db.conn(), qcode);
    ASSERT_TRUE(report.ok()) << report.error();
    // One report row per judge.
    ASSERT_EQ(report->recordCount(), 3);
    report->last();
    EXPECT_EQ(report->text("评委姓名"), "评委3");
    // Judge 3 scored both candidates, gave the highest total both times (83 and 99), which
    // averages (83 + 99) / 2 = 91, and diverged once, on the far candidate.
    EXPECT_EQ(report->integer("评分人数"), 2);
    EXPECT_EQ(report->integer("作为最高分去掉"), 2);
    EXPECT_EQ(report->integer("超出允许分差"), 1);
    EXPECT_DOUBLE_EQ(report->number("平均分"), 91.0);
}

}  // namespace
}  // namespace corvane::desktop::review
