/*
 * Builds the fixed layout of the summary and detail print sheets. Each load function sets the grid
 * size, row and column sizes, base styles, print settings and merged cells, then calls its apply
 * function for fonts, alignments and indents. The apply functions can also run alone on a sheet
 * that is already loaded.
 */
#include "desktop/tallysheet/TallySheetTemplates.h"

#include "sheet/PrintSheet.h"

namespace corvane::desktop::tallysheet {

using sheet::FontStyle;
using sheet::HorzAlign;
using sheet::PrintSheet;
using sheet::SheetCell;

namespace {

// The font name that setFont gives every formatted cell.
const QString kFangSong = QStringLiteral("仿宋_GB2312");

// The title style starts as a copy of the client style, so both share the Tahoma 8 font and differ
// only in fill, clipping and line color.
void setBaseStyles(PrintSheet &sheet) {
    sheet::BaseStyle client;
    client.format.font = sheet::SheetFont{QStringLiteral("Tahoma"), 8, {}, sheet::clWindowText, 1};
    client.format.color = sheet::clWindow;
    client.errorColor = Qt::red;
    client.linesColor = sheet::clBtnFace;
    sheet.baseClientStyle() = client;

    sheet::BaseStyle title = client;
    title.format.color = sheet::clBtnFace;
    title.format.wrapMode = sheet::WrapMode::wmClip;
    title.linesColor = sheet::clWindowText;
    sheet.baseTitleStyle() = title;
}

// Right and bottom margins are always 0. Only left and top vary: 5, 5 for the summary sheet and 2,
// 1 for the detail sheet.
void setPrintSettings(PrintSheet &sheet, int left, int top) {
    sheet.setTitle(QStringLiteral("DemoSheet"));
    sheet.setPrintMargins(left, top, 0, 0);
    sheet.setPrintScale(100);
    sheet.setPrintGridLines(false);
    sheet.setPrintHidden(false);
}

void setFont(SheetCell &cell, int points, bool bold) {
    cell.setFontName(kFangSong);
    cell.setFontSize(points);
    cell.setFontStyle(bold ? sheet::FontStyles(FontStyle::Bold) : sheet::FontStyles());
    cell.setFontColor(sheet::clWindowText);
}

// The range is inclusive, so first 0 and last 4 align five cells.
void alignRow(PrintSheet &sheet, int row, int first, int last, HorzAlign align) {
    for (int col = first; col <= last; ++col) {
        sheet.cellAt(col, row).setHorzAlign(align);
    }
}

}  // namespace

void loadSummaryTemplate(PrintSheet &sheet) {
    sheet.setTitleCols(1);
    sheet.setTitleRows(1);
    sheet.setColCount(8);
    sheet.setRowCount(7);
    sheet.setColDefWidth(60);
    sheet.setRowDefHeight(15);
    sheet.setColWidth(-1, 53);
    sheet.setRowHeight(-1, 15);
    // One height per row, rows 0 to 6. The array length must stay equal to the row count of 7.
    const int heights[] = {69, 45, 80, 80, 80, 80, 100};
    for (int row = 0; row < 7; ++row) {
        sheet.setRowHeight(row, heights[row]);
    }
    sheet.setColWidth(0, 102);
    for (int col = 1; col < 8; ++col) {
        sheet.setColWidth(col, 115);
    }
    setBaseStyles(sheet);
    setPrintSettings(sheet, 5, 5);
    // Cells are merged before the formats are applied. The title spans all 8 columns, row 1 splits
    // into columns 0-4 and 6-7, (0, 2) spans rows 2-6, and (1, 2) spans columns 1-7.
    sheet.cellAt(0, 0).setWidth(8);
    sheet.cellAt(0, 1).setWidth(5);
    sheet.cellAt(6, 1).setWidth(2);
    sheet.cellAt(0, 2).setHeight(5);
    sheet.cellAt(1, 2).setWidth(7);
    applySummaryFormats(sheet);
}

void applySummaryFormats(PrintSheet &sheet) {
    setFont(sheet.cellAt(0, 0), 20, true);
    setFont(sheet.cellAt(0, 2), 16, true);
    // The pairs are (column, row), the same order cellAt takes.
    for (auto [col, row] : {std::pair{0, 1}, {5, 1}, {6, 1}, {1, 2}, {1, 6}, {5, 6}}) {
        setFont(sheet.cellAt(col, row), 16, false);
    }
    for (int col = 1; col < 8; ++col) {
        setFont(sheet.cellAt(col, 3), 16, false);
        setFont(sheet.cellAt(col, 4), 16, false);
        if (col < 7) {
            setFont(sheet.cellAt(col, 5), 16, false);
        }
    }
    // The ranges follow the merges made on load: cells 0-4 and cells 6-7 of row 1.
    alignRow(sheet, 1, 0, 4, HorzAlign::haLeft);
    alignRow(sheet, 1, 6, 7, HorzAlign::haRight);
    alignRow(sheet, 4, 1, 7, HorzAlign::haCenter);
    alignRow(sheet, 5, 6, 7, HorzAlign::haCenter);
    alignRow(sheet, 6, 1, 7, HorzAlign::haLeft);
    for (int col = 1; col < 8; ++col) {
        sheet.cellAt(col, 6).setIndent(5);
    }
}

void loadDetailTemplate(PrintSheet &sheet) {
    sheet.setTitleCols(1);
    sheet.setTitleRows(1);
    sheet.setColCount(8);
    sheet.setRowCount(15);
    sheet.setColDefWidth(60);
    sheet.setRowDefHeight(40);
    sheet.setColWidth(-1, 50);
    sheet.setRowHeight(-1, 40);
    setBaseStyles(sheet);
    setPrintSettings(sheet, 2, 1);
    sheet.cellAt(0, 0).setWidth(8);
    applyDetailFormats(sheet);
}

void applyDetailFormats(PrintSheet &sheet) {
    setFont(sheet.cellAt(0, 0), 20, true);
    alignRow(sheet, 1, 0, 4, HorzAlign::haLeft);
    alignRow(sheet, 1, 5, 7, HorzAlign::haRight);
    alignRow(sheet, 4, 1, 7, HorzAlign::haCenter);
    // Row 14 is the last of the 15 template rows. Rows appended later, such as a trail note, get
    // no format here.
    alignRow(sheet, 14, 0, 7, HorzAlign::haLeft);
}

}  // namespace corvane::desktop::tallysheet
