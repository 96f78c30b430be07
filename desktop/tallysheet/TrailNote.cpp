/*
 * Appends one right-aligned line spanning all columns below a sheet's rows, and removes it when
 * the note is destroyed.
 */
#include "desktop/tallysheet/TrailNote.h"

#include "sheet/PrintSheet.h"
#include "sheet/SheetCell.h"

namespace corvane::desktop::tallysheet {

std::unique_ptr<TrailNote> TrailNote::add(sheet::PrintSheet &sheet, const QString &line) {
    const int rows = sheet.rowCount();
    sheet.setRowCount(rows + 1);
    sheet.setRowHeight(rows, 24);
    sheet::SheetCell &cell = sheet.cellAt(0, rows);
    cell.setText(line);
    cell.setHorzAlign(sheet::HorzAlign::haRight);
    cell.setVertAlign(sheet::VertAlign::vaCenter);
    cell.setWrapMode(sheet::WrapMode::wmClip);
    cell.setFontSize(9);
    cell.setWidth(sheet.colCount());
    return std::unique_ptr<TrailNote>(new TrailNote(sheet, rows));
}

TrailNote::~TrailNote() {
    // Truncates to the count from before add, so rows appended after the note go as well: a sheet
    // grown from 7 to 8 and then 9 rows is cut back to 7.
    m_sheet.setRowCount(m_rows);
}

}  // namespace corvane::desktop::tallysheet
