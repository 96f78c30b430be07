#include "gridkit/GridPrinting.h"

#include <algorithm>
#include <cmath>

#include "gridkit/ResultsGrid.h"
#include "sheet/ApplicationPrinter.h"
#include "sheet/PrintGeometry.h"
#include "sheet/PrintSheet.h"
#include "sheet/SheetPreviewWindow.h"
#include "ui/Prompter.h"

namespace corvane::gridkit {

namespace {

constexpr int kRowHeight = 20;
const QString kSongTi = QStringLiteral("宋体");

void styleCell(sheet::SheetCell &cell, int points, bool bold, sheet::HorzAlign align) {
    cell.setFontName(kSongTi);
    cell.setFontSize(points);
    cell.setFontStyle(bold ? sheet::FontStyles(sheet::FontStyle::Bold) : sheet::FontStyles());
    cell.setHorzAlign(align);
}

// Song typeface for the cells and the titles, clipped, on the window colour.
void setBaseStyles(sheet::PrintSheet &sheet) {
    sheet::BaseStyle client = sheet.baseClientStyle();
    client.format.font = sheet::SheetFont{kSongTi, 10, {}, sheet::clWindowText, 134};
    client.format.wrapMode = sheet::WrapMode::wmClip;
    client.format.color = sheet::clWindow;
    sheet.baseClientStyle() = client;
    sheet::BaseStyle title = sheet.baseTitleStyle();
    title.format.font =
        sheet::SheetFont{kSongTi, 12, sheet::FontStyle::Bold, sheet::clWindowText, 134};
    title.format.wrapMode = sheet::WrapMode::wmClip;
    title.format.color = sheet::clWindow;
    sheet.baseTitleStyle() = title;
}

// The cells print in 10-point type: at 60 percent they are 6 points, the least that reads well.
constexpr int kLeastScale = 60;
constexpr double kMarginMm = 10.0;

// Margins of about 10 mm on every side. A margin unit moves its edge by ratio² printer dots, so
// the units depend on the printer's resolution.
void setMillimetreMargins(sheet::PrintSheet &sheet) {
    const sheet::PrinterMetrics &metrics = sheet.printer().metrics();
    const auto units = [](double dpi, double ratio) {
        return std::max(1, static_cast<int>(std::lround(kMarginMm / 25.4 * dpi / (ratio * ratio))));
    };
    const int x = units(metrics.dpiX, metrics.ratioX());
    const int y = units(metrics.dpiY, metrics.ratioY());
    sheet.setPrintMargins(x, y, x, y);
}

bool fitsOnePageWide(const sheet::PrintSheet &sheet) {
    return sheet::PrintGeometry(sheet, sheet.printer().metrics()).pageCols().size() <= 1;
}

// The largest scale, up to 100 percent and down to the least, at which the columns fit the width
// of the printer's paper in its present orientation.
int widthScale(sheet::PrintSheet &sheet) {
    setMillimetreMargins(sheet);
    sheet.setPrintScale(100);
    const sheet::PrintGeometry geometry(sheet, sheet.printer().metrics());
    int dots = 0;
    for (int c = 0; c < sheet.colCount(); ++c)
        dots += geometry.colDots(c);
    const int available = geometry.area().width() - geometry.headerWidth();
    int scale = std::clamp(static_cast<int>(std::floor(100.0 * available / std::max(dots, 1))),
                           kLeastScale, 100);
    // Each column's size is rounded on its own: step down until the sum fits.
    for (sheet.setPrintScale(scale); scale > kLeastScale && !fitsOnePageWide(sheet);)
        sheet.setPrintScale(--scale);
    return scale;
}

// The table fills the paper's width: a grid wider than the paper prints smaller, on landscape
// paper when that gives larger type, and never below 6-point type (columns that do not fit then
// go on to further pages).
void fitToPaperWidth(sheet::PrintSheet &sheet) {
    sheet.setOrientation(sheet::Orientation::poPortrait);
    if (widthScale(sheet) >= 100)
        return;
    // Wider paper: larger type, or at the least size more of the columns on one page.
    sheet.setOrientation(sheet::Orientation::poLandscape);
    widthScale(sheet);
}

}  // namespace

void FillGridSheet(sheet::PrintSheet &sheet, const ResultsGrid &grid, const QString &pageTitle) {
    std::vector<int> positions;
    for (int position = 0; position < grid.columnCount(); ++position) {
        if (grid.isColumnShown(position))  // not the person key kept at width 0
            positions.push_back(position);
    }
    const int rows = grid.isDatasetOpen() ? grid.recordset().recordCount() : 0;
    const int cols = std::max<int>(1, static_cast<int>(positions.size()));
    const bool titled = !pageTitle.isEmpty();

    sheet.setColCount(cols);
    sheet.setRowCount(std::max(1, rows));
    sheet.setTitleCols(0);
    sheet.setTitleRows(titled ? 2 : 1);
    sheet.setTitle(titled ? pageTitle : QStringLiteral("打印表格"));
    sheet.setRowDefHeight(kRowHeight);
    sheet.setPrintTitles(sheet::PrintTitle::sCols | sheet::PrintTitle::sRows);

    setBaseStyles(sheet);

    int totalWidth = 0;
    for (int c = 0; c < static_cast<int>(positions.size()); ++c) {
        const int width = std::max(24, grid.columnWidth(positions[static_cast<std::size_t>(c)]));
        sheet.setColWidth(c, width);
        totalWidth += width;
    }
    if (titled) {
        sheet.setRowHeight(-2, 28);
        sheet::SheetCell &cell = sheet.cellAt(0, -2);
        cell.setText(pageTitle);
        styleCell(cell, 12, true, sheet::HorzAlign::haLeft);
    }
    sheet.setRowHeight(-1, 24);
    const sheet::CellBorder line = sheet::CellBorder::thin();
    for (int c = 0; c < static_cast<int>(positions.size()); ++c) {
        sheet::SheetCell &cell = sheet.cellAt(c, -1);
        cell.setText(grid.columnAt(positions[static_cast<std::size_t>(c)]).caption);
        styleCell(cell, 12, true, sheet::HorzAlign::haCenter);
    }
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < static_cast<int>(positions.size()); ++c) {
            sheet::SheetCell &cell = sheet.cellAt(c, r);
            cell.setText(grid.displayText(r, positions[static_cast<std::size_t>(c)]));
            sheet.setBorder(c, r, sheet::BorderSide::sRight, line);
            sheet.setBorder(c, r, sheet::BorderSide::sBottom, line);
            if (c == 0)
                sheet.setBorder(c, r, sheet::BorderSide::sLeft, line);
            if (r == 0)
                sheet.setBorder(c, r, sheet::BorderSide::sTop, line);
        }
    }

    fitToPaperWidth(sheet);
}

void PrintGrid(ResultsGrid &grid, QWidget *window, const QString &pageTitle,
               ui::Prompter &prompter) {
    if (!grid.isDatasetOpen() || grid.isDatasetEmpty())
        return;
    sheet::PrintSheet printable(sheet::ApplicationPrinter::shared());
    FillGridSheet(printable, grid, pageTitle);
    sheet::ShowPrintPreview(printable, prompter, window);
}

}  // namespace corvane::gridkit
