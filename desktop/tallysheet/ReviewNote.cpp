#include "desktop/tallysheet/ReviewNote.h"

#include <algorithm>

#include "sheet/ApplicationPrinter.h"
#include "sheet/PrintGeometry.h"
#include "sheet/PrintSheet.h"
#include "sheet/PrinterMetrics.h"
#include "sheet/SheetCell.h"
#include "tally/Divergence.h"

namespace corvane::desktop::tallysheet {

namespace {

void noteRow(sheet::PrintSheet &sheet, int row, const QString &text) {
    sheet.setRowHeight(row, 44);
    sheet::SheetCell &cell = sheet.cellAt(0, row);
    cell.setText(text);
    cell.setHorzAlign(sheet::HorzAlign::haLeft);
    cell.setVertAlign(sheet::VertAlign::vaCenter);
    cell.setWrapMode(sheet::WrapMode::wmWrapWords);
    cell.setIndent(4);
    cell.setFontSize(10);
    cell.setWidth(sheet.colCount());
    cell.setBorders(sheet::CellBorder{1, QColor(Qt::black)});
}

// No row is cut below this to make room: a line of 12-point text with its padding.
constexpr int kLeastRowHeight = 24;

// Measured on the printer as it prints now, as the print itself lays the sheet out.
bool rowsFitOnePage(const sheet::PrintSheet &sheet) {
    const auto metrics = sheet::PrinterMetrics::of(sheet.printer().printer());
    return sheet::PrintGeometry(sheet, metrics).pageRows().size() <= 1;
}

}  // namespace

// The two rows must print on the sheet's page, not on one of their own: when the sheet's rows no
// longer fit the page's height, the tallest rows are cut to one common height, as little as
// that takes.
void ReviewNote::fitRowsToPage() {
    if (rowsFitOnePage(m_sheet))
        return;
    std::vector<int> heights;
    int tallest = 0;
    for (int row = 0; row < m_sheet.rowCount(); ++row) {
        heights.push_back(m_sheet.rowHeight(row));
        tallest = std::max(tallest, heights.back());
    }
    for (int cap = tallest - 1; cap >= kLeastRowHeight; --cap) {
        for (int row = 0; row < m_sheet.rowCount(); ++row)
            m_sheet.setRowHeight(row, std::min(heights[row], cap));
        if (rowsFitOnePage(m_sheet))
            break;
    }
    for (int row = 0; row < m_rows; ++row) {
        if (m_sheet.rowHeight(row) != heights[row])
            m_cutRows.push_back({row, heights[row], m_sheet.rowHeight(row)});
    }
}

QString ReviewNote::findingText(const std::string &divergentText, double limit) {
    const QString allowed = QString::number(limit, 'f', 2);
    if (divergentText.empty())
        return QStringLiteral("分差复核：各评委总分与其他评委平均分之差均未超过 %1 分")
            .arg(allowed);
    return QStringLiteral("分差复核：") + QString::fromStdString(divergentText) +
           QStringLiteral("，超过允许分差 %1 分，须复核").arg(allowed);
}

Result<std::unique_ptr<ReviewNote>> ReviewNote::add(sheet::PrintSheet &sheet,
                                                    store::Connection &conn,
                                                    const QString &interviewCode,
                                                    const QString &candidateKey) {
    auto limit = tally::ReadDivergenceLimit(conn, interviewCode.toStdString());
    if (!limit)
        return Error{limit.error()};
    if (!(limit.value() > 0))
        return std::unique_ptr<ReviewNote>();
    auto totals =
        tally::ReadJudgeTotals(conn, interviewCode.toStdString(), candidateKey.toStdString());
    if (!totals)
        return Error{totals.error()};
    const std::string divergent =
        tally::DivergenceText(tally::DivergentJudges(totals.value(), limit.value()));
    const int rows = sheet.rowCount();
    sheet.setRowCount(rows + 2);
    noteRow(sheet, rows, findingText(divergent, limit.value()));
    noteRow(sheet, rows + 1,
            QStringLiteral("复核意见：                                                  "
                           "复核人签名："));
    std::unique_ptr<ReviewNote> note(new ReviewNote(sheet, rows));
    note->fitRowsToPage();
    return note;
}

ReviewNote::~ReviewNote() {
    m_sheet.setRowCount(m_rows);
    // A height changed since (in the preview's row and column sizes) stays as it was set.
    for (const CutRow &cut : m_cutRows) {
        if (m_sheet.rowHeight(cut.row) == cut.cut)
            m_sheet.setRowHeight(cut.row, cut.height);
    }
}

}  // namespace corvane::desktop::tallysheet
