/*
 * Provides the data and checks shared by the tally sheet tests. One part builds a fully scored
 * candidate whose values follow simple formulas of judge and item numbers. Another dumps
 * everything a sheet prints as text, and a third tests whether an area is boxed in thin lines.
 * describe() lets a test compare a reused sheet with a fresh one through a single string equality.
 */
#include "tests/tallysheet/TallySheetFixture.h"

#include <QTextStream>

namespace corvane::desktop::tallysheet::test {

using sheet::CellBorder;

TallySheetData candidate(int judges, int items) {
    TallySheetData data;
    TallySheetPage &page = data.page;
    page.interviewCode = QStringLiteral("20240305080000");
    page.candidateKey = QStringLiteral("202403050012");
    page.title = QStringLiteral("市直遴选面试评分统分表（综合管理）");
    page.candidateNumber = QStringLiteral("7");
    page.highest = QStringLiteral("91.50");
    page.lowest = QStringLiteral("78.00");
    page.interviewScore = QStringLiteral("85.25");
    page.itemName = QStringLiteral("综合分析");
    QStringList headers{QStringLiteral("评委序号"), QStringLiteral("面试总分")};
    // Item headers carry an equal weight of 100 / items. With 0 items the loop never runs, so the
    // division is never evaluated.
    for (int i = 1; i <= items; ++i) {
        headers << QStringLiteral("要素%1(%2%)").arg(i).arg(100 / items);
    }
    page.grid << headers;
    for (int j = 1; j <= judges; ++j) {
        // Judge 10's total string is 80.5. Item scores read 1i.(j % 10), so item 2 by judge 3
        // gives 12.3.
        QStringList row{QString::number(j), QStringLiteral("8%1.5").arg(j % 10)};
        for (int i = 1; i <= items; ++i) {
            row << QStringLiteral("%1.%2").arg(10 + i).arg(j % 10);
        }
        page.grid << row;
        // Numeric totals match the page strings, so judge 4 gives 80 + 4 + 0.5 = 84.5.
        data.records.judgeTotals.push_back({j, 80 + j % 10 + 0.5});
        data.records.judges.push_back({j, QStringLiteral("考官%1").arg(j)});
    }
    data.records.result = CandidateScores{91.5, 78.0, 85.25, 84.5};
    for (int i = 1; i <= items; ++i) {
        ItemTally tally{20.0 + i, 21.5 + i, 19.0 + i, {}};
        // Each item gets thirty score slots, and slots past the judge count stay empty. Judge j
        // scores item i as i + j / 10, so judge 2 gives 1.2 on item 1.
        for (int j = 1; j <= 30; ++j) {
            tally.judgeScores.push_back(j <= judges ? std::optional<double>(i + j / 10.0)
                                                    : std::nullopt);
        }
        data.records.itemTallies.push_back(tally);
    }
    return data;
}

QString describe(const sheet::PrintSheet &sheet) {
    QString out;
    QTextStream s(&out);
    s << sheet.colCount() << "x" << sheet.rowCount() << "\n";
    for (int col = 0; col < sheet.colCount(); ++col) {
        s << "w" << col << "=" << sheet.colWidth(col) << " ";
    }
    for (int row = 0; row < sheet.rowCount(); ++row) {
        s << "h" << row << "=" << sheet.rowHeight(row) << " ";
    }
    s << "\n";
    for (int row = 0; row < sheet.rowCount(); ++row) {
        for (int col = 0; col < sheet.colCount(); ++col) {
            // Positions without a cell of their own record only their area and borders.
            const sheet::SheetCell *cell = sheet.findCell(col, row);
            const QRect area = sheet.cellArea(col, row);
            s << "(" << col << "," << row << ") area " << area.x() << "," << area.y() << " "
              << area.width() << "x" << area.height();
            if (cell) {
                const sheet::CellFormat f = cell->format();
                s << " [" << cell->text() << "] " << f.font.name << " " << f.font.size << " "
                  << f.font.style.toInt() << " h" << static_cast<int>(f.horzAlign) << " v"
                  << static_cast<int>(f.vertAlign) << " i" << f.indent;
            }
            // verticalLine takes (col, row) and horizontalLine takes (row, col). Only the line
            // widths of the left, top, right and bottom edges are recorded.
            s << " L" << sheet.verticalLine(col, row).width << " T"
              << sheet.horizontalLine(row, col).width << " R"
              << sheet.verticalLine(col + 1, row).width << " B"
              << sheet.horizontalLine(row + 1, col).width << "\n";
        }
    }
    return out;
}

bool TallySheetTest::ruled(const sheet::PrintSheet &sheet, int col, int row) {
    const QRect a = sheet.cellArea(col, row);
    const CellBorder thin = CellBorder::thin();
    // The walk covers the whole perimeter of a merged area, so a span counts as ruled only if
    // every step of all four edges is thin. Inner lines are not checked.
    for (int r = a.top(); r <= a.bottom(); ++r) {
        if (sheet.verticalLine(a.left(), r) != thin ||
            sheet.verticalLine(a.right() + 1, r) != thin) {
            return false;
        }
    }
    for (int c = a.left(); c <= a.right(); ++c) {
        if (sheet.horizontalLine(a.top(), c) != thin ||
            sheet.horizontalLine(a.bottom() + 1, c) != thin) {
            return false;
        }
    }
    return true;
}

}  // namespace corvane::desktop::tallysheet::test
