#pragma once

#include <QColor>
#include <QString>
#include <optional>

#include "sheet/SheetTypes.h"

namespace corvane::sheet {

class PrintSheet;

// One stored cell of a PrintSheet. It exists only where something was set; every property it
// does not set itself comes from the base style of its area. Reached through PrintSheet::cellAt,
// which inside a merged range always yields the range's top-left cell.
class SheetCell final {
public:
    SheetCell(PrintSheet &sheet, int col, int row) : m_sheet(&sheet), m_col(col), m_row(row) {}

    int col() const { return m_col; }
    int row() const { return m_row; }

    const QString &text() const { return m_text; }
    // Replaces the text; an empty text clears it. CR LF starts a new line.
    void setText(const QString &text) { m_text = text; }

    // Properties as shown: the cell's own value or its area's default.
    CellFormat format() const;
    SheetFont font() const { return format().font; }
    HorzAlign horzAlign() const { return format().horzAlign; }
    CellStyles styles() const { return format().styles; }

    // The font is set property by property, starting from the font the cell shows.
    void setFontName(const QString &name);
    void setFontSize(int points);
    void setFontStyle(FontStyles style);
    void setFontColor(const QColor &color);
    void setHorzAlign(HorzAlign align) { m_horzAlign = align; }
    void setVertAlign(VertAlign align) { m_vertAlign = align; }
    void setWrapMode(WrapMode mode) { m_wrapMode = mode; }
    void setIndent(int pixels) { m_indent = pixels; }
    void setColor(const QColor &color) { m_color = color; }
    void setStyles(CellStyles styles) { m_styles = styles; }

    // Span in columns and rows; setting one merges or unmerges by the sheet's merge rules.
    int width() const;
    int height() const;
    void setWidth(int columns);
    void setHeight(int rows);

    // Sets one side of the cell's whole area (the merged rectangle when merged).
    void setBorder(BorderSide side, const CellBorder &border);
    // All four sides.
    void setBorders(const CellBorder &border);

private:
    SheetFont &ownFont();

    PrintSheet *m_sheet;
    int m_col;
    int m_row;
    QString m_text;
    std::optional<SheetFont> m_font;
    std::optional<HorzAlign> m_horzAlign;
    std::optional<VertAlign> m_vertAlign;
    std::optional<WrapMode> m_wrapMode;
    std::optional<int> m_indent;
    std::optional<QColor> m_color;
    std::optional<CellStyles> m_styles;
};

}  // namespace corvane::sheet
