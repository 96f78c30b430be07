/*
 * Fills the all-items tally sheet for one candidate on the sheet left by the previous one. The old
 * contents are cleared at the old size before the sheet is reshaped from the entry grid.
 * Formatting, labels, grid, judge names and tallies then follow on the new shape. Row 0 holds the
 * title and row 1 the candidate and date, then come the grid headers and one row per judge. Below
 * them are the highest, lowest, final and interview-result rows, with the signatures last.
 */
#include <algorithm>

#include "desktop/tallysheet/SheetEditing.h"
#include "desktop/tallysheet/TallySheetLayouts.h"
#include "desktop/tallysheet/TallySheetTemplates.h"

namespace corvane::desktop::tallysheet {

using sheet::PrintSheet;

namespace {

// The detail sheet holds the entry grid from row 2 down, with four result rows and the signature
// row below it; never fewer than eight columns and fifteen rows.
struct DetailShape {
    int gridCols;
    int gridRows;
    int cols;
    int rows;

    // Example: a grid of 6 rows by 5 columns gives cols max(8,5)=8 and rows max(15,13)=15, while
    // 12 rows by 10 columns give 10 and 19.
    explicit DetailShape(const QList<QStringList> &grid)
        : gridCols(grid.isEmpty() ? 0 : static_cast<int>(grid.front().size())),
          gridRows(static_cast<int>(grid.size())),
          cols(std::max(8, gridCols)),
          rows(std::max(15, gridRows + 7)) {}

    int half() const { return cols / 2; }
};

void clearPreviousCandidate(PrintSheet &sheet) {
    const int oldCols = sheet.colCount();
    const int oldRows = sheet.rowCount();
    for (int col = 0; col < oldCols; ++col) {
        // Row 0, the title, is kept; every other cell at the old size loses its protection, text,
        // span and borders.
        for (int row = 1; row < oldRows; ++row) {
            sheet::SheetCell &cell = sheet.cellAt(col, row);
            clearProtect(cell);
            cell.setText({});
            cell.setWidth(1);
            clearBorders(cell);
        }
    }
    applyDetailFormats(sheet);
    // The old result row is unbolded at the old size; formatTable bolds the row of the new shape.
    setBold(sheet.cellAt(1, oldRows - 2), false);
}

void shapeGrid(PrintSheet &sheet, const DetailShape &shape) {
    const int c = shape.cols;
    const int r = shape.rows;
    sheet.setColCount(c);
    sheet.setRowCount(r);
    // The table stays about 634 pixels wide and 974 high whatever the items and judges.
    sheet.setColWidth(0, 73);
    sheet.setColWidth(1, 71);
    for (int col = 2; col < c; ++col) {
        // The grid columns share 490 pixels by integer division: with 8 columns each gets 81, so
        // the table is 73+71+486 = 630 wide.
        sheet.setColWidth(col, 490 / (c - 2));
    }
    sheet.setRowHeight(0, 62);
    sheet.setRowHeight(1, 31);
    sheet.setRowHeight(2, 78);
    // Rows 3 to r-2 share 737 pixels: with 15 rows, the 11 rows from 3 to 13 get 67 each.
    for (int row = 3; row <= r - 2; ++row) {
        sheet.setRowHeight(row, 737 / (r - 4));
    }
    sheet.setRowHeight(r - 1, 66);

    // The title spans the whole row, the date the last three columns and the result text all but
    // column 0. The signature row splits at half, 4 and 4 for 8 columns.
    sheet.cellAt(0, 0).setWidth(c);
    sheet.cellAt(c - 3, 1).setWidth(3);
    sheet.cellAt(1, r - 2).setWidth(c - 1);
    sheet.cellAt(0, r - 1).setWidth(shape.half());
    sheet.cellAt(shape.half(), r - 1).setWidth(c - shape.half());
    setLeftText(sheet.cellAt(shape.half(), r - 1), QStringLiteral(" 监督员签名："));
}

void formatTable(PrintSheet &sheet, const DetailShape &shape) {
    for (int col = 0; col < shape.cols; ++col) {
        setFangSong(sheet.cellAt(col, 1), 12);
        for (int row = 2; row < shape.rows; ++row) {
            setFangSong(sheet.cellAt(col, row), 12);
            rule(sheet.cellAt(col, row));
            // Only rows 3 to r-2 are centred; the header row and the signature row keep their
            // alignment.
            if (row <= shape.rows - 2 && row >= 3) {
                sheet.cellAt(col, row).setHorzAlign(sheet::HorzAlign::haCenter);
            }
        }
        setBold(sheet.cellAt(col, 2), true);
    }
    setBold(sheet.cellAt(1, shape.rows - 2), true);
}

void writeLabels(PrintSheet &sheet, const DetailShape &shape, const TallySheetData &data,
                 const QDate &today) {
    const int r = shape.rows;
    sheet.cellAt(0, 0).setText(data.page.title);
    sheet.cellAt(0, r - 5).setText(QStringLiteral("最高分"));
    sheet.cellAt(0, r - 4).setText(QStringLiteral("最低分"));
    sheet.cellAt(0, r - 3).setText(QStringLiteral("最后得分"));
    setLeftText(sheet.cellAt(0, r - 1), QStringLiteral(" 计分员签名："));
    sheet.cellAt(0, 2).setText(QStringLiteral("评委姓名"));
    sheet.cellAt(0, r - 2).setText(QStringLiteral("面试成绩"));
    // The candidate line spans all but the last four columns, leaving column cols-4 empty before
    // the date cell.
    sheet.cellAt(0, 1).setWidth(shape.cols - 4);
    sheet.cellAt(0, 1).setText(candidateLine(data.page.candidateNumber));
    sheet.cellAt(shape.cols - 3, 1).setText(sheetDate(today));
}

// The entry grid without its judge-number column: headers in row 2, one judge per row below.
void copyGrid(PrintSheet &sheet, const DetailShape &shape, const QList<QStringList> &grid) {
    // Starting at g=1 drops grid column 0; value() gives empty text for a short row.
    for (int g = 1; g < shape.gridCols; ++g) {
        for (int r = 0; r < shape.gridRows; ++r) {
            sheet.cellAt(g, r + 2).setText(grid[r].value(g));
        }
    }
    sheet.cellAt(1, 2).setText(QStringLiteral("折算总分"));
}

void writeJudgeNames(PrintSheet &sheet, const DetailShape &shape,
                     const TallySheetRecords &records) {
    const auto &judges = records.judges;
    // Judges fill rows from 3 while these stay inside the sheet, and a judge without a name prints
    // as 评委 plus the number.
    for (int k = 0; k < static_cast<int>(judges.size()) && 3 + k < shape.rows; ++k) {
        const JudgeName &judge = judges[k];
        sheet.cellAt(0, 3 + k).setText(judge.name.isEmpty()
                                           ? QStringLiteral("评委") + QString::number(judge.number)
                                           : judge.name);
    }
}

void writeTallies(PrintSheet &sheet, const DetailShape &shape, const TallySheetRecords &records) {
    const int r = shape.rows;
    // Without a stored result, column 1 of the tally rows stays empty, but the item tallies are
    // still written.
    if (const auto &result = records.result) {
        sheet.cellAt(1, r - 5).setText(storedText(result->highest));
        sheet.cellAt(1, r - 4).setText(storedText(result->lowest));
        sheet.cellAt(1, r - 3).setText(storedText(result->final));
        sheet.cellAt(1, r - 2).setText(
            QStringLiteral("按面试结构要素算得分：") + storedText(result->structure) +
            QStringLiteral("；按评委折算总分算得分：") + storedText(result->final));
    }
    const auto &tallies = records.itemTallies;
    // Item k goes to column 2+k, stopping at the sheet's last column.
    for (int k = 0; k < static_cast<int>(tallies.size()) && 2 + k < shape.cols; ++k) {
        sheet.cellAt(2 + k, r - 5).setText(storedText(tallies[k].highest));
        sheet.cellAt(2 + k, r - 4).setText(storedText(tallies[k].lowest));
        sheet.cellAt(2 + k, r - 3).setText(storedText(tallies[k].final));
    }
}

}  // namespace

void fillAllItemsLayout(PrintSheet &sheet, const TallySheetData &data, const QDate &today) {
    const DetailShape shape(data.page.grid);
    clearPreviousCandidate(sheet);
    shapeGrid(sheet, shape);
    formatTable(sheet, shape);
    writeLabels(sheet, shape, data, today);
    copyGrid(sheet, shape, data.page.grid);
    writeJudgeNames(sheet, shape, data.records);
    writeTallies(sheet, shape, data.records);
    sheet.setPageSize(sheet::kPaperA4);
    sheet.setOrientation(sheet::Orientation::poPortrait);
}

}  // namespace corvane::desktop::tallysheet
