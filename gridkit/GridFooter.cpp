/*
 * Computes and paints the footer row under the results grid. FooterTextOf turns a column's footer
 * setting into text: a fixed text, the record count, the value in the current record, or the sum
 * or average of a named field over all records, in the column's display format. GridFooter is a
 * child widget of the grid. On each paint it lines its cells up with the grid's horizontal header
 * sections, taking the sideways scroll and the frozen columns into account, and it asks the grid
 * for each column's text.
 */
#include "gridkit/GridFooter.h"

#include <QHeaderView>
#include <QPainter>

#include "gridkit/RecordsetGridModel.h"
#include "gridkit/ResultsGrid.h"

namespace corvane::gridkit {

QString FooterTextOf(const GridColumn &column, const store::Recordset &rs, int currentRow) {
    switch (column.footer.type) {
        case FooterValueType::Non:
            return {};
        case FooterValueType::StaticText:
            return column.footer.text;
        case FooterValueType::Count:
            return QString::number(rs.recordCount());
        default:
            break;
    }
    // A field name the recordset does not have leaves the cell empty for every type that is
    // computed from a field.
    const int field = rs.fieldIndex(column.footer.field.toStdString());
    if (field < 0) {
        return {};
    }
    if (column.footer.type == FooterValueType::FieldValue) {
        // A currentRow below 0 means there is no current record, and the cell stays empty.
        const int row = currentRow;
        return row >= 0 ? FormatValue(rs.valueAt(row, field), column.displayFormat) : QString();
    }
    double sum = 0;
    for (int r = 0; r < rs.recordCount(); ++r) {
        const store::Value &v = rs.valueAt(r, field);
        // Text values go through ParseNumber, and a text it yields nothing for adds 0. Types other
        // than FieldValue and Avg that reach this point are shown as this plain sum.
        sum += v.isNumber() ? v.toDouble() : store::ParseNumber(v.toText()).value_or(0.0);
    }
    if (column.footer.type == FooterValueType::Avg) {
        // This guard prevents a division by zero. An average over 4 records summing to 10 shows
        // 2.5.
        if (rs.recordCount() == 0) {
            return {};
        }
        sum /= rs.recordCount();
    }
    return FormatValue(store::Value(sum), column.displayFormat);
}

GridFooter::GridFooter(ResultsGrid *grid) : QWidget(grid), m_grid(grid) {
    setObjectName(QStringLiteral("GridFooter"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));  // the window colour
    setPalette(pal);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);
}

void GridFooter::paintEvent(QPaintEvent * /*event*/) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    // A line in the Mid colour along the top edge separates the footer from the data, so the cells
    // start at y = 1, just below it.
    painter.drawLine(0, 0, width(), 0);
    painter.setPen(palette().color(QPalette::WindowText));
    const QHeaderView *header = m_grid->horizontalHeader();
    // The difference between the two geometries shifts the cells so they start where the header's
    // sections start.
    const int left = header->geometry().left() - geometry().left();
    int frozenWidth = 0;
    // The width of the frozen columns that are visible. For example, frozen columns of 80 and 60
    // pixels with the second one hidden give 80.
    for (int pos = 0; pos < m_grid->frozenColumns() && pos < m_grid->columnCount(); ++pos) {
        frozenWidth += m_grid->isColumnVisible(pos) ? m_grid->columnWidth(pos) : 0;
    }
    // Scrolled cells first, clipped where the frozen cells lie; then the frozen cells.
    for (const bool frozenPass : {false, true}) {
        // In the first pass, clipping to the right of the frozen area keeps scrolled cells from
        // being drawn under it. The second pass then draws the frozen cells over the whole widget.
        painter.setClipRect(frozenPass ? rect() : QRect(left + frozenWidth, 0, width(), height()));
        for (int pos = 0; pos < m_grid->columnCount(); ++pos) {
            const bool frozen = pos < m_grid->frozenColumns();
            if (frozen != frozenPass || !m_grid->isColumnVisible(pos) ||
                m_grid->columnWidth(pos) <= 0) {
                continue;
            }
            // The loop counts visual positions, but the header's position lookup needs the logical
            // index.
            const int logical = header->logicalIndex(pos);
            int x = header->sectionViewportPosition(logical);
            if (frozen) {
                // sectionViewportPosition subtracts the scroll offset, and adding it back keeps a
                // frozen cell in place. For example, a section at 0 scrolled by 120 reports -120,
                // and adding 120 gives 0.
                x += header->offset();  // frozen cells do not scroll sideways
            }
            const QRect cell(left + x, 1, m_grid->columnWidth(pos), height() - 1);
            const auto align = m_grid->columnAt(pos).alignment & Qt::AlignHorizontal_Mask;
            // Only the horizontal part of the column's alignment is kept; the text is centred
            // vertically and inset 2 pixels on each side.
            painter.drawText(cell.adjusted(2, 0, -2, 0), static_cast<int>(align | Qt::AlignVCenter),
                             m_grid->footerText(pos));
        }
    }
}

}  // namespace corvane::gridkit
