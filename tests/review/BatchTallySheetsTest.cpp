/*
 * Drives the batch printing of one subject's tally sheets into a single PDF, against a test
 * database holding one interview with three judges, and reads the PDF back with pdfinfo and
 * pdftotext. SetUp seeds the judges, the candidates and their scores and points the application
 * printer at the output file. Each test calls PrintSubjectTallySheets with a CountingProgress that
 * records what the batch reported and can ask it to stop. The tests check which candidates print
 * or are skipped and why, the page count, the divergence review text, the audit head code on each
 * page, cancellation, and the state of the shared sheets afterwards.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "desktop/review/BatchTallySheets.h"
#include "desktop/tallysheet/TallySheets.h"
#include "sheet/ApplicationPrinter.h"
#include "sheet/FontSubstitutions.h"
#include "store/Audit.h"
#include "tally/Divergence.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

namespace corvane::desktop::review {
namespace {

// Waits up to 300000 ms, five minutes, for the tool, and returns only its standard output.
QString run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(300000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Records the total the batch announces, the last count it reported and whether it ended; advance
// returns false exactly when the reported count equals cancelAt, which is how a test asks the
// batch to stop.
class CountingProgress final : public BatchProgress {
public:
    int cancelAt = -1;
    int total = -1, last = -1;
    bool ended = false;
    void start(int n) override { total = n; }
    bool advance(int done) override {
        last = done;
        return done != cancelAt;
    }
    void end() override { ended = true; }
};

// An interview of three judges; subject 综合管理 has candidates 1 to 4, of whom 2 lacks the third
// judge's total; a candidate of another subject is scored but must not print.
class BatchTallySheetsTest : public ::testing::Test {
protected:
    test::TestDatabase db;
    test::TempDir out;
    sheet::ApplicationPrinter printer;
    tallysheet::TallySheets sheets{printer};
    const std::string code = "20261213090000";
    QString file;
    // Makes each candidate's person key unique across subjects: the key ends in 10 × m_nextKey +
    // number, so the four 综合管理 candidates end in 11, 22, 33 and 44 and the 财务 candidate, also
    // number 1, ends in 51.
    int m_nextKey = 1;

    void SetUp() override {
        sheet::registerFontSubstitutions();
        db.exec("INSERT INTO 面试名称 VALUES (?, '市直遴选面试', 100, 0, '是', '平均分')", {code});
        // Each judge row gets a distinct key ending in the judge number, the judge number itself,
        // and the name 考官 followed by that number.
        for (int j = 1; j <= 3; ++j)
            db.exec("INSERT INTO 评委考生 VALUES (?, ?, '评委', '', ?, ?, 12345678)",
                    {"20261213000" + std::to_string(j), code, j, "考官" + std::to_string(j)});
        addCandidate("综合管理", 1, "张一", {81, 82, 83});
        // The third judge's total of 0 is what the first test expects to be reported as "已评 2/3
        // 位评委", so this candidate is the one skipped.
        addCandidate("综合管理", 2, "王二", {70, 75, 0});
        addCandidate("综合管理", 3, "李三", {90, 91, 92});
        addCandidate("综合管理", 4, "赵四", {60, 61, 88});
        addCandidate("财务", 1, "钱五", {50, 51, 52});
        file = QString::fromStdString(out.file("sheets.pdf"));
        printer.printer().setOutputFormat(QPrinter::PdfFormat);
        printer.printer().setOutputFileName(file);
    }

    void addCandidate(const std::string &subject, int number, const std::string &name,
                      const std::vector<double> &totals) {
        const std::string key = "2026121301" + std::to_string(10 * m_nextKey++ + number);
        db.exec("INSERT INTO 评委考生 VALUES (?, ?, '考生', ?, ?, ?, 0)",
                {key, code, subject, number, name});
        // The stored final, highest and lowest scores are placed straight from totals[1],
        // totals[2] and totals[0], not computed; each call passes its totals in rising order, so
        // these are the middle, highest and lowest.
        db.exec(
            "INSERT INTO 考生得分 (面试代号, 考生序号, 最后得分, 最高分, 最低分) "
            "VALUES (?, ?, ?, ?, ?)",
            {code, key, totals[1], totals[2], totals[0]});
        // One total per judge, numbered from 1 in the order given.
        for (std::size_t j = 0; j < totals.size(); ++j)
            db.exec(
                "INSERT INTO 考官打分 (面试代号, 考生序号, 评委序号, 面试总分) VALUES (?, ?, ?, ?)",
                {code, key, static_cast<int>(j + 1), totals[j]});
    }

    BatchRequest request() const {
        BatchRequest r;
        r.interviewCode = QString::fromStdString(code);
        r.interviewName = QStringLiteral("市直遴选面试");
        r.subject = QStringLiteral("综合管理");
        return r;
    }

    // Extracts one page only, using pdftotext's -f and -l, and strips whitespace as the other
    // checks expect.
    QString pageText(int page) {
        return run(QStringLiteral("pdftotext"),
                   {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                    QString::number(page), file, QStringLiteral("-")})
            .remove(QRegularExpression(QStringLiteral("\\s")));
    }
};

TEST_F(BatchTallySheetsTest, PrintsEveryFullyScoredCandidateInOrderIntoOnePdf) {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext not installed";
    // A stored limit of 15 turns the divergence review on, so each sheet carries the review line
    // checked below.
    ASSERT_TRUE(tally::WriteDivergenceLimit(db.conn(), code, 15).ok());
    CountingProgress progress;
    const auto outcome =
        PrintSubjectTallySheets(sheets, db.conn(), request(), progress, QDate(2024, 3, 5));
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(outcome->printed, 3);
    ASSERT_EQ(outcome->skipped.size(), 1u);
    EXPECT_EQ(outcome->skipped[0].number, QStringLiteral("2"));
    EXPECT_EQ(outcome->skipped[0].reason, QStringLiteral("已评 2/3 位评委"));
    // All four 综合管理 candidates are counted, the skipped one included, while the 财务 candidate is
    // not.
    EXPECT_EQ(progress.total, 4);
    EXPECT_TRUE(progress.ended);

    const QString info = run(QStringLiteral("pdfinfo"), {file});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n"))))
        << info.toStdString();
    const QString first = pageText(1), last = pageText(3);
    // With whitespace removed the three judges' totals 81, 82 and 83 read as one run of digits,
    // "818283".
    for (const char *text : {"市直遴选面试评分统分表（综合管理）", "考生序号：1", "818283",
                             "最高分83", "分差复核：各评委总分与其他评委平均分之差均未超过15.00分"})
        EXPECT_TRUE(first.contains(QString::fromUtf8(text))) << text << "\n" << first.toStdString();
    // Judge 3 gave 88 where the others average 60.5: the last sheet names the judge for review.
    for (const char *text : {"考生序号：4", "606188",
                             "评委3（总分88.00，其他评委平均60.50，相差27.50）", "复核意见："})
        EXPECT_TRUE(last.contains(QString::fromUtf8(text))) << text << "\n" << last.toStdString();
    // Every sheet carries the trail's head code as it was when the batch was printed.
    auto trail = store::VerifyAuditTrail(db.conn());
    ASSERT_TRUE(trail.ok()) << trail.error();
    const QString head = QString::fromStdString(store::AuditHeadCode(*trail));
    for (const QString &page : {first, pageText(2), last})
        EXPECT_TRUE(page.contains(QStringLiteral("修改记录校验码") + head)) << page.toStdString();
    // Page 2 belongs to candidate 3, since candidate 2 was skipped rather than printed blank.
    EXPECT_FALSE(pageText(2).contains(QStringLiteral("考生序号：2")));
    EXPECT_EQ(BatchSummary(outcome.value()),
              QStringLiteral("已打印 3 位考生的统分表。\n以下 1 位考生未打印（尚有评委未评分）："
                             "\n考生序号 2 王二：已评 2/3 位评委"));
    // The sheet is back as the layout left it for the next print.
    EXPECT_EQ(sheets.summarySheet().rowCount(), 7);
}

// With the review on, its two rows print on each candidate's page in every layout, with three
// judges and with thirty: one page per candidate, and the sheets are back as the layouts left
// them afterwards.
TEST_F(BatchTallySheetsTest, ReviewRowsStayOnTheCandidatesPage) {
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        GTEST_SKIP() << "pdfinfo not installed";
    ASSERT_TRUE(tally::WriteDivergenceLimit(db.conn(), code, 15).ok());
    using tallysheet::PrintLayoutKind;
    // With 3 judges the inner loop is empty; the 30-judge pass adds judges 4 to 30.
    for (const int judges : {3, 30}) {
        for (int j = 4; j <= judges; ++j) {
            db.exec("INSERT OR IGNORE INTO 评委考生 VALUES (?, ?, '评委', '', ?, ?, 12345678)",
                    {"202612130" + std::to_string(100 + j), code, j, "考官" + std::to_string(j)});
            // Copies judge 1's rows to give judge j a total for every candidate, of 80 + j % 7;
            // for example judge 10 gives 83.
            db.exec(
                "INSERT OR IGNORE INTO 考官打分 (面试代号, 考生序号, 评委序号, 面试总分) "
                "SELECT 面试代号, 考生序号, ?, 80 + ? % 7 FROM 考官打分 WHERE 评委序号 = 1",
                {j, j});
        }
        for (const auto layout :
             {PrintLayoutKind::TotalScoreLayout, PrintLayoutKind::ItemScoreLayout,
              PrintLayoutKind::AllItemsLayout}) {
            SCOPED_TRACE(::testing::Message()
                         << judges << " judges, layout " << static_cast<int>(layout));
            BatchRequest r = request();
            r.layout = layout;
            CountingProgress progress;
            const auto outcome =
                PrintSubjectTallySheets(sheets, db.conn(), r, progress, QDate(2024, 3, 5));
            ASSERT_TRUE(outcome.ok()) << outcome.error();
            ASSERT_GE(outcome->printed, 3);
            const QString pages = QString::number(outcome->printed);
            const QString info = run(QStringLiteral("pdfinfo"), {file});
            // One page per printed candidate, so the review rows never pushed a candidate onto a
            // second page.
            EXPECT_TRUE(
                info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pages))))
                << info.toStdString();
            // The signature line of the review is found on the last page printed.
            EXPECT_TRUE(pageText(outcome->printed).contains(QStringLiteral("复核人签名")));
        }
    }
    // Checked once every layout has run with both judge counts; the expected heights are the same
    // ones each time.
    EXPECT_EQ(sheets.summarySheet().rowHeight(0), 69);
    EXPECT_EQ(sheets.summarySheet().rowHeight(6), 100);
    EXPECT_EQ(sheets.detailSheet().rowHeight(2), 78);
}

TEST_F(BatchTallySheetsTest, CancelledPrintLeavesNoFile) {
    CountingProgress progress;
    // The batch is told to stop when it reports 2 done.
    progress.cancelAt = 2;
    const auto outcome =
        PrintSubjectTallySheets(sheets, db.conn(), request(), progress, QDate(2024, 3, 5));
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_TRUE(outcome->cancelled);
    EXPECT_TRUE(progress.ended);
    // A cancelled batch leaves no partial PDF behind, and end was still called on the progress.
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(BatchSummary(outcome.value()), QStringLiteral("已取消打印。"));
}

}  // namespace
}  // namespace corvane::desktop::review
