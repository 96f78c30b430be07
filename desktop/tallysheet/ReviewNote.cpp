#include "desktop/tallysheet/ReviewNote.h"

#include "sheet/PrintSheet.h"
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

}  // namespace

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
    return std::unique_ptr<ReviewNote>(new ReviewNote(sheet, rows));
}

ReviewNote::~ReviewNote() {
    m_sheet.setRowCount(m_rows);
}

}  // namespace corvane::desktop::tallysheet
