/*
 * Prints each of three tally-sheet layouts for one fixture candidate to a PDF through the
 * application printer, then reads the file back with the pdfinfo and pdftotext command-line tools.
 * For each case the fixture's sheets are filled, the sheet that layout draws on is chosen, the
 * printer is pointed at a new PDF file and its metrics refreshed, and the page count computed from
 * those metrics bounds the print. The test is skipped when either tool is missing, and otherwise
 * checks for one page of the expected orientation and the expected texts.
 */
#include <gtest/gtest.h>

#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "desktop/results/TallySheetPrinting.h"
#include "sheet/FontSubstitutions.h"
#include "sheet/PrintGeometry.h"
#include "sheet/SheetRenderer.h"
#include "tests/results/TallySheetFixture.h"

namespace corvane::results::test {
namespace {

// Runs a tool and returns only its standard output; with no argument waitForFinished uses Qt's
// default limit of 30 seconds, and standard error is dropped.
QString run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Each layout printed through the application printer to PDF: one A4 page with the candidate's
// texts, extracted again with pdftotext.
TEST_F(TallySheetTest, EachLayoutPrintsOnePageWithTheCandidatesTexts) {
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    if (pdftotext.isEmpty() || pdfinfo.isEmpty()) {
        GTEST_SKIP() << "pdftotext not installed";
    }
    sheet::registerFontSubstitutions();
    struct Case {
        PrintLayoutKind kind;
        const char *pageSize;  // as pdfinfo reports it, in points
        QStringList texts;
    };
    const Case cases[] = {
        {PrintLayoutKind::TotalScoreLayout,
         "842 x 595",
         {"市直遴选面试评分统分表（综合管理）", "考生序号：7", "计分规则", "评委评分情况", "91.50",
          "85.25", "计分员签名", "2024年3月5日"}},
        {PrintLayoutKind::ItemScoreLayout,
         "842 x 595",
         {"（综合管理）(综合分析)", "22.5", "监督员签名"}},
        {PrintLayoutKind::AllItemsLayout,
         "595 x 842",
         {"考官1", "考官7", "折算总分", "要素3", "按面试结构要素算得分：84.5", "面试成绩"}},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        ASSERT_TRUE(fillTallySheet(sheets, c.kind, candidate(7, 3), kToday).ok());
        // Only the all-items layout prints from the detail sheet; the other two share the summary
        // sheet.
        sheet::PrintSheet &sheet = c.kind == PrintLayoutKind::AllItemsLayout ? detail : summary;
        const QString file = dir.filePath(QStringLiteral("%1.pdf").arg(static_cast<int>(c.kind)));
        printer.printer().setOutputFormat(QPrinter::PdfFormat);
        printer.printer().setOutputFileName(file);
        // Metrics are refreshed after the output format and file name change, so the page count
        // below is computed from the printer as it now stands.
        printer.refreshMetrics();
        const int pages = sheet::PrintGeometry(sheet, printer.metrics()).pageCount();
        ASSERT_TRUE(sheet::printPages(sheet, printer.printer(), 1, pages));

        const QString info = run(pdfinfo, {file});
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))))
            << info.toStdString();
        EXPECT_TRUE(info.contains(QString::fromLatin1(c.pageSize))) << info.toStdString();
        // Every whitespace character is removed, so a text that pdftotext breaks across lines or
        // spaces out still matches as one string.
        const QString printed = run(pdftotext, {file, QStringLiteral("-")})
                                    .remove(QRegularExpression(QStringLiteral("\\s")));
        for (const QString &expected : c.texts) {
            EXPECT_TRUE(printed.contains(expected)) << expected.toStdString() << "\n"
                                                    << printed.toStdString();
        }
    }
}

}  // namespace
}  // namespace corvane::results::test
