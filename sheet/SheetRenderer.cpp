#include "sheet/SheetRenderer.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPrinter>
#include <QSet>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>
#include <optional>

#include "sheet/PdfText.h"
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

bool isNumberChar(QChar c) {
    return c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char(',') || c == QLatin1Char('%') ||
           c == QLatin1Char('-') || c == QLatin1Char('+');
}

// The widest piece of a line that must not be broken: the whole line without word wrap, else the
// widest run between two places where a line may break. A number is one run even where the line
// breaker would allow a break inside it ("5." over "82"): it is printed smaller instead.
int widestUnbreakable(const QFontMetrics &metrics, const QString &line, bool wrap) {
    if (!wrap) {
        return metrics.horizontalAdvance(line);
    }
    int widest = 0;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, line);
    int from = 0;
    int to = 0;
    while (to < line.size()) {
        to = breaks.toNextBoundary();
        if (to < 0) {
            to = static_cast<int>(line.size());
        }
        if (to < line.size() && isNumberChar(line[to - 1]) && isNumberChar(line[to])) {
            continue;  // inside a number
        }
        widest = std::max(widest, metrics.horizontalAdvance(line.mid(from, to - from).trimmed()));
        from = to;
    }
    return widest;
}

// A text fits when its lines stay inside the rectangle and no number or word has to be split.
bool textFits(const QPainter &painter, const QString &text, int flags, const QRect &rect) {
    const QFontMetrics metrics = painter.fontMetrics();
    const bool wrap = flags & Qt::TextWordWrap;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (widestUnbreakable(metrics, line, wrap) > rect.width()) {
            return false;
        }
    }
    return metrics.boundingRect(rect, flags, text).height() <= rect.height();
}

// Whether a cell's text is a number ("85.5", "12", "-3", "25%").
bool isNumberText(const QString &text) {
    const QString trimmed = text.trimmed();
    return !trimmed.isEmpty() &&
           std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isDigit(); }) &&
           std::all_of(trimmed.begin(), trimmed.end(), isNumberChar);
}

// A text that does not fit its cell is drawn smaller until it does, so that no score, name or
// title is cut on the sheet; below a quarter of its size (a number: below `numberFloor` pixels,
// the least size that still reads on paper) it is left as it is.
void shrinkToFit(QPainter &painter, const QString &text, int flags, const QRect &rect,
                 int numberFloor = 0) {
    QFont font = painter.font();
    const int full = font.pixelSize();
    const int smallest = std::max({1, full / 4, std::min(full, numberFloor)});
    for (int size = full; size > smallest && !textFits(painter, text, flags, rect);) {
        size = std::max(smallest, std::min(size - 1, size * 9 / 10));
        font.setPixelSize(size);
        painter.setFont(font);
    }
}

// Whether a font's bold is made up by the font engine because its face has no bold of its own
// (the 仿宋 substitute has only one weight).
bool boldIsMadeUp(const QFont &font) {
    if (!font.bold()) {
        return false;
    }
    static QHash<QString, bool> madeUp;
    const QString family = QFontInfo(font).family();
    auto found = madeUp.constFind(family);
    if (found == madeUp.constEnd()) {
        const QStringList styles = QFontDatabase::styles(family);
        found =
            madeUp.insert(family, std::none_of(styles.begin(), styles.end(), [&](const QString &s) {
                              return QFontDatabase::weight(family, s) >= QFont::DemiBold;
                          }));
    }
    return *found;
}

// The printer keeps a made-up bold, but a screen painter that scales the page down drops it. On
// screen the text is drawn again, shifted right in steps of at most half a screen pixel, by the
// em / 24 that the font engine widens a made-up bold glyph, so the preview shows the bold the
// paper gets.
void drawMadeUpBold(QPainter &painter, const QRectF &box, int flags, const QString &text) {
    if (painter.device()->devType() == QInternal::Printer || !boldIsMadeUp(painter.font())) {
        return;
    }
    const double widen = painter.font().pixelSize() / 24.0;
    const double screenScale = std::max(1e-6, std::abs(painter.worldTransform().m11()));
    const int steps = std::max(1, static_cast<int>(std::ceil(widen * screenScale / 0.5)));
    for (int step = 1; step <= steps; ++step) {
        painter.drawText(box.translated(widen * step / steps, 0), flags, text);
    }
}

// The least size of a printed number: 6 points.
int numberFloor(const PrintGeometry &geometry) {
    return geometry.fontPixels(6);
}

// Numbers keep two screen pixels clear of each side of their cell, so that the scores of narrow
// neighbouring columns do not run together.
int numberGap(const PrintGeometry &geometry) {
    return geometry.indentDots(2);
}

// Whether a heading may break before this character: an opening bracket.
bool opensBracket(QChar c) {
    static const QString kOpening = QStringLiteral("(（[［【〔《〈{｛");
    return kOpening.contains(c);
}

// The pieces of a line that a heading keeps whole: a line breaks only after a space (a word's
// end) or before an opening bracket, never inside a word or a run of Chinese characters.
QStringList wordPieces(const QString &line) {
    QStringList pieces;
    QString piece;
    for (const QChar c : line) {
        if (opensBracket(c) && !piece.trimmed().isEmpty()) {
            pieces << piece;
            piece.clear();
        }
        piece += c;
        if (c.isSpace()) {
            pieces << piece;
            piece.clear();
        }
    }
    if (!piece.isEmpty())
        pieces << piece;
    return pieces;
}

QString withoutTrailingSpace(QString text) {
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

QString withoutLeadingSpace(const QString &text) {
    qsizetype first = 0;
    while (first < text.size() && text.at(first).isSpace())
        ++first;
    return text.mid(first);
}

// The text with its lines broken between pieces, each line as full as `width` allows; nothing
// when a piece alone is wider. Only the spaces at a break made here are dropped: a paragraph's
// own leading and trailing spaces (a label's padding) print as they are.
std::optional<QString> wordWrapped(const QString &text, const QFontMetrics &metrics, int width) {
    QStringList lines;
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        QString line;
        for (const QString &piece : wordPieces(paragraph)) {
            const QString longer = line + piece;
            if (!withoutTrailingSpace(line).isEmpty() &&
                metrics.horizontalAdvance(withoutTrailingSpace(longer)) > width) {
                lines << withoutTrailingSpace(line);
                line = withoutLeadingSpace(piece);
            } else {
                line = longer;
            }
            if (metrics.horizontalAdvance(withoutTrailingSpace(line)) > width)
                return std::nullopt;
        }
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

// How a cell's text is printed: the font size, the text with any breaks made here, and the flags.
struct TextLayout {
    int pixels = 0;
    QString text;
    int flags = 0;
};

// A wrapped text breaks between words or before a bracket, printed smaller for that down to half
// its size. A text that would need less (a sentence of Chinese without spaces) is left to break
// where its script allows.
bool layOutByWords(QPainter &painter, TextLayout &layout, const QRect &rect) {
    QFont font = painter.font();
    const int start = font.pixelSize();
    const int least = std::max(1, start / 2);
    const int flags = layout.flags & ~Qt::TextWordWrap;
    for (int size = start; size >= least; size = std::min(size - 1, size * 9 / 10)) {
        font.setPixelSize(size);
        painter.setFont(font);
        const QFontMetrics metrics = painter.fontMetrics();
        const auto lines = wordWrapped(layout.text, metrics, rect.width());
        if (lines && metrics.boundingRect(rect, flags, *lines).height() <= rect.height()) {
            layout = {size, *lines, flags};
            return true;
        }
    }
    font.setPixelSize(start);
    painter.setFont(font);
    return false;
}

// Lays a cell's text out in its rectangle: at most `capPixels` large (0: no cap, else the size
// its column prints in), then smaller until it fits whole. Leaves the painter's font at the size.
TextLayout layOutText(QPainter &painter, const SheetCell &cell, const CellFormat &format,
                      const QRect &textRect, const PrintGeometry &geometry, int capPixels) {
    TextLayout layout{0, cell.text(), alignFlags(format)};
    layout.text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QFont font = printerFont(format.font, geometry);
    if (capPixels > 0 && capPixels < font.pixelSize())
        font.setPixelSize(capPixels);
    painter.setFont(font);
    const bool number = isNumberText(layout.text);
    if (number || format.wrapMode != WrapMode::wmWrapWords ||
        !layOutByWords(painter, layout, textRect))
        shrinkToFit(painter, layout.text, layout.flags, textRect,
                    number ? numberFloor(geometry) : 0);
    layout.pixels = painter.font().pixelSize();
    return layout;
}

QRect textRectOf(const SheetCell &cell, const CellFormat &format, const QRect &rect,
                 const PrintGeometry &geometry) {
    const int indent =
        geometry.indentDots(format.indent) + (isNumberText(cell.text()) ? numberGap(geometry) : 0);
    return rect.adjusted(indent, 0, -1 - indent, -1);
}

// `columnPixels`: the size every cell of the cell's column prints at (0: the cell's own fitted
// size), so that a column reads in one size.
void drawText(QPainter &painter, const SheetCell &cell, const CellFormat &format, const QRect &rect,
              const PrintGeometry &geometry, int columnPixels = 0) {
    const QRect textRect = textRectOf(cell, format, rect, geometry);
    TextLayout layout = layOutText(painter, cell, format, textRect, geometry, columnPixels);
    painter.setPen(format.font.color);
    const int flags = layout.flags;
    const QString text = shownText(layout.text, format, painter.fontMetrics(), textRect.width());
    int top = textRect.top();
    if (format.vertAlign != VertAlign::vaTop) {
        const int height = painter.boundingRect(textRect, flags, text).height();
        const int bottom = textRect.top() + textRect.height();
        top = format.vertAlign == VertAlign::vaBottom ? bottom - height
                                                      : (textRect.top() + bottom - height) / 2;
    }
    const QRectF box(textRect.left(), top, textRect.width(), rect.bottom() - top + 1);
    painter.drawText(box, flags, text);
    drawMadeUpBold(painter, box, flags, text);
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
    // The cells of one column (one column wide, scores, names and labels alike) print in one
    // size: the least any of them needs to fit whole.
    QHash<int, int> columnPixels;
    for (const auto &[cell, rect] : cells) {
        if (cell->width() == 1 && !cell->text().trimmed().isEmpty()) {
            painter.save();
            const QRect shown = rect & area.rect;
            const int pixels =
                layOutText(painter, *cell, cell->format(),
                           textRectOf(*cell, cell->format(), shown, geometry), geometry, 0)
                    .pixels;
            painter.restore();
            const auto found = columnPixels.constFind(cell->col());
            columnPixels[cell->col()] =
                found == columnPixels.constEnd() ? pixels : std::min(*found, pixels);
        }
    }
    for (const auto &[cell, rect] : cells) {
        if (!cell->text().isEmpty()) {
            painter.save();
            // A merged cell that a page break cuts (the title of a landscape sheet printed in
            // portrait) is laid out in the part each page shows, so no page cuts its text.
            const QRect shown = rect & area.rect;
            painter.setClipRect(shown);
            drawText(painter, *cell, cell->format(), shown, geometry,
                     cell->width() == 1 ? columnPixels.value(cell->col()) : 0);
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
    if (!painter.end()) {
        return false;
    }
    // A PDF file must give back the characters that were printed.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        return RepairPdfTextFile(printer.outputFileName());
    }
    return true;
}

}  // namespace corvane::sheet
