/*
 * Turns a sheet's pixel sizes into printer dots and splits the client columns and rows into runs
 * per page. The constructor computes the printable area from the margins and sums the header
 * bands. It then paginates the widths and heights against the space left beside and below the
 * headers. Each page pairs one column run with one row run.
 */
#include "sheet/PrintGeometry.h"

#include <algorithm>
#include <cmath>

#include "sheet/PrintSheet.h"

namespace corvane::sheet {

std::vector<PageSpan> paginate(const std::vector<int> &sizes, int available) {
    std::vector<PageSpan> spans{{0, 0}};
    int sum = 0;
    for (int i = 0; i < static_cast<int>(sizes.size()); ++i) {
        PageSpan &current = spans.back();
        // A size opens a new run only if the current run is non-empty, so a size larger than the
        // space still gets a run of its own. For example, sizes 30, 40 and 50 in 70 give [0,2) and
        // [2,3).
        if (current.end > current.first && sum + sizes[i] > available) {
            spans.push_back({i, i + 1});
            sum = sizes[i];
        } else {
            current.end = i + 1;
            sum += sizes[i];
        }
    }
    return spans;
}

PrintGeometry::PrintGeometry(const PrintSheet &sheet, const PrinterMetrics &metrics)
    : m_sheet(sheet), m_metrics(metrics), m_scale(sheet.printScale() / 100.0) {
    const double rx = metrics.ratioX();
    const double ry = metrics.ratioY();
    // The margin is multiplied by the ratio twice: margin 10 at ratio 6.25 gives 390.6, rounded to
    // 391 dots.
    const int left = static_cast<int>(std::lround(sheet.printMarginLeft() * rx * rx));
    const int top = static_cast<int>(std::lround(sheet.printMarginTop() * ry * ry));
    const int right = static_cast<int>(std::lround(sheet.printMarginRight() * rx * rx));
    const int bottom = static_cast<int>(std::lround(sheet.printMarginBottom() * ry * ry));
    m_area = QRect(left, top, std::max(0, metrics.pageDots.width() - left - right),
                   std::max(0, metrics.pageDots.height() - top - bottom));

    for (int col = -sheet.titleCols(); col < 0; ++col) {
        m_headerWidth += colDots(col);
    }
    for (int row = -sheet.titleRows(); row < 0; ++row) {
        m_headerHeight += rowDots(row);
    }
    std::vector<int> widths;
    for (int col = 0; col < sheet.colCount(); ++col) {
        widths.push_back(colDots(col));
    }
    std::vector<int> heights;
    for (int row = 0; row < sheet.rowCount(); ++row) {
        heights.push_back(rowDots(row));
    }
    m_pageCols = paginate(widths, m_area.width() - m_headerWidth);
    m_pageRows = paginate(heights, m_area.height() - m_headerHeight);
}

int PrintGeometry::colDots(int col) const {
    return static_cast<int>(std::lround(m_sheet.colWidth(col) * m_metrics.ratioX() * m_scale));
}

int PrintGeometry::rowDots(int row) const {
    return static_cast<int>(std::lround(m_sheet.rowHeight(row) * m_metrics.ratioY() * m_scale));
}

int PrintGeometry::indentDots(int pixels) const {
    return static_cast<int>(std::lround(pixels * m_metrics.ratioX() * m_scale));
}

int PrintGeometry::fontPixels(int points) const {
    // For example, 10 points at scale 1 and 600 dpi gives 10*600/72 = 83.3, so 83; the result is
    // never below 1.
    return std::max(1, static_cast<int>(std::lround(points * m_scale * m_metrics.dpiY / 72.0)));
}

int PrintGeometry::pageCount() const {
    return static_cast<int>(m_pageCols.size() * m_pageRows.size());
}

PageCells PrintGeometry::page(int number) const {
    const int index = std::clamp(number, 1, pageCount()) - 1;
    const int rowPages = static_cast<int>(m_pageRows.size());
    // paginate never returns an empty list, so pageCount is at least 1 and the clamp is valid. The
    // column run is index / rowPages and the row run is index % rowPages: with three row runs,
    // page 4 is column run 1, row run 0.
    return {m_pageCols[index / rowPages], m_pageRows[index % rowPages]};
}

}  // namespace corvane::sheet
