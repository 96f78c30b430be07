/*
 * Keeps the grid in nested sparse lists: cells by row then column, and border segments by boundary
 * then cross index. Merged rectangles are kept in a plain list, and sizes are stored only when
 * they differ from the default. Each new merge first drops every merge it intersects, and cells
 * inside a merge live only at its top-left anchor. Shrinking the grid prunes everything at or past
 * the new count. Paper and orientation calls forward to the shared printer.
 */
#include "sheet/PrintSheet.h"

#include <algorithm>
#include <stdexcept>

#include "sheet/ApplicationPrinter.h"

namespace corvane::sheet {

namespace {

// Drops an inner list once it holds nothing, so emptied rows and lines do not linger as entries.
template <class List>
void eraseEmpty(SparseList<List> &lists, int index) {
    if (const List *list = lists.find(index); list && list->isEmpty()) {
        lists.erase(index);
    }
}

}  // namespace

PrintSheet::PrintSheet(ApplicationPrinter &printer) : m_printer(&printer) {
    // Header bands default to a button-face fill, clipped text and window-text lines.
    m_baseTitle.format.color = clBtnFace;
    m_baseTitle.format.wrapMode = WrapMode::wmClip;
    m_baseTitle.linesColor = clWindowText;
}

void PrintSheet::setColCount(int count) {
    count = std::max(0, count);
    // Growing keeps everything. Shrinking to 3, for instance, drops cells in columns 3 and up and
    // any merge whose right edge passes 3 (x 1 with width 3 reaches 4). It also drops vertical
    // boundaries from 4 up, keeping 3 as the new right edge.
    if (count < m_colCount) {
        m_cells.forEach([count](int, SparseList<SheetCell> &row) { row.eraseFrom(count); });
        std::erase_if(m_merges, [count](const QRect &r) { return r.left() + r.width() > count; });
        m_verticals.eraseFrom(count + 1);  // the boundary at `count` is the new right edge
        m_horizontals.forEach([count](int, Line &line) { line.eraseFrom(count); });
        m_colWidths.eraseFrom(count);
    }
    m_colCount = count;
}

void PrintSheet::setRowCount(int count) {
    count = std::max(0, count);
    if (count < m_rowCount) {
        m_cells.eraseFrom(count);
        std::erase_if(m_merges, [count](const QRect &r) { return r.top() + r.height() > count; });
        m_horizontals.eraseFrom(count + 1);
        m_verticals.forEach([count](int, Line &line) { line.eraseFrom(count); });
        m_rowHeights.eraseFrom(count);
    }
    m_rowCount = count;
}

int PrintSheet::colWidth(int col) const {
    const int *width = m_colWidths.find(col);
    return width ? *width : m_colDefWidth;
}

int PrintSheet::rowHeight(int row) const {
    const int *height = m_rowHeights.find(row);
    return height ? *height : m_rowDefHeight;
}

void PrintSheet::setColWidth(int col, int pixels) {
    // A size equal to the default is erased rather than stored; for example, 64 with default 64.
    // Such a column then follows any later default.
    pixels = std::max(1, pixels);
    if (pixels == m_colDefWidth) {
        m_colWidths.erase(col);
    } else {
        m_colWidths.set(col, pixels);
    }
}

void PrintSheet::setRowHeight(int row, int pixels) {
    pixels = std::max(1, pixels);
    if (pixels == m_rowDefHeight) {
        m_rowHeights.erase(row);
    } else {
        m_rowHeights.set(row, pixels);
    }
}

bool PrintSheet::contains(int col, int row) const {
    // Header bands run from -titleCols and -titleRows up to -1.
    return col >= -m_titleCols && col < m_colCount && row >= -m_titleRows && row < m_rowCount;
}

const QRect *PrintSheet::mergeAt(int col, int row) const {
    // Returns the first merge that contains the cell; since merges are kept disjoint, there is at
    // most one.
    auto it = std::find_if(m_merges.begin(), m_merges.end(),
                           [col, row](const QRect &r) { return r.contains(col, row); });
    return it == m_merges.end() ? nullptr : &*it;
}

QPoint PrintSheet::anchorOf(int col, int row) const {
    const QRect *merge = mergeAt(col, row);
    return merge ? merge->topLeft() : QPoint(col, row);
}

QRect PrintSheet::cellArea(int col, int row) const {
    const QRect *merge = mergeAt(col, row);
    return merge ? *merge : QRect(col, row, 1, 1);
}

SheetCell &PrintSheet::cellAt(int col, int row) {
    // The cell is stored at the anchor, so writing at any covered position edits the merged cell.
    if (!contains(col, row)) {
        throw std::out_of_range("cell outside the sheet");
    }
    const QPoint anchor = anchorOf(col, row);
    return m_cells.ensure(anchor.y()).ensure(anchor.x(), *this, anchor.x(), anchor.y());
}

const SheetCell *PrintSheet::findCell(int col, int row) const {
    // Unlike cellAt, accepts any position without a bounds check; it returns null when the
    // anchor's row or column has no entry.
    const QPoint anchor = anchorOf(col, row);
    const SparseList<SheetCell> *cells = m_cells.find(anchor.y());
    return cells ? cells->find(anchor.x()) : nullptr;
}

void PrintSheet::setSpan(int col, int row, int width, int height) {
    // Works on the anchor: with a 2x2 merge at (1,1), setSpan(2,2,1,1) removes that merge. The old
    // merge goes first, so a span starting in a header band or reaching past the grid leaves the
    // cells unmerged. For example, (3,0) with width 3 in five columns stays unmerged, since 3+3 >
    // 5.
    const QPoint anchor = anchorOf(col, row);
    const QRect area(anchor.x(), anchor.y(), std::max(1, width), std::max(1, height));
    std::erase_if(m_merges, [anchor](const QRect &r) { return r.topLeft() == anchor; });
    const bool single = area.width() == 1 && area.height() == 1;
    const bool inside = isClient(area.left(), area.top()) &&
                        area.left() + area.width() <= m_colCount &&
                        area.top() + area.height() <= m_rowCount;
    if (!single && inside) {
        mergeArea(area);
    }
}

// A new or resized merge swallows whatever it covers: other merges, the covered cells with their
// texts and formats, the lines inside it and any outer edge that is not one uniform line.
void PrintSheet::mergeArea(const QRect &area) {
    // The new area is appended last, because erasing the intersecting merges after adding it would
    // remove it too.
    std::erase_if(m_merges, [&area](const QRect &r) { return r.intersects(area); });
    removeCellsInside(area);
    clearLinesInside(area);
    clearUnevenEdges(area);
    m_merges.push_back(area);
}

void PrintSheet::removeCellsInside(const QRect &area) {
    // QRect's bottom and right are inclusive, so the loops cover every cell; only the top-left
    // anchor is kept.
    for (int row = area.top(); row <= area.bottom(); ++row) {
        SparseList<SheetCell> *cells = m_cells.find(row);
        if (!cells) {
            continue;
        }
        for (int col = area.left(); col <= area.right(); ++col) {
            if (col != area.left() || row != area.top()) {
                cells->erase(col);
            }
        }
        eraseEmpty(m_cells, row);
    }
}

void PrintSheet::clearLinesInside(const QRect &area) {
    // Clears only the interior boundaries: for left 1 and width 3 these are x 2 and 3. The outer
    // edges 1 and 4 are left to clearUnevenEdges.
    for (int x = area.left() + 1; x <= area.right(); ++x) {
        for (int row = area.top(); row <= area.bottom(); ++row) {
            setVertical(x, row, CellBorder::none());
        }
    }
    for (int y = area.top() + 1; y <= area.bottom(); ++y) {
        for (int col = area.left(); col <= area.right(); ++col) {
            setHorizontal(y, col, CellBorder::none());
        }
    }
}

void PrintSheet::clearUnevenEdges(const QRect &area) {
    // Here right and bottom are the boundaries after the last cell, not QRect's inclusive edges.
    const int right = area.left() + area.width();
    const int bottom = area.top() + area.height();
    for (int x : {area.left(), right}) {
        bool even = true;
        for (int row = area.top() + 1; row < bottom; ++row) {
            // Each row's segment is compared with the top one. If any differs, the whole edge is
            // cleared; for example, a solid line on two rows with none on the third.
            even = even && verticalLine(x, row) == verticalLine(x, area.top());
        }
        for (int row = area.top(); row < bottom && !even; ++row) {
            setVertical(x, row, CellBorder::none());
        }
    }
    for (int y : {area.top(), bottom}) {
        bool even = true;
        for (int col = area.left() + 1; col < right; ++col) {
            even = even && horizontalLine(y, col) == horizontalLine(y, area.left());
        }
        for (int col = area.left(); col < right && !even; ++col) {
            setHorizontal(y, col, CellBorder::none());
        }
    }
}

CellBorder PrintSheet::verticalLine(int x, int row) const {
    const Line *line = m_verticals.find(x);
    const CellBorder *border = line ? line->find(row) : nullptr;
    return border ? *border : CellBorder::none();
}

CellBorder PrintSheet::horizontalLine(int y, int col) const {
    const Line *line = m_horizontals.find(y);
    const CellBorder *border = line ? line->find(col) : nullptr;
    return border ? *border : CellBorder::none();
}

void PrintSheet::setVertical(int x, int row, const CellBorder &border) {
    // A border that is not a line is erased rather than stored, so only real lines are kept.
    if (border.isLine()) {
        m_verticals.ensure(x).set(row, border);
    } else if (Line *line = m_verticals.find(x)) {
        line->erase(row);
        eraseEmpty(m_verticals, x);
    }
}

void PrintSheet::setHorizontal(int y, int col, const CellBorder &border) {
    if (border.isLine()) {
        m_horizontals.ensure(y).set(col, border);
    } else if (Line *line = m_horizontals.find(y)) {
        line->erase(col);
        eraseEmpty(m_horizontals, y);
    }
}

void PrintSheet::setBorder(int col, int row, BorderSide side, const CellBorder &border) {
    if (!isClient(col, row) || !contains(col, row)) {
        return;  // header bands carry no lines
    }
    CellBorder line = border;
    // Widths outside 0 to 3 are clamped. A merged cell gets the line along its whole merged edge:
    // the right side of a 2x3 merge at (1,1) sets boundary 3 on rows 1 to 3.
    line.width = std::clamp(line.width, 0, 3);
    const QRect area = cellArea(col, row);
    const int right = area.left() + area.width();
    const int bottom = area.top() + area.height();
    switch (side) {
        case BorderSide::sLeft:
        case BorderSide::sRight:
            for (int r = area.top(); r < bottom; ++r) {
                setVertical(side == BorderSide::sLeft ? area.left() : right, r, line);
            }
            break;
        case BorderSide::sTop:
        case BorderSide::sBottom:
            for (int c = area.left(); c < right; ++c) {
                setHorizontal(side == BorderSide::sTop ? area.top() : bottom, c, line);
            }
            break;
        case BorderSide::sBias1:
        case BorderSide::sBias2:
            break;  // diagonals are never printed by this program
    }
}

const BaseStyle &PrintSheet::baseStyleAt(int col, int row) const {
    return isClient(col, row) ? m_baseClient : m_baseTitle;
}

void PrintSheet::setPrintMargins(int left, int top, int right, int bottom) {
    m_marginLeft = std::max(0, left);
    m_marginTop = std::max(0, top);
    m_marginRight = std::max(0, right);
    m_marginBottom = std::max(0, bottom);
}

void PrintSheet::setPrintScale(int percent) {
    m_printScale = std::max(25, percent);
    // The raw argument decides the mode: 10 stores 25 and sets custom mode. Passing 100 later
    // leaves the mode as it was.
    if (percent != 100) {
        m_printMode = PrintMode::pmCustom;
    }
}

int PrintSheet::pageSize() const {
    return m_printer->pageSize();
}
void PrintSheet::setPageSize(int paperCode) {
    m_printer->setPageSize(paperCode);
}
Orientation PrintSheet::orientation() const {
    return m_printer->orientation();
}
void PrintSheet::setOrientation(Orientation orientation) {
    m_printer->setOrientation(orientation);
}

}  // namespace corvane::sheet
