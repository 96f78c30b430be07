#pragma once

#include <QRect>
#include <vector>

#include "sheet/PrinterMetrics.h"

namespace corvane::sheet {

class PrintSheet;

// A run of client columns or rows printed on one page: [first, end).
struct PageSpan {
    int first = 0;
    int end = 0;

    bool operator==(const PageSpan &) const = default;
};

// The client columns and rows of one page.
struct PageCells {
    PageSpan cols;
    PageSpan rows;
};

// Splits sizes into runs that fit the available space: a new run begins at the first size that
// would take the running sum beyond the space, and every run holds at least one size. No sizes
// still give one empty run, so that a sheet always has a page.
std::vector<PageSpan> paginate(const std::vector<int> &sizes, int available);

// Where a sheet prints on the current printer, in printer dots. Sizes scale by the printer's
// dots per screen pixel and the print scale; a margin unit moves its edge by one ratio in screen
// pixels, so margins depend on the printer's resolution. Pages run down first.
class PrintGeometry final {
public:
    PrintGeometry(const PrintSheet &sheet, const PrinterMetrics &metrics);

    const PrinterMetrics &metrics() const { return m_metrics; }
    // The printable area, relative to the top left of the printer's printable page.
    const QRect &area() const { return m_area; }
    // The printed size of a column or row (header bands included).
    int colDots(int col) const;
    int rowDots(int row) const;
    int headerWidth() const { return m_headerWidth; }
    int headerHeight() const { return m_headerHeight; }
    // Screen pixels (indents) and points (fonts) as printed.
    int indentDots(int pixels) const;
    int fontPixels(int points) const;

    const std::vector<PageSpan> &pageCols() const { return m_pageCols; }
    const std::vector<PageSpan> &pageRows() const { return m_pageRows; }
    int pageCount() const;
    // The cells of page `number` (from 1), clamped to the last page.
    PageCells page(int number) const;

private:
    const PrintSheet &m_sheet;
    PrinterMetrics m_metrics;
    double m_scale;
    QRect m_area;
    int m_headerWidth = 0;
    int m_headerHeight = 0;
    std::vector<PageSpan> m_pageCols;
    std::vector<PageSpan> m_pageRows;
};

}  // namespace corvane::sheet
