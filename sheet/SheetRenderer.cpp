#include "sheet/SheetRenderer.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <QSet>

#include "sheet/PrintGeometry.h"
#include "sheet/PrintSheet.h"

namespace corvane::sheet {

namespace {

// A block of cells drawn together: one of the corner, the two header bands and the client.
struct PageArea {
    PageSpan cols;
    PageSpan rows;
    QRect rect;
};

// Positions of the page's columns and rows in printer dots. Client positions count from the
// page's first client column and row, so cells of a merge that starts on an earlier page get
// positions before the client area.
class PagePlacement final {
public:
    PagePlacement(const PrintSheet &sheet, const PrintGeometry &geometry, const PageCells &cells)
        : m_sheet(sheet), m_geometry(geometry), m_cells(cells) {}

    int x(int col) const {
        if (col < 0) {
            return headerOffset(-m_sheet.titleCols(), col, &PrintGeometry::colDots) + origin().x();
        }
        return clientOrigin().x() + clientOffset(m_cells.cols.first, col, &PrintGeometry::colDots);
    }

    int y(int row) const {
        if (row < 0) {
            return headerOffset(-m_sheet.titleRows(), row, &PrintGeometry::rowDots) + origin().y();
        }
        return clientOrigin().y() + clientOffset(m_cells.rows.first, row, &PrintGeometry::rowDots);
    }

    QRect cellRect(const QRect &cells) const {
        // A range inside a header band ends where the band ends, on every page; measured from
        // the page's first client row it would end above the page on all pages but the first.
        const int right = cells.left() + cells.width();
        const int bottom = cells.top() + cells.height();
        const int rightX = cells.left() < 0 && right == 0 ? clientOrigin().x() : x(right);
        const int bottomY = cells.top() < 0 && bottom == 0 ? clientOrigin().y() : y(bottom);
        return QRect(QPoint(x(cells.left()), y(cells.top())), QPoint(rightX - 1, bottomY - 1));
    }

    std::vector<PageArea> areas() const {
        const PageSpan headerCols{-m_sheet.titleCols(), 0};
        const PageSpan headerRows{-m_sheet.titleRows(), 0};
        auto area = [this](PageSpan cols, PageSpan rows) {
            return PageArea{cols, rows,
                            cellRect(QRect(cols.first, rows.first, cols.end - cols.first,
                                           rows.end - rows.first))};
        };
        return {area(headerCols, headerRows), area(m_cells.cols, headerRows),
                area(headerCols, m_cells.rows), area(m_cells.cols, m_cells.rows)};
    }

private:
    using Size = int (PrintGeometry::*)(int) const;

    QPoint origin() const { return m_geometry.area().topLeft(); }
    QPoint clientOrigin() const {
        return origin() + QPoint(m_geometry.headerWidth(), m_geometry.headerHeight());
    }
    int headerOffset(int first, int index, Size size) const {
        int offset = 0;
        for (int i = first; i < index; ++i) {
            offset += (m_geometry.*size)(i);
        }
        return offset;
    }
    int clientOffset(int first, int index, Size size) const {
        int offset = 0;
        for (int i = first; i < index; ++i) {
            offset += (m_geometry.*size)(i);
        }
        for (int i = index; i < first; ++i) {
            offset -= (m_geometry.*size)(i);
        }
        return offset;
    }

    const PrintSheet &m_sheet;
    const PrintGeometry &m_geometry;
    PageCells m_cells;
};

QFont printerFont(const SheetFont &font, const PrintGeometry &geometry) {
    QFont result(font.name);
    result.setPixelSize(geometry.fontPixels(font.size));
    result.setBold(font.style.testFlag(FontStyle::Bold));
    result.setItalic(font.style.testFlag(FontStyle::Italic));
    result.setUnderline(font.style.testFlag(FontStyle::Underline));
    result.setStrikeOut(font.style.testFlag(FontStyle::StrikeOut));
    return result;
}

int alignFlags(const CellFormat &format) {
    int flags = Qt::TextExpandTabs | Qt::AlignTop;
    switch (format.horzAlign) {
        case HorzAlign::haLeft:
            flags |= Qt::AlignLeft;
            break;
        case HorzAlign::haRight:
            flags |= Qt::AlignRight;
            break;
        case HorzAlign::haCenter:
            flags |= Qt::AlignHCenter;
            break;
    }
    if (format.wrapMode == WrapMode::wmWrapWords) {
        flags |= Qt::TextWordWrap;
    }
    return flags;
}

QString shownText(const QString &text, const CellFormat &format, const QFontMetrics &metrics,
                  int width) {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (format.wrapMode != WrapMode::wmEllipsis) {
        return shown;
    }
    QStringList lines = shown.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        line = metrics.elidedText(line, Qt::ElideRight, width, Qt::TextExpandTabs);
    }
    return lines.join(QLatin1Char('\n'));
}

void drawText(QPainter &painter, const SheetCell &cell, const CellFormat &format, const QRect &rect,
              const PrintGeometry &geometry) {
    const int indent = geometry.indentDots(format.indent);
    const QRect textRect = rect.adjusted(indent, 0, -1 - indent, -1);
    painter.setFont(printerFont(format.font, geometry));
    painter.setPen(format.font.color);
    const int flags = alignFlags(format);
    const QString text = shownText(cell.text(), format, painter.fontMetrics(), textRect.width());
    int top = textRect.top();
    if (format.vertAlign != VertAlign::vaTop) {
        const int height = painter.boundingRect(textRect, flags, text).height();
        const int bottom = textRect.top() + textRect.height();
        top = format.vertAlign == VertAlign::vaBottom ? bottom - height
                                                      : (textRect.top() + bottom - height) / 2;
    }
    painter.drawText(QRect(textRect.left(), top, textRect.width(), rect.bottom() - top + 1), flags,
                     text);
}

void drawCells(QPainter &painter, const PrintSheet &sheet, const PrintGeometry &geometry,
               const PagePlacement &placement, const PageArea &area) {
    const QColor base = sheet.baseStyleAt(area.cols.first, area.rows.first).format.color;
    QSet<QPair<int, int>> drawn;
    std::vector<std::pair<const SheetCell *, QRect>> cells;
    for (int row = area.rows.first; row < area.rows.end; ++row) {
        for (int col = area.cols.first; col < area.cols.end; ++col) {
            const SheetCell *cell = sheet.findCell(col, row);
            if (cell && !drawn.contains({cell->col(), cell->row()})) {
                drawn.insert({cell->col(), cell->row()});
                cells.emplace_back(cell, placement.cellRect(sheet.cellArea(col, row)));
            }
        }
    }
    painter.save();
    painter.setClipRect(area.rect);
    for (const auto &[cell, rect] : cells) {
        if (const QColor color = cell->format().color; color != base) {
            painter.fillRect(rect, color);
        }
    }
    for (const auto &[cell, rect] : cells) {
        if (!cell->text().isEmpty()) {
            painter.save();
            painter.setClipRect(rect & area.rect);
            drawText(painter, *cell, cell->format(), rect, geometry);
            painter.restore();
        }
    }
    painter.restore();
}

void drawSegment(QPainter &painter, const CellBorder &border, QLineF line) {
    if (!border.isLine()) {
        return;
    }
    painter.setPen(QPen(border.color, border.width, Qt::SolidLine, Qt::SquareCap));
    painter.drawLine(line);
}

// Lines lie on the last dot of the cell before the boundary, which text never covers.
void drawLines(QPainter &painter, const PrintSheet &sheet, const PagePlacement &placement,
               const PageArea &area) {
    painter.save();
    for (int x = area.cols.first; x <= area.cols.end; ++x) {
        const double at = placement.x(x) - 0.5;
        for (int row = area.rows.first; row < area.rows.end; ++row) {
            drawSegment(painter, sheet.verticalLine(x, row),
                        QLineF(at, placement.y(row) - 0.5, at, placement.y(row + 1) - 0.5));
        }
    }
    for (int y = area.rows.first; y <= area.rows.end; ++y) {
        const double at = placement.y(y) - 0.5;
        for (int col = area.cols.first; col < area.cols.end; ++col) {
            drawSegment(painter, sheet.horizontalLine(y, col),
                        QLineF(placement.x(col) - 0.5, at, placement.x(col + 1) - 0.5, at));
        }
    }
    painter.restore();
}

}  // namespace

void drawPage(QPainter &painter, const PrintSheet &sheet, const PrintGeometry &geometry,
              int number) {
    const PagePlacement placement(sheet, geometry, geometry.page(number));
    const std::vector<PageArea> areas = placement.areas();
    for (const PageArea &area : areas) {
        drawCells(painter, sheet, geometry, placement, area);
    }
    drawLines(painter, sheet, placement, areas.back());
}

bool printPages(const PrintSheet &sheet, QPrinter &printer, int from, int to) {
    const PrintGeometry geometry(sheet, PrinterMetrics::of(printer));
    printer.setDocName(sheet.title());
    QPainter painter;
    if (!painter.begin(&printer)) {
        return false;
    }
    for (int number = from; number <= to; ++number) {
        if (number > from) {
            printer.newPage();
        }
        drawPage(painter, sheet, geometry, number);
    }
    return painter.end();
}

}  // namespace corvane::sheet
