/*
 * Builds the summary tally sheet for one candidate by rewriting in place whatever the previous
 * candidate left. prepareSummary sizes a SummaryShape from the entry grid, clears the old table,
 * sets column widths and merges, applies fonts and lines, and writes the fixed texts. Each fill
 * function then writes its own judge and result cells and sets A4 landscape last. The row layout
 * is fixed: 0 heading, 1 candidate line and date, 2 rule text and caption, 3 judge numbers, 4
 * scores, 5 highest, lowest and final, 6 signatures.
 */
#include <algorithm>

#include "desktop/tallysheet/SheetEditing.h"
#include "desktop/tallysheet/TallySheetLayouts.h"
#include "desktop/tallysheet/TallySheetTemplates.h"

namespace corvane::desktop::tallysheet {

using sheet::PrintSheet;

namespace {

// Columns of the summary: one per judge after the label column, never fewer than eight. p and q
// size the spans of the result row and the signature row.
struct SummaryShape {
    // The grid's rows are the header plus one per judge, so 10 judges give 11 columns.
    int cols;
    // Width of the highest and lowest value spans in row 5. With 11 columns p is 2, which puts
    // highest at 2–3, lowest at 5–6 and the final score at 8–10.
    int p;
    // Width of the scorer signature span in row 6, with the supervisor span taking the rest: 5 and
    // 5 columns when there are 11.
    int q;

    explicit SummaryShape(int gridRows)
        : cols(std::max(8, gridRows)), p((cols - 4) / 3), q((cols - 1) / 2) {}
};

void clearPreviousCandidate(PrintSheet &sheet, const SummaryShape &shape) {
    // Read before shapeColumns changes the count, so the columns of a wider previous table are
    // reached too.
    const int oldCols = sheet.colCount();
    for (int col = 1; col < oldCols; ++col) {
        sheet.cellAt(col, 3).setText({});
        sheet.cellAt(col, 4).setText({});
        // Width 1 undoes the previous merges in rows 5 and 6 before the new spans are set.
        sheet.cellAt(col, 5).setWidth(1);
        sheet.cellAt(col, 6).setWidth(1);
    }
    applySummaryFormats(sheet);
    for (int col = 1; col < oldCols; ++col) {
        setBold(sheet.cellAt(col, 5), false);
    }
    // Columns past the new width lose their protection and lines in every row.
    for (int col = shape.cols; col < oldCols; ++col) {
        for (int row = 0; row < sheet.rowCount(); ++row) {
            clearProtect(sheet.cellAt(col, row));
            clearBorders(sheet.cellAt(col, row));
        }
    }
}

void shapeColumns(PrintSheet &sheet, const SummaryShape &shape) {
    const int c = shape.cols;
    sheet.setColCount(c);
    sheet.setColWidth(0, 102);
    for (int col = 1; col < c; ++col) {
        sheet.setColWidth(col, 805 / (c - 1));  // the table stays about 907 pixels wide
    }
    for (int col = 0; col < c; ++col) {
        for (int row = 0; row < 7; ++row) {
            clearProtect(sheet.cellAt(col, row));
            clearBorders(sheet.cellAt(col, row));
        }
    }
    const int p = shape.p;
    sheet.cellAt(0, 0).setWidth(c);
    sheet.cellAt(1, 2).setWidth(c - 1);
    sheet.cellAt(6, 1).setWidth(c - 6);
    sheet.cellAt(2, 5).setWidth(p);
    sheet.cellAt(p + 3, 5).setWidth(p);
    sheet.cellAt(2 * p + 4, 5).setWidth(c - 2 * p - 4);
    sheet.cellAt(1, 6).setWidth(shape.q);
    sheet.cellAt(shape.q + 1, 6).setWidth(c - 1 - shape.q);
}

void formatTable(PrintSheet &sheet, const SummaryShape &shape) {
    for (int col = 0; col < shape.cols; ++col) {
        if (col > 7) {
            setFangSong(sheet.cellAt(col, 3), 16);
            setFangSong(sheet.cellAt(col, 4), 16);
        }
        setFangSong(sheet.cellAt(col, 5), 16);
        setFangSong(sheet.cellAt(shape.q + 1, 6), 16);
        for (int row = 2; row <= 6; ++row) {
            rule(sheet.cellAt(col, row));
            if (row <= 5) {
                sheet.cellAt(col, row).setHorzAlign(sheet::HorzAlign::haCenter);
            }
        }
    }
    // Only the final score value is bold, because the whole row was unbolded in
    // clearPreviousCandidate.
    setBold(sheet.cellAt(2 * shape.p + 4, 5), true);
}

void writeTexts(PrintSheet &sheet, const SummaryShape &shape, const TallySheetData &data,
                const QString &heading, const QDate &today) {
    const int p = shape.p;
    sheet.cellAt(0, 0).setText(heading);
    sheet.cellAt(0, 1).setText(candidateLine(data.page.candidateNumber));
    sheet.cellAt(0, 2).setText(
        QStringLiteral("计分规则\r\n\r\n　　去掉一个最高分和一个最低分后，其他所有考官给出的分数相"
                       "加后的算术平均值为考生的最后得分。　　"));
    sheet.cellAt(1, 2).setText(QStringLiteral("评委评分情况"));
    sheet.cellAt(1, 5).setText(QStringLiteral("最高分"));
    sheet.cellAt(p + 2, 5).setText(QStringLiteral("最低分"));
    sheet.cellAt(2 * p + 3, 5).setText(QStringLiteral("最后\r\n得分"));
    setLeftText(sheet.cellAt(1, 6), QStringLiteral(" 计分员签名："));
    setLeftText(sheet.cellAt(shape.q + 1, 6), QStringLiteral(" 监督员签名："));
    sheet.cellAt(6, 1).setText(sheetDate(today));
}

void writeResults(PrintSheet &sheet, const SummaryShape &shape, const QString &highest,
                  const QString &lowest, const QString &final) {
    sheet.cellAt(2, 5).setText(highest);
    sheet.cellAt(shape.p + 3, 5).setText(lowest);
    sheet.cellAt(2 * shape.p + 4, 5).setText(final);
}

// Judge numbers in row 3 and, for the totals layout, each scored total in row 4.
void writeJudges(PrintSheet &sheet, const SummaryShape &shape, const TallySheetData &data,
                 bool withTotals) {
    const auto &judges = data.records.judgeTotals;
    // Judges beyond the last column are dropped. Totals that are null or not above zero stay
    // blank.
    for (int k = 1; k <= static_cast<int>(judges.size()) && k < shape.cols; ++k) {
        const JudgeTotal &judge = judges[k - 1];
        sheet.cellAt(k, 3).setText(QString::number(judge.number));
        if (withTotals && judge.total.value_or(0) > 0) {
            sheet.cellAt(k, 4).setText(storedText(judge.total));
        }
    }
}

SummaryShape prepareSummary(PrintSheet &sheet, const TallySheetData &data, const QString &heading,
                            const QDate &today) {
    const SummaryShape shape(static_cast<int>(data.page.grid.size()));
    clearPreviousCandidate(sheet, shape);
    shapeColumns(sheet, shape);
    formatTable(sheet, shape);
    writeTexts(sheet, shape, data, heading, today);
    return shape;
}

void setLandscapeA4(PrintSheet &sheet) {
    sheet.setPageSize(sheet::kPaperA4);
    sheet.setOrientation(sheet::Orientation::poLandscape);
}

}  // namespace

// Row 4 gets each judge's total from the records, while the result row shows the values from the
// entry page.
void fillTotalScoreLayout(PrintSheet &sheet, const TallySheetData &data, const QDate &today) {
    const SummaryShape shape = prepareSummary(sheet, data, data.page.title, today);
    writeResults(sheet, shape, data.page.highest, data.page.lowest, data.page.interviewScore);
    writeJudges(sheet, shape, data, true);
    setLandscapeA4(sheet);
}

// The chosen item's tally is the item's row of 结构得分, or the last row there is when the item
// was added after the candidate was tallied.
Status fillItemScoreLayout(PrintSheet &sheet, const TallySheetData &data, const QDate &today) {
    const QString heading =
        data.page.title + QStringLiteral("(") + data.page.itemName + QStringLiteral(")");
    const SummaryShape shape = prepareSummary(sheet, data, heading, today);
    writeJudges(sheet, shape, data, false);
    const auto &tallies = data.records.itemTallies;
    // With no tallies or no chosen item, the result cells are blanked so the previous candidate's
    // values do not print.
    if (tallies.empty() || data.page.itemPosition < 0) {
        writeResults(sheet, shape, {}, {}, {});
        setLandscapeA4(sheet);
        return Status::success();
    }
    // An index past the tallies takes the last one: position 5 with three rows reads row 2.
    const int index = std::min<int>(data.page.itemPosition, static_cast<int>(tallies.size()) - 1);
    const ItemTally &tally = tallies[index];
    const int judges = static_cast<int>(data.page.grid.size()) - 1;
    for (int k = 1; k <= judges; ++k) {
        // By the time this fails, the cells of earlier judges are already written, but the paper
        // is left as it was because setLandscapeA4 is skipped.
        if (k > static_cast<int>(tally.judgeScores.size())) {
            return Error{QStringLiteral("结构得分没有评委%1的分数列").arg(k).toStdString()};
        }
        sheet.cellAt(k, 4).setText(storedText(tally.judgeScores[k - 1]));
    }
    writeResults(sheet, shape, storedText(tally.highest), storedText(tally.lowest),
                 storedText(tally.final));
    setLandscapeA4(sheet);
    return Status::success();
}

}  // namespace corvane::desktop::tallysheet
