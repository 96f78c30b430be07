#include <gtest/gtest.h>

#include <algorithm>

#include <QMap>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "desktop/tallysheet/TallySheetPrinting.h"
#include "sheet/FontSubstitutions.h"
#include "sheet/PrintGeometry.h"
#include "sheet/SheetRenderer.h"
#include "tests/tallysheet/TallySheetFixture.h"

namespace corvane::desktop::tallysheet::test {
namespace {

QString run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(300000);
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
        sheet::PrintSheet &sheet = c.kind == PrintLayoutKind::AllItemsLayout ? detail : summary;
        const QString file = dir.filePath(QStringLiteral("%1.pdf").arg(static_cast<int>(c.kind)));
        printer.printer().setOutputFormat(QPrinter::PdfFormat);
        printer.printer().setOutputFileName(file);
        printer.refreshMetrics();
        const int pages = sheet::PrintGeometry(sheet, printer.metrics()).pageCount();
        ASSERT_TRUE(sheet::printPages(sheet, printer.printer(), 1, pages));

        const QString info = run(pdfinfo, {file});
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))))
            << info.toStdString();
        EXPECT_TRUE(info.contains(QString::fromLatin1(c.pageSize))) << info.toStdString();
        const QString printed = run(pdftotext, {file, QStringLiteral("-")})
                                    .remove(QRegularExpression(QStringLiteral("\\s")));
        for (const QString &expected : c.texts) {
            EXPECT_TRUE(printed.contains(expected)) << expected.toStdString() << "\n"
                                                    << printed.toStdString();
        }
    }
}

struct Word {
    QString text;
    QRectF box;  // in points
};

// The words pdftotext finds on the first page, with their boxes.
QList<Word> printedWords(const QString &pdftotext, const QString &file) {
    const QString html = run(pdftotext, {QStringLiteral("-bbox"), file, QStringLiteral("-")});
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<Word> words;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        words.append(
            {m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                   QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return words;
}

// The words made only of `text`'s characters, top to bottom and left to right, read back as one
// text, and the height they take on the page.
std::pair<QString, double> readBack(const QList<Word> &words, const QString &text) {
    QList<Word> own;
    for (const Word &w : words) {
        if (std::all_of(w.text.begin(), w.text.end(),
                        [&text](QChar c) { return text.contains(c); })) {
            own.append(w);
        }
    }
    std::sort(own.begin(), own.end(), [](const Word &a, const Word &b) {
        return std::pair(a.box.top(), a.box.left()) < std::pair(b.box.top(), b.box.left());
    });
    QString joined;
    QRectF area;
    for (const Word &w : own) {
        joined += w.text;
        area = area.isNull() ? w.box : area.united(w.box);
    }
    return {joined, area.height()};
}

// Prints the first page of `sheet` into the PDF `file`.
bool printToPdf(sheet::ApplicationPrinter &printer, sheet::PrintSheet &sheet, const QString &file) {
    printer.printer().setOutputFormat(QPrinter::PdfFormat);
    printer.printer().setOutputFileName(file);
    printer.refreshMetrics();
    return sheet::printPages(sheet, printer.printer(), 1, 1);
}

// With thirty judges on twelve items the cells are narrow and low: a text that does not fit is
// printed smaller, never split inside a number or cut to its middle line.
TEST_F(TallySheetTest, CrowdedSheetsPrintEveryTextWhole) {
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty()) {
        GTEST_SKIP() << "pdftotext not installed";
    }
    sheet::registerFontSubstitutions();
    TallySheetData data = candidate(30, 12);
    const QString longName = QStringLiteral("欧阳诸葛司马上官端木皇甫尉迟公羊澹台公冶");
    data.records.judges[4].name = longName;
    const QString longTitle(48, QChar(0x946B));  // 鑫, found nowhere else on the sheet
    QTemporaryDir dir;
    auto print = [&](PrintLayoutKind kind, sheet::PrintSheet &sheet) {
        EXPECT_TRUE(fillTallySheet(sheets, kind, data, kToday).ok());
        const QString file = dir.filePath(QStringLiteral("%1.pdf").arg(static_cast<int>(kind)));
        EXPECT_TRUE(printToPdf(printer, sheet, file));
        return printedWords(pdftotext, file);
    };
    // Points per screen pixel of the sheet's sizes.
    constexpr double kPoints = 72.0 / 96.0;
    // How often `text` prints as one word no wider than `width` pixels.
    auto countWhole = [](const QList<Word> &words, const QString &text, int width) {
        return std::count_if(words.begin(), words.end(), [&](const Word &w) {
            return w.text == text && w.box.width() <= width * kPoints;
        });
    };

    // Judge totals 80.5 to 89.5, each printed whole inside its 26-pixel column.
    const QList<Word> totals = print(PrintLayoutKind::TotalScoreLayout, summary);
    for (int last = 0; last < 10; ++last) {
        EXPECT_EQ(countWhole(totals, QStringLiteral("8%1.5").arg(last), summary.colWidth(1)), 3)
            << last;
    }

    data.page.title = longTitle;
    const QList<Word> items = print(PrintLayoutKind::AllItemsLayout, detail);
    QMap<QString, int> expected;
    for (int row = 1; row < data.page.grid.size(); ++row) {
        for (int col = 2; col < data.page.grid[row].size(); ++col) {
            ++expected[data.page.grid[row][col]];
        }
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        EXPECT_GE(countWhole(items, it.key(), detail.colWidth(2)), it.value())
            << it.key().toStdString();
    }
    const auto [name, nameHeight] = readBack(items, longName);
    EXPECT_EQ(name, longName);
    EXPECT_LE(nameHeight, detail.rowHeight(3) * kPoints);
    const auto [title, titleHeight] = readBack(items, longTitle);
    EXPECT_EQ(title, longTitle);
    EXPECT_LE(titleHeight, detail.rowHeight(0) * kPoints);
}

// Weighted item scores such as 5.82 in thirty 26-pixel columns print whole ("5." over "82" split
// them before), and the numbers of a column print in one size that still reads on A4.
TEST_F(TallySheetTest, NumbersPrintWholeInOneReadableSizePerColumn) {
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty()) {
        GTEST_SKIP() << "pdftotext not installed";
    }
    sheet::registerFontSubstitutions();
    TallySheetData data = candidate(30, 12);
    for (auto &score : data.records.itemTallies[0].judgeScores) {
        score = 5.82;
    }
    QTemporaryDir dir;
    auto print = [&](PrintLayoutKind kind, sheet::PrintSheet &sheet) {
        EXPECT_TRUE(fillTallySheet(sheets, kind, data, kToday).ok());
        const QString file = dir.filePath(QStringLiteral("%1.pdf").arg(static_cast<int>(kind)));
        EXPECT_TRUE(printToPdf(printer, sheet, file));
        return printedWords(pdftotext, file);
    };
    const QList<Word> item = print(PrintLayoutKind::ItemScoreLayout, summary);
    EXPECT_EQ(std::count_if(item.begin(), item.end(),
                            [](const Word &w) { return w.text == QStringLiteral("5.82"); }),
              30);

    // The twelve item columns of the all-items sheet: one height per column, none below 6 pt.
    const QList<Word> all = print(PrintLayoutKind::AllItemsLayout, detail);
    QMap<int, QList<double>> heights;  // by the word's left edge, rounded to a column
    const double column = detail.colWidth(2) * 72.0 / 96.0;
    for (const Word &w : all) {
        if (w.text.contains(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d$")))) {
            heights[static_cast<int>(w.box.left() / column)].append(w.box.height());
        }
    }
    EXPECT_GE(heights.size(), 12);
    for (auto it = heights.cbegin(); it != heights.cend(); ++it) {
        const auto [low, high] = std::minmax_element(it.value().begin(), it.value().end());
        EXPECT_NEAR(*low, *high, 0.2) << it.key();
        EXPECT_GE(*low, 6.0) << it.key();
    }
}

// The landscape summary printed in portrait (chosen in the preview's page setup) runs over two
// pages: its title, merged across the whole table, prints whole on each page instead of being
// cut in the middle at the page break.
TEST_F(TallySheetTest, ATitleCutByAPageBreakPrintsWhole) {
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty()) {
        GTEST_SKIP() << "pdftotext not installed";
    }
    sheet::registerFontSubstitutions();
    TallySheetData data = candidate(7, 3);
    data.page.title = QString(16, QChar(0x946B));  // 鑫, found nowhere else on the sheet
    ASSERT_TRUE(fillTallySheet(sheets, PrintLayoutKind::TotalScoreLayout, data, kToday).ok());
    printer.setOrientation(sheet::Orientation::poPortrait);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("portrait.pdf"));
    printer.printer().setOutputFormat(QPrinter::PdfFormat);
    printer.printer().setOutputFileName(file);
    printer.refreshMetrics();
    const int pages = sheet::PrintGeometry(summary, printer.metrics()).pageCount();
    ASSERT_EQ(pages, 2);
    ASSERT_TRUE(sheet::printPages(summary, printer.printer(), 1, pages));
    for (int page = 1; page <= pages; ++page) {
        const QString printed =
            run(pdftotext, {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                            QString::number(page), file, QStringLiteral("-")})
                .remove(QRegularExpression(QStringLiteral("\\s")));
        EXPECT_TRUE(printed.contains(data.page.title)) << page << ": " << printed.toStdString();
    }
}

}  // namespace
}  // namespace corvane::desktop::tallysheet::test
