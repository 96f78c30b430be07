/*
 * Resolves and edits one stored cell. format() lays each property the cell set over its area's
 * base style. The font setters first copy the shown font into the cell. Span and border changes go
 * to the owning sheet.
 */
#include "sheet/SheetCell.h"

#include "sheet/PrintSheet.h"

namespace corvane::sheet {

CellFormat SheetCell::format() const {
    CellFormat f = m_sheet->baseStyleAt(m_col, m_row).format;
    f.font = m_font.value_or(f.font);
    f.horzAlign = m_horzAlign.value_or(f.horzAlign);
    f.vertAlign = m_vertAlign.value_or(f.vertAlign);
    f.wrapMode = m_wrapMode.value_or(f.wrapMode);
    f.indent = m_indent.value_or(f.indent);
    f.color = m_color.value_or(f.color);
    f.styles = m_styles.value_or(f.styles);
    return f;
}

// The base font is copied before the first change so the other font properties stay as shown;
// without it, setting only the size would drop the inherited name, style and colour.
SheetFont &SheetCell::ownFont() {
    if (!m_font) {
        m_font = m_sheet->baseStyleAt(m_col, m_row).format.font;
    }
    return *m_font;
}

void SheetCell::setFontName(const QString &name) {
    ownFont().name = name;
}
void SheetCell::setFontSize(int points) {
    ownFont().size = points;
}
void SheetCell::setFontStyle(FontStyles style) {
    ownFont().style = style;
}
void SheetCell::setFontColor(const QColor &color) {
    ownFont().color = color;
}

int SheetCell::width() const {
    return m_sheet->cellArea(m_col, m_row).width();
}
int SheetCell::height() const {
    return m_sheet->cellArea(m_col, m_row).height();
}

// The other dimension is read back first so only the requested one changes; the sheet applies its
// merge rules to the new span.
void SheetCell::setWidth(int columns) {
    m_sheet->setSpan(m_col, m_row, columns, height());
}
void SheetCell::setHeight(int rows) {
    m_sheet->setSpan(m_col, m_row, width(), rows);
}

void SheetCell::setBorder(BorderSide side, const CellBorder &border) {
    m_sheet->setBorder(m_col, m_row, side, border);
}

void SheetCell::setBorders(const CellBorder &border) {
    for (BorderSide side :
         {BorderSide::sLeft, BorderSide::sTop, BorderSide::sRight, BorderSide::sBottom}) {
        setBorder(side, border);
    }
}

}  // namespace corvane::sheet
