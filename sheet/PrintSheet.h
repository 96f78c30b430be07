#pragma once

#include <QRect>
#include <QString>
#include <algorithm>
#include <vector>

#include "sheet/SheetCell.h"
#include "sheet/SheetTypes.h"
#include "sheet/SparseList.h"

namespace corvane::sheet {

class ApplicationPrinter;

// A small spreadsheet-like document laid out for printing: a client grid of ColCount x RowCount
// cells addressed (column, row) from (0, 0), header bands addressed with negative indexes, sizes
// in screen pixels, sparse cells with merged ranges, border lines shared by neighbouring cells,
// and print settings. Paper size and orientation belong to the application's printer, so a
// change made through one sheet applies to every sheet.
class PrintSheet final {
public:
    explicit PrintSheet(ApplicationPrinter &printer);
    PrintSheet(const PrintSheet &) = delete;
    PrintSheet &operator=(const PrintSheet &) = delete;

    ApplicationPrinter &printer() const { return *m_printer; }

    // Grid. Reducing a count discards every cell, merge, size and line at and beyond it.
    int colCount() const { return m_colCount; }
    int rowCount() const { return m_rowCount; }
    void setColCount(int count);
    void setRowCount(int count);
    int titleCols() const { return m_titleCols; }
    int titleRows() const { return m_titleRows; }
    void setTitleCols(int count) { m_titleCols = std::max(0, count); }
    void setTitleRows(int count) { m_titleRows = std::max(0, count); }

    // Sizes in screen pixels; header columns and rows are -1 and below. 0 is stored as 1.
    int colDefWidth() const { return m_colDefWidth; }
    int rowDefHeight() const { return m_rowDefHeight; }
    void setColDefWidth(int pixels) { m_colDefWidth = std::max(1, pixels); }
    void setRowDefHeight(int pixels) { m_rowDefHeight = std::max(1, pixels); }
    int colWidth(int col) const;
    int rowHeight(int row) const;
    void setColWidth(int col, int pixels);
    void setRowHeight(int row, int pixels);

    // The cell at a position, created if absent; inside a merged range, the range's anchor.
    // The position must lie inside the sheet, header bands included.
    SheetCell &cellAt(int col, int row);
    // The cell shown at a position (the anchor inside a merge), or null when none is stored.
    const SheetCell *findCell(int col, int row) const;
    bool contains(int col, int row) const;

    // The rectangle of cells shown as one at a position: its merged range, or the cell alone.
    QRect cellArea(int col, int row) const;
    const std::vector<QRect> &merges() const { return m_merges; }
    // Merges the cell at (col, row) over width x height cells by the merge rules; a span of 1 x 1
    // or one reaching beyond the client grid removes its merge.
    void setSpan(int col, int row, int width, int height);

    // Border lines: vertical at column boundary x (0..ColCount) per row, horizontal at row
    // boundary y (0..RowCount) per column.
    CellBorder verticalLine(int x, int row) const;
    CellBorder horizontalLine(int y, int col) const;
    void setBorder(int col, int row, BorderSide side, const CellBorder &border);

    // Defaults of the cells of the client area and of the header bands.
    BaseStyle &baseClientStyle() { return m_baseClient; }
    BaseStyle &baseTitleStyle() { return m_baseTitle; }
    const BaseStyle &baseStyleAt(int col, int row) const;
    bool isClient(int col, int row) const { return col >= 0 && row >= 0; }

    // Print settings.
    const QString &title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    int printMarginLeft() const { return m_marginLeft; }
    int printMarginTop() const { return m_marginTop; }
    int printMarginRight() const { return m_marginRight; }
    int printMarginBottom() const { return m_marginBottom; }
    void setPrintMargins(int left, int top, int right, int bottom);
    int printScale() const { return m_printScale; }
    void setPrintScale(int percent);
    PrintMode printMode() const { return m_printMode; }
    PrintTitles printTitles() const { return m_printTitles; }
    void setPrintTitles(PrintTitles titles) { m_printTitles = titles; }
    bool printGridLines() const { return m_printGridLines; }
    void setPrintGridLines(bool on) { m_printGridLines = on; }
    bool printHidden() const { return m_printHidden; }
    void setPrintHidden(bool on) { m_printHidden = on; }

    // Paper code and orientation of the application's printer.
    int pageSize() const;
    void setPageSize(int paperCode);
    Orientation orientation() const;
    void setOrientation(Orientation orientation);

private:
    using Line = SparseList<CellBorder>;

    const QRect *mergeAt(int col, int row) const;
    QPoint anchorOf(int col, int row) const;
    void mergeArea(const QRect &area);
    void removeCellsInside(const QRect &area);
    void clearLinesInside(const QRect &area);
    void clearUnevenEdges(const QRect &area);
    void setVertical(int x, int row, const CellBorder &border);
    void setHorizontal(int y, int col, const CellBorder &border);

    ApplicationPrinter *m_printer;
    int m_colCount = 5;
    int m_rowCount = 5;
    int m_titleCols = 1;
    int m_titleRows = 1;
    int m_colDefWidth = 64;
    int m_rowDefHeight = 24;
    SparseList<int> m_colWidths;  // only sizes other than the default
    SparseList<int> m_rowHeights;
    SparseList<SparseList<SheetCell>> m_cells;  // by row, then column
    std::vector<QRect> m_merges;
    SparseList<Line> m_verticals;    // by boundary x, then row
    SparseList<Line> m_horizontals;  // by boundary y, then column
    BaseStyle m_baseClient;
    BaseStyle m_baseTitle;

    QString m_title;
    int m_marginLeft = 0;
    int m_marginTop = 0;
    int m_marginRight = 0;
    int m_marginBottom = 0;
    int m_printScale = 100;
    PrintMode m_printMode = PrintMode::pmNormal;
    PrintTitles m_printTitles = PrintTitle::sCols | PrintTitle::sRows;
    bool m_printGridLines = false;
    bool m_printHidden = false;
};

}  // namespace corvane::sheet
